; Rewind and save-state fixture: counts NMIs (one per frame) in the 16-bit
; word at $0010 and shows a picture that differs across columns, rows and
; frames: BG1 in mode 0 repeats one 8 x 8 tile whose columns use colours
; 0-3 (odd rows mirrored), and the backdrop (colour 0) follows the count.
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
    sta a:$0010         ; frame count
    sep #$20
    pha
    plb                 ; DB = 0
    stz $4200
    lda #$80
    sta $2100           ; forced blank while setting up
    stz $2105           ; mode 0
    stz $2107           ; BG1 map at word $0000, 32 x 32
    lda #$01
    sta $210B           ; BG1 characters at word $1000
    sta $212C           ; BG1 on the main screen
    lda #$80
    sta $2115           ; VRAM word steps after the high byte
    ; tile map: 1024 entries of tile 0
    rep #$20
    stz $2116
    ldx #$0400
@map:
    stz $2118
    dex
    bne @map
    ; tile 0 at word $1000: even rows planes $55/$33, odd rows $AA/$CC
    lda #$1000
    sta $2116
    ldx #$0004
@tile:
    lda #$3355
    sta $2118
    lda #$CCAA
    sta $2118
    dex
    bne @tile
    ; colours 1-3
    sep #$20
    lda #$01
    sta $2121
    rep #$20
    lda #$001F          ; red
    sta $00
    sep #$20
    lda $00
    sta $2122
    lda $01
    sta $2122
    lda #$E0            ; green $03E0
    sta $2122
    lda #$03
    sta $2122
    lda #$00            ; blue $7C00
    sta $2122
    lda #$7C
    sta $2122
    lda #$0F
    sta $2100           ; screen on, full brightness
    lda #$80
    sta $4200           ; NMI on
loop:
    wai
    bra loop

nmi:
    rep #$30
    pha
    sep #$20
    lda $4210           ; acknowledge
    rep #$20
    inc a:$0010
    sep #$20
    stz $2121           ; backdrop colour = the count
    lda a:$0010
    sta $2122
    lda a:$0011
    and #$7F
    sta $2122
    rep #$30
    pla
    rti

irq:
    rti

SNES_HEADER "VORNAK STATES", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
