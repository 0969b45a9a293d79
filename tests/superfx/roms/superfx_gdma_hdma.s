; The Super FX fixture cartridge with the plotting demos' start-up: a
; general DMA on channels 0 and 1 while HDMA runs on channel 1.
GDMA_WITH_HDMA = 1
.include "superfx_fixture.s"
