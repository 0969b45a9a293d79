; HDMA line timing: channel 0 sets window 1 ($2126/$2127, mode 1) to cover
; the whole width on picture rows 16-207 and nothing elsewhere; colour math
; adds fixed red 31 inside the colour window to the black backdrop.
; Channel 1 sets INIDISP ($2100, mode 0): brightness 15 on rows 0-99, 7
; from row 100 on. The first transfer of a frame applies to row 0.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, $0000
    stz a:$212C         ; nothing but the backdrop
    lda #$20
    sta a:$2125         ; colour window: window 1
    lda #$10
    sta a:$2130         ; colour math inside the colour window, fixed colour
    lda #$20
    sta a:$2131         ; add to the backdrop
    lda #$3F
    sta a:$2132         ; fixed colour red 31
    lda #$01
    sta a:$4300         ; channel 0: mode 1, direct
    lda #$26
    sta a:$4301         ; $2126/$2127
    ldx #.loword(window_table)
    stx a:$4302
    stz a:$4304
    stz a:$4310         ; channel 1: mode 0, direct
    stz a:$4311         ; $2100
    ldx #.loword(brightness_table)
    stx a:$4312
    stz a:$4314
    lda #$03
    sta a:$420C         ; HDMA channels 0 and 1
    SHOW_AND_IDLE

nmi:
irq:
    rti

window_table:
    .byte 16,  255, 0   ; rows 0-15: empty window
    .byte 127, 0, 255   ; rows 16-142: whole width
    .byte 65,  0, 255   ; rows 143-207
    .byte 1,   255, 0   ; row 208 on: empty
    .byte 0

brightness_table:
    .byte 100, $0F
    .byte 127, $07
    .byte 0

SNES_HEADER "PICTURES HDMA LINES", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
