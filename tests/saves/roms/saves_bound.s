; LoROM with the largest battery RAM a header may declare (512 KiB): the
; rollback blob of this cartridge is the largest a plain LoROM can make.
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
    sta f:$700000
    bra loop
nmi:
irq:
    rti

SNES_HEADER "VORNAK SAVES BOUND", $20, $02, $05, $09
SNES_VECTORS irq, irq, irq, nmi, reset, irq
