; Run-ahead fixture: the backdrop shows the pad. Each NMI reads the
; auto-read JOY1 word and sets CGRAM colour 0 to red while any button is
; held, black otherwise; no layer is enabled, so the whole picture is the
; backdrop of the frame's pad.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce                 ; native mode
    rep #$30
    ldx #$01FF
    txs
    lda #$0000
    tcd
    sep #$20
    pha
    plb                 ; DB = 0
    stz $4200
    stz $212C           ; TM: no layers, backdrop only
    stz $2121
    stz $2122
    stz $2122           ; colour 0 black
    lda #$0F
    sta $2100           ; display on, full brightness
    lda #$81
    sta $4200           ; NMI and auto-joypad read
loop:
    wai
    bra loop

nmi:
    rep #$30
    pha
    sep #$20
    lda $4210           ; acknowledge
@wait:
    lda $4212
    and #$01
    bne @wait           ; auto-read still busy
    rep #$20
    lda $4218
    beq @set            ; nothing held: black (A = 0)
    lda #$001F          ; red
@set:
    sep #$20
    stz $2121
    sta $2122
    xba
    sta $2122
    rep #$30
    pla
    rti

irq:
    rti

SNES_HEADER "VORNAK RUNAHEAD", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
