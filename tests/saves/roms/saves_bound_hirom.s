; HiROM with the largest battery RAM a header may declare (512 KiB).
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
loop:
    inc a:$0010
    lda a:$0010
    sta f:$206000
    bra loop
nmi:
irq:
    rti

SNES_HEADER "VORNAK SAVES BOUND HI", $21, $02, $06, $09
SNES_VECTORS irq, irq, irq, nmi, reset, irq
