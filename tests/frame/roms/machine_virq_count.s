; A V-IRQ at line 100, enabled from the first frame, with I clear: the
; handler counts in $0020 and writes the count to APU port 0. The main
; program only waits.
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
    stz a:$0020
    lda #100
    sta a:$4209
    stz a:$420A
    lda #$20
    sta a:$4200         ; V-IRQ only
    cli
idle:
    bra idle

irq:
    pha
    lda a:$4211         ; acknowledge
    inc a:$0020
    lda a:$0020
    sta a:$2140
    pla
    rti

nmi:
    rti

SNES_HEADER "MACHINE VIRQ COUNT", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
