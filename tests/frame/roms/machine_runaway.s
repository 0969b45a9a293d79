; Interrupt handlers that never return: NMI and a V-IRQ at line 100 are
; enabled, the main program keeps I set (so only the draw pass replays the
; IRQ), and both handlers spin forever.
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
    lda #100
    sta a:$4209
    stz a:$420A
    lda #$A0
    sta a:$4200         ; NMI and V-IRQ
idle:
    bra idle

nmi:
    bra nmi

irq:
    bra irq

SNES_HEADER "MACHINE RUNAWAY", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
