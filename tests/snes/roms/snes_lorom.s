; 32 KiB LoROM with 8 KiB battery RAM: header at $7FC0, SEI at the reset vector.
.p816
.smart +
.include "snes_header.inc"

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

SNES_HEADER "SNES LOROM FIXTURE", $20, $02, $05, $03
SNES_VECTORS irq, irq, irq, nmi, reset, irq
