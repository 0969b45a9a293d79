; A V-IRQ enabled after the beam has passed its line. The IRQ at line 100
; makes the fixed colour added to the black backdrop red; the NMI makes it
; black again. The main program waits three frames, then, in the picture of
; the next frame, enables the V-IRQ once the V counter reads 150 or more and
; sets $0010 ($0012 holds the line it saw). The console raises
; nothing in that frame, so its picture stays black; from the next frame on
; the rows below line 100 are red.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    CGCOLOR 0, $0000
    stz a:$212C         ; nothing but the backdrop
    stz a:$2130         ; colour math everywhere, fixed colour
    lda #$20
    sta a:$2131         ; add to the backdrop
    sta a:$2132         ; fixed colour black
    stz a:$0010
    stz a:$0011
    lda #100
    sta a:$4209
    stz a:$420A
    lda #$0F
    sta a:$2100
    lda #$80
    sta a:$4200         ; NMI only
    cli
wait_frames:
    lda a:$0011
    cmp #3
    bcc wait_frames
wait_top:               ; into the next frame's lines 0-99 first
    jsr read_line
    bcs wait_top
    cmp #100
    bcs wait_top
wait_line:              ; then past line 150, still in the picture
    jsr read_line
    bcs wait_line
    cmp #150
    bcc wait_line
    sta a:$0012         ; the line it saw
    lda #$A0
    sta a:$4200         ; NMI and V-IRQ
    lda #1
    sta a:$0010
idle:
    bra idle

; A = the V counter's low byte, C = its high bit.
read_line:
    lda a:$2137         ; latch the counters
    lda a:$213F         ; reset the low/high read order
    lda a:$213D         ; low byte
    xba
    lda a:$213D         ; high bit
    lsr a
    xba
    rts

irq:
    pha
    lda a:$4211         ; acknowledge
    lda #$3F
    sta a:$2132         ; red 31
    pla
    rti

nmi:
    pha
    lda a:$4210         ; acknowledge
    lda #$20
    sta a:$2132         ; black
    inc a:$0011
    pla
    rti

SNES_HEADER "PICTURES VIRQ LATE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
