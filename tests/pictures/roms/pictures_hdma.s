; HDMA colour gradient: channel 0 writes the fixed colour ($2132, mode 0)
; from a ROM table, eight bands of 28 lines with red 0, 4, 8 ... 28; colour
; math adds it to the black backdrop.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, $0000
    stz a:$2105
    stz a:$212C         ; nothing but the backdrop
    stz a:$2130         ; colour math everywhere, fixed colour
    lda #$20
    sta a:$2131         ; add to the backdrop
    stz a:$4300         ; mode 0, direct, A to B
    lda #$32
    sta a:$4301         ; $2132 COLDATA
    ldx #.loword(gradient)
    stx a:$4302
    stz a:$4304         ; bank $00
    lda #$01
    sta a:$420C         ; HDMA channel 0
    SHOW_AND_IDLE

nmi:
irq:
    rti

gradient:
    .repeat 8, k
    .byte 28, $20 | (k * 4)
    .endrepeat
    .byte 0

SNES_HEADER "PICTURES HDMA", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
