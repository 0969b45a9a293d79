; Pseudo-hires (SETINI bit 3) in mode 1: the sub screen shows in the even
; half-columns and the main screen in the odd ones, as in mode 5. BG1 on
; the main screen is red in map columns 0-15 (screen x 0-127) and
; transparent to the right; BG2 on the sub screen is blue everywhere.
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
    ; 4bpp tiles at $0000, 16 words each: tile 0 empty
    VADDR $0000
    VFILL $0000, $40
    VADDR $0020
    VFILL $00FF, 8          ; tile 2: colour 1 (plane 0)
    VADDR $0030
    VFILL $FF00, 8          ; tile 3: colour 2 (plane 1)
    ; BG1 map at $4000: columns 0-15 tile 2, columns 16-31 tile 0
    VADDR $4000
    ldy #32
map_row:
    ldx #16
map_left:
    lda #$02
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
    ; BG2 map at $4800: tile 3 everywhere
    VADDR $4800
    VFILL $0003, $400
    lda #$01
    sta a:$2105             ; mode 1
    lda #$40
    sta a:$2107             ; BG1 map $4000
    lda #$48
    sta a:$2108             ; BG2 map $4800
    stz a:$210B             ; BG1 and BG2 tiles $0000
    lda #$01
    sta a:$212C             ; main screen: BG1
    lda #$02
    sta a:$212D             ; sub screen: BG2
    lda #$08
    sta a:$2133             ; pseudo-hires
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES PSEUDOHIRES", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
