; Block moves: MVN and MVP, one byte per execution, A as the counter.
.p816
.smart +
.include "snes_header.inc"
.include "interp_check.inc"

.segment "CODE"
reset:
    clc
    xce
    rep #$30
    ldx #$01FF
    txs

    ; 0: MVN copies A + 1 bytes upward from ROM to $7E:1000
    ldx #.loword(source)
    ldy #$1000
    lda #$0004
    mvn #$00, #$7E
    cmp #$FFFF
    CHECK 0
    cpx #.loword(source) + 5
    CHECK 1
    cpy #$1005
    CHECK 2
    phb
    sep #$20
    pla
    cmp #$7E            ; DB = destination bank
    CHECK 3
    lda f:$7E1000
    cmp #$11
    CHECK 4
    lda f:$7E1004
    cmp #$55
    CHECK 5
    lda f:$7E1005
    cmp #$00            ; one byte past: untouched
    CHECK 6
    rep #$20

    ; 7: MVP copies downward, so an overlapping move up by 2 works
    ldx #$1004
    ldy #$1006
    lda #$0004
    mvp #$7E, #$7E
    cpx #$0FFF
    CHECK 7
    cpy #$1001
    CHECK 8
    sep #$20
    lda f:$7E1002
    cmp #$11
    CHECK 9
    lda f:$7E1006
    cmp #$55
    CHECK 10
    rep #$20

    ; 11: with 8-bit index registers X and Y wrap in their low byte
    sep #$10
    ldx #$FE
    ldy #$40
    lda #$0003
    mvn #$7E, #$7F
    cpx #$02
    CHECK 11
    cpy #$44
    CHECK 12
    rep #$10
    sep #$20
    lda f:$7F0042       ; byte from $7E:0000
    cmp f:$7E0000
    CHECK 13
    rep #$20

    ; 14: A = 0 moves exactly one byte
    ldx #.loword(source)
    ldy #$3000
    lda #$0000
    mvn #$00, #$7E
    cmp #$FFFF
    CHECK 14
    sep #$20
    lda f:$7E3000
    cmp #$11
    CHECK 15
    lda f:$7E3001
    cmp #$00
    CHECK 16

    FINISH 17

source:
    .byte $11, $22, $33, $44, $55

nmi:
irq:
    rti

SNES_HEADER "INTERP MOVE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
