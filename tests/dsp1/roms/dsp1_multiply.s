; DSP-1 LoROM fixture that sends command 0x00 alone (answered the same with
; or without firmware).
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
table:
    .byte $00, 4, $00, $30, $00, $50, 2
    .byte $FF

.include "dsp1_host.inc"

SNES_HEADER "VORNAK DSP1 MUL", $20, $03, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
