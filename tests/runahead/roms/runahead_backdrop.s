; Run-ahead fixture: the backdrop shows the pad four frames late, as a game
; with input lag would. Each NMI reads the auto-read JOY1 word into a
; five-byte delay line ($20 newest .. $24 oldest) and sets CGRAM colour 0
; to red when the oldest entry had a button held, black otherwise; no
; layer is enabled, so the whole picture is the backdrop.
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
    ldx #$0004
@clear:
    stz $20,x           ; the delay line starts empty
    dex
    bpl @clear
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
    lda $23
    sta $24
    lda $22
    sta $23
    lda $21
    sta $22
    lda $20
    sta $21
    lda $4218
    ora $4219
    sta $20             ; non-zero: something held this frame
    rep #$20
    lda $24
    and #$00FF
    beq @set            ; nothing held four frames ago: black (A = 0)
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
