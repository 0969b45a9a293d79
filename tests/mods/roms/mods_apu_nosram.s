; Mod plug-in fixture: a LoROM whose header declares no SRAM; it writes $5A
; to the APU port $2140 and counts its passes at $0010 forever.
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
    lda #$5A
    sta $2140           ; the plug-in's filter swallows it
    inc a:$0010
    bra loop

nmi:
irq:
    rti

SNES_HEADER "VORNAK MODS", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
