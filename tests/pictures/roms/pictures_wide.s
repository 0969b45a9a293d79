; Widescreen scene for snes_run --width: BG1 (4bpp) uses a 64-column map at
; $1000/$1400 whose column c holds solid tile 1 + (c mod 7) in every row
; (tile k is colour k, red 4k), scrolled 40 pixels right. BG2 covers map rows
; 20-27 with a priority-1 green tile but window 1 (0-255) hides BG2 on the
; main screen. Sprite 0 (8x8, tile 1, yellow) sits at X 300, Y 50.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

; Solid 4bpp tile k (colour k) at word k * 16.
.macro SOLID k
    VADDR (k) * 16
    VFILL (((k) & 1) * $00FF) | ((((k) >> 1) & 1) * $FF00), 8
    VFILL (((k) >> 2) & 1) * $00FF, 8
.endmacro

; One 32x32 map screen at `addr`; row entries start at tile `first` and
; count 1..7 across the columns.
.macro MAPSCREEN addr, first
    .local row, col, nowrap
    VADDR addr
    rep #$20
    ldx #32
row:
    lda #first
    ldy #32
col:
    sta a:$2118
    inc a
    cmp #8
    bne nowrap
    lda #1
nowrap:
    dey
    bne col
    dex
    bne row
    sep #$20
.endmacro

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, $0000
    CGCOLOR 1, 4 * 1
    CGCOLOR 2, 4 * 2
    CGCOLOR 3, 4 * 3
    CGCOLOR 4, 4 * 4
    CGCOLOR 5, 4 * 5
    CGCOLOR 6, 4 * 6
    CGCOLOR 7, 4 * 7
    CGCOLOR 17, GREEN   ; BG2 palette 1, colour 1
    CGCOLOR 129, YELLOW ; sprite palette 0, colour 1
    VADDR $0000
    VFILL $0000, $2000
    SOLID 1
    SOLID 2
    SOLID 3
    SOLID 4
    SOLID 5
    SOLID 6
    SOLID 7
    MAPSCREEN $1000, 1
    MAPSCREEN $1400, 1 + (32 .mod 7)
    VADDR $1800 + 20 * 32
    VFILL $2401, 8 * 32 ; BG2 rows 20-27: tile 1, palette 1, priority 1
    ; sprites: 0 at X 300 (X bit 8 in the high table), the rest below the picture
    stz a:$2101
    stz a:$2102
    stz a:$2103
    lda #44
    sta a:$2104
    lda #50
    sta a:$2104
    lda #1
    sta a:$2104
    lda #$30
    sta a:$2104
    ldx #1
off:
    stz a:$2104
    lda #240
    sta a:$2104
    stz a:$2104
    stz a:$2104
    inx
    cpx #128
    bne off
    lda #$01
    sta a:$2104         ; high table: sprite 0 X bit 8
    ldx #31
high:
    stz a:$2104
    dex
    bne high
    lda #$01
    sta a:$2105         ; mode 1
    lda #$11
    sta a:$2107         ; BG1 map $1000, 64 columns
    lda #$18
    sta a:$2108         ; BG2 map $1800
    stz a:$210B         ; BG1/BG2 tiles at $0000
    lda #40
    sta a:$210D
    stz a:$210D         ; BG1 horizontal scroll 40
    lda #$20
    sta a:$2123         ; BG2: window 1 enabled
    stz a:$2126
    lda #255
    sta a:$2127         ; window 1 = 0..255
    lda #$13
    sta a:$212C         ; main screen: BG1, BG2, sprites
    lda #$02
    sta a:$212E         ; window masking on the main screen: BG2
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES WIDE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
