; The NMI prepares the next frame's picture: it counts NMIs in $0010 and
; writes the count as the red level of the backdrop (CGRAM colour 0). The
; main program only waits in WAI and counts its wake-ups in $0012: only an
; interrupt ends WAI. The picture of a frame is the one the previous NMI
; prepared; the newest colour belongs to the next frame.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$01FF
    txs
    stz a:$2121
    stz a:$2122
    stz a:$2122         ; backdrop black
    stz a:$212C         ; no layers: the backdrop fills the picture
    lda #$0F
    sta a:$2100         ; display on, full brightness
    stz a:$0010
    stz a:$0012
    lda #$80
    sta a:$4200         ; NMI on
idle:
    wai
    inc a:$0012
    bra idle

nmi:
    pha
    lda a:$4210         ; acknowledge
    inc a:$0010
    stz a:$2121
    lda a:$0010
    and #$1F
    sta a:$2122         ; red = NMI count
    stz a:$2122
    pla
    rti

irq:
    rti

SNES_HEADER "MACHINE NMI PICTURE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
