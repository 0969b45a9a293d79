; Host fixture for the title's frame driver: a mode-0 BG1 pattern that
; scrolls one pixel right and half a pixel down per frame (a different
; picture on every frame, no IRQ, so every frame driver draws it alike), and
; the pad log of hostmain_pad: both auto-read joypad words once per NMI
; (JOY1 at $1000+2n, JOY2 at $1800+2n, n = NMI count kept at $0010 as a byte
; offset). $0012 is the boot flag, $0014 the NMI's scroll counter.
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
    lda #$80
    sta $2100           ; forced blank while loading
    ; Colours 0-3 of BG palette 0.
    stz $2121
    ldx #$0000
@pal:
    lda palette,x
    sta $2122
    inx
    cpx #$0008
    bne @pal
    ; Tiles at VRAM word $1000: tile t is filled with colour t (2bpp).
    lda #$80
    sta $2115           ; word writes, increment after the high byte
    ldx #$1000
    stx $2116
    ldy #$0000          ; tile number
@tile:
    ldx #$0008          ; rows
@row:
    tya
    and #$01
    beq @p0
    lda #$FF
@p0:
    sta $2118
    tya
    and #$02
    beq @p1
    lda #$FF
@p1:
    sta $2119
    dex
    bne @row
    iny
    cpy #$0004
    bne @tile
    ; BG1 map at VRAM word $0000: entry i = (i ^ i>>3 ^ i>>5) & 3.
    rep #$30
    ldx #$0000
    stx $2116
@map:
    txa
    lsr a
    lsr a
    lsr a
    sta $00
    lsr a
    lsr a
    eor $00
    stx $00
    eor $00
    and #$0003
    sta $2118
    inx
    cpx #$0400
    bne @map
    sep #$20
    stz $2105           ; mode 0
    stz $2107           ; BG1 map at $0000, 32x32
    lda #$01
    sta $210B           ; BG1 tiles at $1000
    sta $212C           ; BG1 on the main screen
    lda #$0F
    sta $2100           ; display on, full brightness
    lda #$01
    sta a:$0012         ; booted
    lda #$81
    sta $4200           ; NMI and auto-joypad read
loop:
    wai
    bra loop

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210           ; acknowledge
    lda a:$0014
    inc a
    sta a:$0014
    sta $210D           ; BG1 horizontal scroll
    stz $210D
    lsr a
    sta $210E           ; BG1 vertical scroll
    stz $210E
@wait:
    lda $4212
    and #$01
    bne @wait           ; auto-read still busy
    rep #$20
    ldx a:$0010
    cpx #$0800
    bcs @skip
    lda $4218
    sta a:$1000,x
    lda $421A
    sta a:$1800,x
    inx
    inx
    stx a:$0010
@skip:
    rep #$30
    plx
    pla
    rti

irq:
    rti

palette:
    .word $0000, $001F, $03E0, $7C00

SNES_HEADER "VORNAK HOSTSCROLL", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
