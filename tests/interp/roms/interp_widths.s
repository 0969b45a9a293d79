; Register widths: M and X flags, REP/SEP, transfers and their high bytes.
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
    lda #$0000
    tcd
    pha
    plb                 ; DB = 0 (pulls one byte)
    plb                 ; (second byte of the 16-bit push)

    ; 0: an 8-bit load keeps the high byte of A
    lda #$1234
    sep #$20
    lda #$56
    rep #$20
    cmp #$1256
    CHECK 0

    ; 1: SEP #$10 clears the high bytes of X and Y
    ldx #$1234
    ldy #$5678
    sep #$10
    rep #$10
    cpx #$0034
    CHECK 1
    cpy #$0078
    CHECK 2

    ; 3: TAX with 8-bit index registers stores the high byte 0
    lda #$ABCD
    sep #$10
    tax
    rep #$10
    cpx #$00CD
    CHECK 3

    ; 4: TXA with 16-bit A and 8-bit X
    sep #$10
    ldx #$80
    rep #$20
    lda #$FFFF
    txa
    rep #$10
    cmp #$0080
    CHECK 4

    ; 5: XBA swaps the bytes and sets Z from the new low byte
    lda #$00FF
    xba
    php
    cmp #$FF00
    CHECK 5
    plp
    CHECK 6             ; Z from XBA (low byte $00)

    ; 7: TSC moves all 16 bits even with an 8-bit accumulator
    sep #$20
    lda #$00
    xba
    lda #$00
    tsc
    rep #$20
    cmp #$01FF
    CHECK 7

    ; 8: 16-bit INC on memory carries into the high byte
    lda #$00FF
    sta a:$2000
    inc a:$2000
    lda a:$2000
    cmp #$0100
    CHECK 8

    ; 9: 8-bit INC on memory leaves the next byte alone
    lda #$77FF
    sta a:$2000
    sep #$20
    inc a:$2000
    rep #$20
    lda a:$2000
    cmp #$7700
    CHECK 9

    ; 10: 16-bit PHA pushes two bytes, 8-bit one
    tsx
    stx a:$2010
    pha
    sep #$20
    pha
    rep #$20
    tsc
    clc
    adc #$0003
    cmp a:$2010
    CHECK 10
    pla                 ; 16-bit pull of the two 8-bit... restore S
    sep #$20
    pla
    rep #$20

    ; 11: 16-bit ADC carries out of bit 15
    lda #$FFFF
    clc
    adc #$0001
    php
    CHECK 11            ; result 0
    pla
    and #$0001          ; carry
    cmp #$0001
    CHECK 12

    ; 13: 16-bit BIT takes N and V from bits 15 and 14
    lda #$C000
    sta a:$2000
    lda #$0000
    bit a:$2000
    php
    pla
    and #$00C2
    cmp #$00C2          ; N, V and Z set
    CHECK 13

    ; 14: BIT immediate changes only Z
    sep #$20
    lda #$00
    pha
    plp                 ; all flags clear, 16-bit registers
    rep #$30
    lda #$8000          ; N set by the load, V clear
    bit #$4000          ; A AND operand = 0; bit 14 of the operand set
    php
    pla
    and #$00C2
    cmp #$0082          ; N kept, V still clear, Z set
    CHECK 14

    ; 15: REP #$30 in emulation mode keeps 8-bit registers
    sep #$30
    sec
    xce
    .a8
    .i8
    rep #$30
    .a8
    .i8
    php
    pla
    and #$30
    cmp #$30
    php
    clc
    xce
    plp
    CHECK 15
    rep #$30

    ; 16: 8-bit CMP only compares the low byte
    lda #$1280
    sep #$20
    cmp #$80
    rep #$20
    CHECK 16

    ; 17: 16-bit LDX/LDY immediates are two bytes
    ldx #$BEEF
    ldy #$0102
    cpx #$BEEF
    CHECK 17
    cpy #$0102
    CHECK 18

    ; 19: TCD, TDC move 16 bits and set N from bit 15
    lda #$8000
    tcd
    lda #$0000
    tdc
    php
    cmp #$8000
    CHECK 19
    pla
    and #$0080
    cmp #$0080
    CHECK 20
    lda #$0000
    tcd

    ; 21: TXY / TYX with 16-bit index registers
    ldx #$1357
    txy
    cpy #$1357
    CHECK 21

    ; 22: 8-bit shifts use the low byte only, high byte unchanged
    lda #$AB81
    sep #$20
    asl a
    rep #$20
    cmp #$AB02
    CHECK 22

    FINISH 23

nmi:
irq:
    rti

SNES_HEADER "INTERP WIDTHS", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
