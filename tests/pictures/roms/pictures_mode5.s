; Mode 5, 512 columns: BG1 tiles are 16 half-columns wide. Map columns 0-15
; (screen x 0-127) hold tile pair 2/3, whose even half-columns are red and
; odd half-columns blue; columns 16-31 hold pair 4/5, all green. BG1 is on
; both screens: the sub screen shows the even half-columns, the main screen
; the odd ones.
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
    CGCOLOR 3, GREEN
    ; 4bpp tiles at $0000, 16 words each
    VADDR $0000
    VFILL $0000, $60
    VADDR $0020
    VFILL $55AA, 8          ; tile 2: plane 0 in even columns, plane 1 in odd
    VADDR $0030
    VFILL $55AA, 8          ; tile 3
    VADDR $0040
    VFILL $FFFF, 8          ; tile 4: colour 3
    VADDR $0050
    VFILL $FFFF, 8          ; tile 5
    ; BG1 map at $4000: columns 0-15 tile 2, columns 16-31 tile 4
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
    lda #$04
    sta a:$2118
    stz a:$2119
    dex
    bne map_right
    dey
    bne map_row
    lda #$05
    sta a:$2105             ; mode 5
    lda #$40
    sta a:$2107             ; BG1 map $4000
    stz a:$210B             ; BG1 tiles $0000
    lda #$01
    sta a:$212C             ; main screen: BG1
    sta a:$212D             ; sub screen: BG1
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES MODE5", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
