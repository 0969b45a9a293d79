; Mode 1 scene: blue backdrop, BG1 (4bpp) tile 1 in red at map column 3 of
; row 2, BG2 (4bpp) tile 2 in green at columns 3 and 4 of row 2. BG1 lies in
; front of BG2, so column 3 shows red and column 4 green.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, BLUE
    CGCOLOR 1, RED
    CGCOLOR 2, GREEN
    ; tiles at word $0000: tile 1 = colour 1 (plane 0), tile 2 = colour 2 (plane 1)
    VADDR $0000
    VFILL $0000, $0800
    VADDR $0010
    VFILL $00FF, 8      ; tile 1 planes 0/1
    VADDR $0020
    VFILL $FF00, 8      ; tile 2 planes 0/1
    ; BG1 map at $0400, BG2 map at $0800 (already cleared above: tile 0)
    VADDR $0400 + 2 * 32 + 3
    ldy #$0001
    sty a:$2118
    VADDR $0800 + 2 * 32 + 3
    ldy #$0002
    sty a:$2118
    sty a:$2118         ; column 4
    lda #$01
    sta a:$2105         ; mode 1
    lda #$04
    sta a:$2107         ; BG1 map $0400
    lda #$08
    sta a:$2108         ; BG2 map $0800
    stz a:$210B         ; BG1/BG2 tiles at $0000
    lda #$03
    sta a:$212C         ; main screen: BG1, BG2
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES MODE1", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
