; Addressing modes, with the bank and page wraps of the interpreter.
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

    ; 0: 16-bit LDA absolute at $12:FFFF takes its high byte from $13:0000
    sep #$20
    lda #$34
    sta f:$12FFFF
    lda #$12
    sta f:$130000
    lda #$12
    pha
    plb
    rep #$20
    lda a:$FFFF
    cmp #$1234
    CHECK 0

    ; 1: LDA direct with D = $FFFF and operand 0 reads $00:FFFF and $00:0000
    sep #$20
    lda #$CD
    sta f:$00FFFF
    lda #$AB
    sta f:$000000
    rep #$20
    lda #$FFFF
    tcd
    lda z:$00
    cmp #$ABCD
    CHECK 1

    ; 2: LDA (direct) takes its pointer from $00:FFFF and $00:0000 (DB = $12)
    lda #$5566
    sta f:$12ABCD
    lda ($00)
    cmp #$5566
    CHECK 2

    ; 3: absolute,X carries into the next bank
    lda #$7788
    sta f:$130001
    ldx #$0002
    lda a:$FFFF,x
    cmp #$7788
    CHECK 3

    ; 4: long,X wraps at 16 MiB
    lda #$2211
    sta f:$000000
    ldx #$0001
    lda f:$FFFFFF,x
    cmp #$2211
    CHECK 4

    ; 5: direct,X wraps inside bank 0 (D = $FFF0, $0F + X = $10 -> $00:0000)
    lda #$FFF0
    tcd
    lda z:$0F,x
    cmp #$2211
    CHECK 5

    ; 6: [direct],Y carries into the next bank: pointer $12:FFFF, Y = 1
    lda #$0000
    tcd
    lda #$FFFF
    sta z:$20
    sep #$20
    lda #$12
    sta z:$22
    rep #$20
    lda #$9A9B
    sta f:$130000
    ldy #$0001
    lda [$20],y
    cmp #$9A9B
    CHECK 6

    ; 7: (stack relative),Y: pointer pushed on the stack, DB = $12
    lda #$4321
    sta f:$121005
    pea $1000
    ldy #$0005
    lda (1,s),y
    tax
    pla
    cpx #$4321
    CHECK 7

    ; 8: (direct,X): pointer at D + $20 + X
    lda #$2000
    sta z:$24
    lda #$6789
    sta f:$122000
    ldx #$0004
    lda ($20,x)
    cmp #$6789
    CHECK 8

    ; 9: (direct),Y carries into the next bank: pointer $FFFE, Y = 3
    lda #$FFFE
    sta z:$30
    lda #$B1B2
    sta f:$130001
    ldy #$0003
    lda ($30),y
    cmp #$B1B2
    CHECK 9

    ; 10: in emulation mode with D's low byte 0 the direct page wraps
    ; inside its page: D = $0100, LDA $FF,X with X = 2 reads $00:0101
    sep #$20
    lda #$99
    sta f:$000201
    lda #$44
    sta f:$000101
    sec
    xce
    .a8
    .i8
    lda #$01
    xba
    lda #$00
    tcd
    ldx #$02
    lda z:$FF,x
    tay
    clc
    xce
    rep #$30
    lda #$0000
    tcd
    cpy #$0044
    CHECK 10

    ; 11: stack relative stays in bank 0: S = $FFFF, d = 1 reads $00:0000
    tsx
    lda #$FFFF
    tcs
    lda #$5A5A
    sta f:$000000
    lda 1,s
    txs
    cmp #$5A5A
    CHECK 11

    ; 12: JMP (absolute) reads its pointer in bank 0
    lda #.loword(jmp_target)
    sta f:$000040
    jmp ($0040)
    lda #$0000
    bra after_jmp
jmp_target:
    lda #$0001
after_jmp:
    cmp #$0001
    CHECK 12

    ; 13: JMP (absolute,X) reads its pointer in the program bank
    ldx #$0002
    jmp (jmp_table,x)
jmp_back:
    cmp #$0003
    CHECK 13

    ; 14: PEI pushes the word at the direct-page address
    lda #$CAFE
    sta z:$50
    pei ($50)
    pla
    cmp #$CAFE
    CHECK 14

    ; 15: PER pushes PC plus the displacement
    per jmp_target
    pla
    cmp #.loword(jmp_target)
    CHECK 15

    ; 16: absolute long store/load in another bank
    lda #$0F0E
    sta f:$7E4321
    lda #$0000
    lda f:$7E4321
    cmp #$0F0E
    CHECK 16

    ; 17: the same wrap for a pointer: D = $0100, E = 1, ADC ($EF,X) with
    ; X = $10 takes the pointer's low byte from $01FF and its high byte
    ; from $0100 (not $0200): pointer $2040, which holds $05
    sep #$20
    .a8
    lda #$00
    pha
    plb                 ; data bank 0 (before $01FF, the stack top, is set)
    lda #$40
    sta f:$0001FF
    lda #$20
    sta f:$000100
    lda #$30
    sta f:$000200
    lda #$05
    sta f:$002040
    lda #$77
    sta f:$003040
    sec
    xce
    .i8
    lda #$01
    xba
    lda #$00
    tcd
    ldx #$10
    clc
    lda #$01
    adc ($EF,x)
    tay
    clc
    xce
    rep #$30
    .a16
    .i16
    lda #$0000
    tcd
    cpy #$0006
    CHECK 17

    FINISH 18

jmp_table:
    .word 0, .loword(jmp_x_target)
jmp_x_target:
    .a16
    lda #$0003
    jmp jmp_back

nmi:
irq:
    rti

SNES_HEADER "INTERP ADDR", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
