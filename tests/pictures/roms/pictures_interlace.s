; Mode 5 with interlace (SETINI bit 0): every frame draws one field, the
; even or the odd lines of BG1. The tiles' even rows are red and their odd
; rows blue, so a whole frame is red or blue by its field.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, $0000
    CGCOLOR 1, RED
    CGCOLOR 2, BLUE
    ; 4bpp tiles 2 and 3 at $0020: rows alternate colour 1 and colour 2
    VADDR $0000
    VFILL $0000, $40
    VADDR $0020
    ldx #4
rows2:
    ldy #$00FF
    sty a:$2118
    ldy #$FF00
    sty a:$2118
    dex
    bne rows2               ; tile 2 planes 0/1
    VADDR $0030
    ldx #4
rows3:
    ldy #$00FF
    sty a:$2118
    ldy #$FF00
    sty a:$2118
    dex
    bne rows3               ; tile 3 planes 0/1
    ; BG1 map at $4000: tile 2 everywhere
    VADDR $4000
    VFILL $0002, $400
    lda #$05
    sta a:$2105             ; mode 5
    lda #$40
    sta a:$2107             ; BG1 map $4000
    stz a:$210B             ; BG1 tiles $0000
    lda #$01
    sta a:$212C             ; main screen: BG1
    sta a:$212D             ; sub screen: BG1
    sta a:$2133             ; interlace
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES INTERLACE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
