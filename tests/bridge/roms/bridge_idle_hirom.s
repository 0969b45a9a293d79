; Idles the way the title does: the main program waits on direct-page byte
; $D9 with LDA $D9 / BEQ at $C0:84B2, and the V-IRQ handler (line 216) sets
; it. The NMI handler counts frames. Each pass of the main loop does a little
; work, so work RAM changes every frame.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
.org $8000
reset:
    sei
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    phk
    plb                     ; DB = $00
    stz $D9
    lda #216
    sta a:$4209
    stz a:$420A
    lda #$A0                ; NMI and V-IRQ
    sta a:$4200
    cli
    jml $C08400

; Both handlers interrupt the main program only while it waits at
; $84B2/$84B4; they point the stacked return at the LDA, so that the work
; RAM trace does not depend on which of the two instructions was next.
nmi:
    pha
    lda #$B2
    sta 3,s
    pla
    inc a:$0304
    rti

irq:
    pha
    lda a:$4211             ; acknowledge TIMEUP
    lda #$01
    sta $D9
    lda #$B2
    sta 3,s
    inc a:$0306
    pla
    rti

.res $8400 - *, $EA
main_loop:                  ; runs in bank $C0
    inc a:$0300
    ldx a:$0300
    stx a:$0310
    lda a:$0300
    clc
    adc a:$0306
    sta a:$0312
    stz $D9
    jmp wait

.res $849E - *, $EA
vwait_end:                  ; $C0:849E: vblank-wait sites of the fast-forward
    lda a:$4212
    bmi vwait_end
vwait_start:                ; $C0:84A3
    lda a:$4212
    bpl vwait_start
    stp                     ; $C0:84A8

.res $84B2 - *, $EA
wait:
    lda $D9                 ; A5 D9
    beq wait                ; F0 FC
    inc a:$0302             ; $84B6
    jmp main_loop

SNES_HEADER "VORNAK BRIDGE IDLE", $21, $00, $06, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
