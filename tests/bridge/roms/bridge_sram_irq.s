; LoROM with battery RAM: a loop that stores a counter to battery RAM on
; every pass while a V-IRQ point is armed (interrupts masked, so only the IRQ
; flag rises); every 64 passes it reads TIMEUP into $0011, which clears the
; flag, and counts the reads at $0012.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$30
    ldx #$01FF
    txs
    sep #$20
    lda #100
    sta a:$4209
    stz a:$420A
    lda #$20
    sta a:$4200
loop:
    inc a:$0010
    lda a:$0010
    sta f:$700000
    and #$3F
    bne loop
    lda a:$4211
    sta a:$0011
    inc a:$0012
    bra loop

nmi:
irq:
    rti

SNES_HEADER "VORNAK BRIDGE SRAM", $20, $02, $05, $03
SNES_VECTORS irq, irq, irq, nmi, reset, irq
