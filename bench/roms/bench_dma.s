; A DMA-heavy frame loop: 32 KiB from ROM into VRAM (mode 1, word port),
; 32 KiB from ROM into work RAM through WMDATA, the palette and the sprite
; table, a fixed-source fill and a decrementing copy, and VRAM read back into
; work RAM (B to A). Two channels are armed by one $420B write. Then it waits
; for the next NMI and starts over.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce                 ; native mode
    rep #$30
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    lda #$00
    pha
    plb                 ; DB = $00
    lda #$80
    sta $2100           ; forced blank
    lda #$81
    sta $4200           ; NMI and auto joypad read
frame:
    sep #$20
    rep #$10
    ; VRAM: 32 KiB from $00:8000, mode 1 to $2118/$2119, word increments.
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #$8000
    stx $4302
    stz $4304
    ldx #$8000
    stx $4305
    ; Work RAM: 32 KiB from $00:8000 through WMDATA to $7F:0000 (channel 1,
    ; armed together with channel 0).
    stz $2181
    stz $2182
    lda #$01
    sta $2183
    stz $4310
    lda #$80
    sta $4311
    ldx #$8000
    stx $4312
    stz $4314
    ldx #$8000
    stx $4315
    lda #$03
    sta $420B
    ; Palette: 512 bytes, mode 2 (one register written twice) to $2122.
    stz $2121
    lda #$02
    sta $4320
    lda #$22
    sta $4321
    ldx #$9000
    stx $4322
    stz $4324
    ldx #$0200
    stx $4325
    lda #$04
    sta $420B
    ; Sprite table: 544 bytes to $2104.
    stz $2102
    stz $2103
    stz $4330
    lda #$04
    sta $4331
    ldx #$A000
    stx $4332
    stz $4334
    ldx #$0220
    stx $4335
    lda #$08
    sta $420B
    ; Fixed source: 4 KiB of one byte into $7E:4000 through WMDATA.
    stz $2181
    lda #$40
    sta $2182
    stz $2183
    lda #$08
    sta $4340
    lda #$80
    sta $4341
    ldx #.loword(fill)
    stx $4342
    stz $4344
    ldx #$1000
    stx $4345
    lda #$10
    sta $420B
    ; Decrement: 8 KiB from $00:FFFF downwards, mode 0 to WMDATA at $7E:6000.
    stz $2181
    lda #$60
    sta $2182
    stz $2183
    lda #$10
    sta $4350
    lda #$80
    sta $4351
    ldx #$FFFF
    stx $4352
    stz $4354
    ldx #$2000
    stx $4355
    lda #$20
    sta $420B
    ; B to A: 2 KiB of VRAM read back ($2139/$213A, mode 1) into $7E:8000.
    ldx #$0100
    stx $2116
    lda $2139           ; prime the read latch
    lda #$81
    sta $4360
    lda #$39
    sta $4361
    ldx #$8000
    stx $4362
    lda #$7E
    sta $4364
    ldx #$0800
    stx $4365
    lda #$40
    sta $420B
    ; Count the passes in work RAM and wait for the next frame.
    rep #$20
    inc $10
    sep #$20
    wai
    jmp frame

nmi:
    rti
irq:
    rti

fill:
    .byte $5A

SNES_HEADER "VORNAK BENCH DMA", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
