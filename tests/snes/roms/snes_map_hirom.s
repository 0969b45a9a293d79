; 64 KiB HiROM with 8 KiB battery RAM: header at $FFC0; the low half of the
; image ($C0:0000-$7FFF) carries a byte pattern the map tests read back.
.p816
.smart +
.include "snes_header.inc"

.segment "DATA_LO"
.repeat 256, I
    .byte I, $5A, I ^ $FF, $A5
.endrepeat

.segment "CODE"
reset:
    sei
    clc
    xce
loop:
    bra loop
nmi:
irq:
    rti

SNES_HEADER "SNES HIROM FIXTURE", $21, $02, $06, $03
SNES_VECTORS irq, irq, irq, nmi, reset, irq
