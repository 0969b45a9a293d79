; A self-checking program with NMI on, shaped like a CPU test: each pass
; waits for the vertical blank on the $4212 vblank bit, then runs a block
; of EOR ($34) checks with 8-bit A and D = $FFFF (the pointer wraps to
; $00:0033 in bank 0). The NMI handler, like console code, does not save A:
; it must fire when vertical blank begins, while the program still waits,
; never in the middle of a check. Results in work RAM (16-bit words):
;   $0010  checks passed   $0012  checks failed   $0014  passes completed
;   $0016  NMIs taken (byte)
.p816
.smart +
.include "snes_header.inc"

CHECKS = 400            ; about 80 lines of work after vblank begins
VALUE  = $A5            ; the byte the pointer names
START  = $5A            ; A before the EORs: three of them leave START ^ VALUE

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$30
    ldx #$01FF
    txs
    lda #$0000
    tcd
    sta a:$0010
    sta a:$0012
    sta a:$0014
    sta a:$0016         ; and $0017
    lda #$0200
    sta a:$0033         ; the pointer EOR ($34) reads with D = $FFFF
    sep #$20
    pha
    plb                 ; DB = 0
    lda #VALUE
    sta a:$0200
    lda #$80
    sta a:$4200         ; NMI on

pass:
    rep #$20
    lda #$0000
    tcd                 ; D = 0 while waiting
    sep #$20
@leave:
    lda a:$4212
    bmi @leave          ; out of a vblank already under way
@rise:
    lda a:$4212
    bpl @rise           ; the vblank bit rises at line 225
    rep #$20
    lda #$FFFF
    tcd                 ; D = $FFFF: $34 + D wraps to $0033
    sep #$20
    ldx #CHECKS
check:
    lda #START
    eor ($34)
    eor ($34)
    eor ($34)
    cmp #(START ^ VALUE)
    bne @bad
    ldy a:$0010
    iny
    sty a:$0010
    bra @next
@bad:
    ldy a:$0012
    iny
    sty a:$0012
@next:
    dex
    bne check
    ldy a:$0014
    iny
    sty a:$0014
    bra pass

nmi:
    lda a:$4210         ; acknowledge; A is not saved
    inc a:$0016
    rti

irq:
    rti

SNES_HEADER "MACHINE NMI EOR", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
