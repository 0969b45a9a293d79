; The main program jumps to the bank $80 mirror of its code and waits there
; in WAI; each wake-up counts in $0012. The NMI counts in $0010. So between
; frames the program rests in WAI at an address outside bank $00, and the
; count of wake-ups shows whether it went on without an interrupt.
.p816
.smart +
.include "snes_header.inc"
.include "snes_init.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    stz a:$0010
    stz a:$0011
    stz a:$0012
    stz a:$0013
    lda #$80
    sta a:$4200         ; NMI on
    jml f:idle + $800000
idle:
    wai
    rep #$20
    inc a:$0012
    sep #$20
    bra idle

nmi:
    rep #$20
    pha
    sep #$20
    lda a:$4210         ; acknowledge
    rep #$20
    inc a:$0010
    pla
    sep #$20
    rti

irq:
    rti

SNES_HEADER "MACHINE WAI HIGH BANK", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
