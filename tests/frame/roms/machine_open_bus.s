; Open bus on the CPU-side registers: the bits a register does not drive
; read as the last byte on the data bus, which after an absolute operand
; $42xx is the operand's high byte $42. Results in work RAM:
;   $0020  P after BIT $4210 (V = bit 6 of $42)
;   $0021  LDA $4210   $0022  LDA $4211   $0023  LDA $4212
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$01FF
    txs
    stz a:$4200
    clv
    bit a:$4210
    php
    pla
    sta a:$0020
    lda a:$4210
    sta a:$0021
    lda a:$4211
    sta a:$0022
    lda a:$4212
    sta a:$0023
idle:
    bra idle

nmi:
irq:
    rti

SNES_HEADER "MACHINE OPEN BUS", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
