; The smallest bootable LoROM fixture: counts frames into WRAM forever.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce                 ; native mode
    rep #$30
    ldx #$01FF
    txs
    sep #$20
    stz $4200           ; no NMI, no IRQ
loop:
    inc a:$0010
    bra loop

nmi:
irq:
    rti

SNES_HEADER "VORNAK TINY", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
