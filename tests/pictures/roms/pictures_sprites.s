; 34 sprites of 8x8 on one row (Y 100, X = 7 * index): evaluation keeps the
; first 32, so sprites 32 (X 224) and 33 (X 231) are not drawn and the range
; over flag ($213E bit 6) is set. The NMI handler copies $213E to $0310.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, $0000
    CGCOLOR 129, YELLOW ; sprite palette 0, colour 1
    VADDR $0000
    VFILL $00FF, 8      ; sprite tile 0 = colour 1
    VFILL $0000, 8
    stz a:$2101         ; OBSEL: 8x8/16x16, name base 0
    stz a:$2102
    stz a:$2103
    ldx #0
    lda #0
spr:                    ; sprites 0-33: X = 7 * index, Y 100, tile 0, priority 3
    sta a:$2104
    pha
    lda #100
    sta a:$2104
    stz a:$2104
    lda #$30
    sta a:$2104
    pla
    clc
    adc #7
    inx
    cpx #34
    bne spr
off:                    ; the rest below the picture
    stz a:$2104
    lda #240
    sta a:$2104
    stz a:$2104
    stz a:$2104
    inx
    cpx #128
    bne off
    ldx #32
high:
    stz a:$2104
    dex
    bne high
    stz a:$2105
    lda #$10
    sta a:$212C         ; main screen: sprites
    lda #$80
    sta a:$4200         ; NMI on
    SHOW_AND_IDLE

nmi:
    pha
    lda a:$213E
    sta a:$0310
    pla
    rti

irq:
    rti

SNES_HEADER "PICTURES SPRITES", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
