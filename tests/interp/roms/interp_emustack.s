; Emulation-mode stack: the 6502-era pushes and pulls keep every byte step
; in page 1; the stack opcodes the 65C816 added (PHD, PLD, PEA, JSL, RTL,
; PLB, ...) step S over 16 bits during the instruction and land back in
; page 1 after it; TXS/TCS keep the high byte of S at $01.
.p816
.smart +
.include "snes_header.inc"
.include "interp_check.inc"

.segment "CODE"
; Puts S at $0100 + low byte of X (native detour, then back to emulation).
.macro SET_S value
    clc
    xce
    rep #$10
    ldx #value
    txs
    sep #$10
    sec
    xce
    .a8
    .i8
.endmacro

reset:
    sec
    xce
    .a8
    .i8

    ; 0: PHA at S = $0100 writes $0100 and wraps S to $01FF
    SET_S $0100
    lda #$5A
    pha
    tsx
    cpx #$FF
    CHECK 0
    lda a:$0100
    cmp #$5A
    CHECK 1

    ; 2: PLA at S = $01FF pulls from $0100
    lda #$00
    pla
    cmp #$5A
    CHECK 2

    ; 3: PHD at S = $0100 writes $0100 (high) and $00FF (low), then S
    ; returns to page 1 at $01FE
    SET_S $0100
    lda #$12
    xba
    lda #$34
    tcd
    phd
    lda a:$0100
    cmp #$12
    CHECK 3
    lda a:$00FF
    cmp #$34
    CHECK 4
    tsx
    cpx #$FE
    CHECK 5

    ; 6: PLD at S = $01FE pulls $01FF (low) and $0200 (high)
    lda #$56
    sta a:$01FF
    lda #$78
    sta a:$0200
    lda #$00
    xba
    lda #$00
    tcd
    pld
    tdc
    cmp #$56
    CHECK 6
    xba
    cmp #$78
    CHECK 7

    ; 8: JSL at S = $0101 writes PB at $0101 and the return address at
    ; $0100/$00FF; the routine sees S = $01FE and returns by JML
    SET_S $0101
    jsl far_sub
jsl_back:
    lda f:sub_s
    cmp #$FE
    CHECK 8
    lda a:$0101
    cmp #$00            ; PB
    CHECK 9
    lda a:$0100
    cmp #>(jsl_ret - 1)
    CHECK 21
    lda a:$00FF
    cmp #<(jsl_ret - 1)
    CHECK 22

    ; 23: RTL at S = $01FE pulls $01FF, $0200 and $0201 and leaves S at $0101
    SET_S $01FE
    lda #<(rtl_back - 1)
    sta a:$01FF
    lda #>(rtl_back - 1)
    sta a:$0200
    lda #$00
    sta a:$0201
    rtl
    lda #1              ; not reached
rtl_back:
    tsx
    cpx #$01
    CHECK 23

    ; 10: TXS keeps S in page 1: X = $80 gives S = $0180
    ldx #$80
    txs
    tsc
    xba
    cmp #$01
    CHECK 10
    ; 11: a push writes at $0180 and S stays in page 1
    lda #$C3
    pha
    lda a:$0180
    cmp #$C3
    CHECK 11
    tsc
    xba
    cmp #$01
    CHECK 12
    tsx
    cpx #$7F
    CHECK 13

    ; 14: PEA at S = $0100 writes $0100 and $00FF
    SET_S $0100
    pea $ABCD
    lda a:$0100
    cmp #$AB
    CHECK 14
    lda a:$00FF
    cmp #$CD
    CHECK 15

    ; 16: PHP pushes bits 4 and 5 set
    SET_S $01F0
    lda #$00
    pha
    plp
    php
    pla
    and #$30
    cmp #$30
    CHECK 16

    ; 17: JSR / RTS across the wrap
    SET_S $0100
    jsr near_sub
    tsx
    cpx #$00
    CHECK 17

    ; 18: PHB / PLB and PHK in emulation mode
    SET_S $01F0
    lda #$7E
    pha
    plb
    phb
    pla
    cmp #$7E
    CHECK 18
    phk
    pla
    cmp #$00
    CHECK 19
    lda #$00
    pha
    plb

    ; 24: PLB at S = $01FF reads $0200 and leaves S at $0100
    SET_S $01FF
    lda #$55
    sta a:$0200
    lda #$AA
    sta a:$0100
    plb
    phb                 ; a one-byte push at $0100
    lda #$00
    pha
    plb
    pla
    cmp #$55
    CHECK 24
    tsx
    cpx #$00
    CHECK 25

    ; 20: TCS keeps S in page 1: C = $0240 gives S = $0140
    lda #$02
    xba
    lda #$40
    tcs
    tsc
    xba
    cmp #$01
    CHECK 20
    SET_S $01FF

    FINISH 26

near_sub:
    tsx
    cpx #$FE
    bne :+
    rts
:   lda #2
    sta f:RES_BASE + 2 * 17
    FINISH 26

jsl_ret = jsl_back

far_sub:
    tsx
    txa
    sta f:sub_s
    jml jsl_back

sub_s = $7E0010

nmi:
irq:
    rti

SNES_HEADER "INTERP EMUSTACK", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
