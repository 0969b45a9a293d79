; Windows with colour math. BG1 covers the screen in green; window 2
; (columns 32-95) hides BG1 there, so the grey backdrop shows. Window 1
; (columns 64-191) is the colour window: inside it the fixed colour (red 31)
; is added to backdrop pixels only.
;   x 10: green   x 40: grey   x 80: grey + red   x 150: green
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, GREY
    CGCOLOR 1, GREEN
    VADDR $0000
    VFILL $0000, $0400
    VADDR $0010
    VFILL $00FF, 8      ; tile 1 = colour 1
    VADDR $0400
    VFILL $0001, $0400  ; BG1 map: tile 1 everywhere
    lda #$01
    sta a:$2105         ; mode 1
    lda #$04
    sta a:$2107
    stz a:$210B
    lda #$01
    sta a:$212C         ; main screen: BG1
    sta a:$212E         ; window masking on the main screen: BG1
    ; window 1 = 64..191, window 2 = 32..95
    lda #64
    sta a:$2126
    lda #191
    sta a:$2127
    lda #32
    sta a:$2128
    lda #95
    sta a:$2129
    lda #$08
    sta a:$2123         ; BG1: window 2 enabled
    lda #$20
    sta a:$2125         ; colour window: window 1 enabled
    stz a:$212A
    stz a:$212B
    lda #$10
    sta a:$2130         ; colour math inside the colour window, fixed colour
    lda #$20
    sta a:$2131         ; add, backdrop only
    lda #$3F
    sta a:$2132         ; fixed colour red 31
    SHOW_AND_IDLE

nmi:
irq:
    rti

SNES_HEADER "PICTURES WINDOW", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
