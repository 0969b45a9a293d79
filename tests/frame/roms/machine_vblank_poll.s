; Vblank waits with NMI off: the main program counts one vertical blank per
; pass of its wait loop in the 16-bit word at $0010. The way it waits is
; chosen by the byte at $0000 (a boot-policy poke):
;   0  BIT $4210 / BPL back (the flag rises at line 225, the read clears it)
;   1  LDA $4212 / BMI back, then LDA $4212 / BPL back (the vblank bit)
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
    stz a:$4200         ; no NMI, no IRQ
    ldx #0
    stx a:$0010
    lda a:$0000
    bne wait_4212
    lda a:$4210         ; drop a flag raised before the count starts
wait_4210:
    bit a:$4210
    bpl wait_4210
    ldx a:$0010
    inx
    stx a:$0010
    bra wait_4210

wait_4212:
    lda a:$4212
    bmi wait_4212       ; leave a vblank already under way
@rise:
    lda a:$4212
    bpl @rise
    ldx a:$0010
    inx
    stx a:$0010
    bra wait_4212

nmi:
irq:
    rti

SNES_HEADER "MACHINE VBLANK POLL", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
