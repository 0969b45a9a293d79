; Decimal mode ADC and SBC in both widths, and what D leaves alone.
.p816
.smart +
.include "snes_header.inc"
.include "interp_check.inc"

.segment "CODE"
; Compares A with `result` and C with `carry`; two sub-tests.
.macro EXPECT_AC result, carry, n
    php
    cmp #result
    CHECK n
    pla
    and #$01
    cmp #carry
    CHECK n + 1
.endmacro

reset:
    clc
    xce
    sep #$30
    ldx #$FF
    txs
    sed

    ; 8-bit
    lda #$99
    clc
    adc #$01
    EXPECT_AC $00, 1, 0
    lda #$00
    sec
    sbc #$01
    EXPECT_AC $99, 0, 2
    lda #$12
    sec
    adc #$34
    EXPECT_AC $47, 0, 4
    lda #$50
    sec
    sbc #$25
    EXPECT_AC $25, 1, 6
    lda #$58
    clc
    adc #$46
    EXPECT_AC $04, 1, 8

    ; 16-bit
    rep #$20
    lda #$9999
    clc
    adc #$0001
    EXPECT_AC $0000, 1, 10
    lda #$1234
    clc
    adc #$8766
    EXPECT_AC $0000, 1, 12
    lda #$0000
    sec
    sbc #$0001
    EXPECT_AC $9999, 0, 14
    lda #$5000
    sec
    sbc #$2501
    EXPECT_AC $2499, 1, 16
    lda #$0999
    sec
    adc #$0000
    EXPECT_AC $1000, 0, 18
    sep #$20

    ; 20: Z follows the decimal result
    lda #$99
    clc
    adc #$01
    CHECK 20

    ; 21: INC and DEC stay binary with D set
    lda #$09
    inc a
    cmp #$0A
    CHECK 21

    ; 22: CLD returns to binary arithmetic
    cld
    lda #$09
    clc
    adc #$01
    cmp #$0A
    CHECK 22

    ; 23: CMP is binary even in decimal mode
    sed
    lda #$10
    cmp #$09
    php
    pla
    and #$01            ; $10 >= $09 binary: carry set
    cmp #$01
    CHECK 23
    cld

    FINISH 24

nmi:
irq:
    rti

SNES_HEADER "INTERP DECIMAL", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
