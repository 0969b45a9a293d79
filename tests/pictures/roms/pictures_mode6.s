; Mode 6: BG1 at 4 bits per pixel and 512 columns, map rows 0-15 red (tile
; pair 2/3) and rows 16-31 green (pair 4/5). BG3's map is the offset table:
; a vertical entry for tile column 10 (screen x 80-87) scrolls BG1 down by
; 128 lines there, so those columns show the other colour.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, $0000
    CGCOLOR 1, RED
    CGCOLOR 2, GREEN
    ; 4bpp tiles at $0000, 16 words each
    VADDR $0000
    VFILL $0000, $60
    VADDR $0020
    VFILL $00FF, 8          ; tile 2: colour 1
    VADDR $0030
    VFILL $00FF, 8          ; tile 3
    VADDR $0040
    VFILL $FF00, 8          ; tile 4: colour 2
    VADDR $0050
    VFILL $FF00, 8          ; tile 5
    ; BG1 map at $4000: rows 0-15 tile 2, rows 16-31 tile 4
    VADDR $4000
    VFILL $0002, $200
    VFILL $0004, $200
    ; BG3 map at $5000: the offset table; row 1 holds the vertical entries
    VADDR $5000
    VFILL $0000, $400
    VADDR $5000 + 32 + 9
    ldy #$2080              ; BG1 valid, vertical scroll 128
    sty a:$2118
    lda #$06
    sta a:$2105             ; mode 6
    lda #$40
    sta a:$2107             ; BG1 map $4000
    lda #$50
    sta a:$2109             ; BG3 map (offset table) $5000
    stz a:$210B             ; BG1 tiles $0000
    lda #$01
    sta a:$212C             ; main screen: BG1
    sta a:$212D             ; sub screen: BG1
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES MODE6", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
