; Mode 4: BG1 at 8 bits per pixel (pixel value $21, red) in the left half of
; its map, BG2 at 2 bits per pixel (green) everywhere behind it. BG3's map
; is the offset table: the entry for tile column 24 (screen x 192-199) moves
; BG1's horizontal scroll so that the column shows map column 0 (red).
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, $0000
    CGCOLOR 2, GREEN        ; BG2 palette 0 colour 2
    CGCOLOR $21, RED        ; BG1 pixel value $21
    ; BG1 tiles at $0000, 32 words each: tile 0 empty, tile 1 all $21
    VADDR $0000
    VFILL $0000, $40
    VADDR $0020
    VFILL $00FF, 8          ; planes 0/1: bit 0
    VADDR $0030
    VFILL $FF00, 8          ; planes 4/5: bit 5
    ; BG2 tiles at $2000, 8 words each: tile 1 colour 2 (plane 1)
    VADDR $2008
    VFILL $FF00, 8
    ; BG1 map at $4000: columns 0-15 tile 1, columns 16-31 tile 0
    VADDR $4000
    ldy #32
map_row:
    ldx #16
map_left:
    lda #$01
    sta a:$2118
    stz a:$2119
    dex
    bne map_left
    ldx #16
map_right:
    stz a:$2118
    stz a:$2119
    dex
    bne map_right
    dey
    bne map_row
    ; BG2 map at $4800: tile 1 everywhere
    VADDR $4800
    VFILL $0001, $400
    ; BG3 map at $5000: the offset table, one horizontal entry valid for BG1
    VADDR $5000
    VFILL $0000, $400
    VADDR $5000 + 23
    ldy #$2340              ; BG1 valid, scroll $340: 832 + 192 = 1024 -> map column 0
    sty a:$2118
    lda #$04
    sta a:$2105             ; mode 4
    lda #$40
    sta a:$2107             ; BG1 map $4000
    lda #$48
    sta a:$2108             ; BG2 map $4800
    lda #$50
    sta a:$2109             ; BG3 map (offset table) $5000
    lda #$20
    sta a:$210B             ; BG1 tiles $0000, BG2 tiles $2000
    lda #$03
    sta a:$212C             ; main screen: BG1, BG2
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES MODE4", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
