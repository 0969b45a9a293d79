; STP stops the processor until reset: with NMI and a V-IRQ enabled and I
; clear, the main program stops; neither the code after STP ($0010) nor
; the interrupt handlers ($0011 NMI, $0012 IRQ) may ever run.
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
    lda #50
    sta a:$4209
    stz a:$420A
    lda #$A0
    sta a:$4200         ; NMI and V-IRQ at line 50
    cli
    stp
    lda #$01
    sta a:$0010
after:
    bra after

nmi:
    inc a:$0011
    rti

irq:
    pha
    lda a:$4211
    inc a:$0012
    pla
    rti

SNES_HEADER "MACHINE STP", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
