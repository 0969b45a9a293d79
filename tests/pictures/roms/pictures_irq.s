; Frame counter and a raster change: the NMI handler counts frames in $0300
; (16 bits) and sets full brightness; the V-IRQ handler (VTIME 100) dims the
; picture to brightness 5. The main program keeps I set and waits, so the
; IRQ is only replayed by the draw pass at its line.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, WHITE
    stz a:$212C
    ldx #0
    stx a:$0300
    lda #100
    sta a:$4209
    stz a:$420A
    lda #$A0
    sta a:$4200         ; NMI and V-IRQ
    SHOW_AND_IDLE

nmi:
    rep #$20
    inc a:$0300
    sep #$20
    pha
    lda #$0F
    sta a:$2100
    pla
    rti

irq:
    pha
    lda a:$4211         ; acknowledge
    lda #$05
    sta a:$2100
    pla
    rti

SNES_HEADER "PICTURES IRQ", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
