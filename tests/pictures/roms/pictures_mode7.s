; Mode 7 rotated by 90 degrees: the map holds tile 1 (green) in its left
; 16 columns (world X below 128) and tile 0 (red) elsewhere. With A = D = 0,
; B = 1 and C = -1 world X follows the screen row, so the upper half of the
; picture is green and the lower half red (unrotated it would split left and
; right instead).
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
    ; map: low bytes of words 0-16383, 128 entries per row
    stz a:$2115         ; step after the low byte
    VADDR $0000
    ldy #128
row:
    ldx #16
    lda #$01
left:
    sta a:$2118
    dex
    bne left
    ldx #112
    lda #$00
right:
    sta a:$2118
    dex
    bne right
    dey
    bne row
    ; tile pixels: high bytes; tile 0 all colour 1, tile 1 all colour 2
    lda #$80
    sta a:$2115
    VADDR $0000
    ldx #64
    lda #$01
t0:
    sta a:$2119
    dex
    bne t0
    ldx #64
    lda #$02
t1:
    sta a:$2119
    dex
    bne t1
    ; matrix: A = 0, B = 1.0, C = -1.0, D = 0; centre and scroll 0
    stz a:$211B
    stz a:$211B
    stz a:$211C
    lda #$01
    sta a:$211C
    stz a:$211D
    lda #$FF
    sta a:$211D
    stz a:$211E
    stz a:$211E
    stz a:$211F
    stz a:$211F
    stz a:$2120
    stz a:$2120
    stz a:$210D
    stz a:$210D
    stz a:$210E
    stz a:$210E
    stz a:$211A         ; repeat the plane
    lda #$07
    sta a:$2105         ; mode 7
    lda #$01
    sta a:$212C         ; main screen: BG1
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES MODE7", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
