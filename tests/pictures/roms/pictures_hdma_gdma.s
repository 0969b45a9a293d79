; A general DMA on a channel that also runs HDMA. Channel 1 sets INIDISP
; ($2100, mode 0) by HDMA: brightness 15 on rows 0-99, 7 from row 100 on,
; over a fixed red 31 added to the black backdrop. Every frame the V-IRQ at
; line 150 uses the same channel for a general DMA of four bytes of 7 to
; $2100 (the brightness already in effect there), which moves $4312/$4313
; away from the table; the NMI points the channel back at the table for the
; next frame, as games do. The console's HDMA reads the table loaded at the
; start of the frame, so every frame's picture is the same.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    HDMA_BRIGHTNESS_OVER_RED brightness_table
    lda #150
    sta a:$4209
    stz a:$420A
    lda #$0F
    sta a:$2100
    lda #$A0
    sta a:$4200         ; NMI and V-IRQ
    cli
idle:
    wai
    bra idle

irq:
    pha
    phx
    lda a:$4211         ; acknowledge
    ldx #.loword(sevens)
    stx a:$4312
    stz a:$4314
    ldx #4
    stx a:$4315
    lda #$02
    sta a:$420B         ; general DMA on channel 1
    plx
    pla
    rti

nmi:
    pha
    phx
    lda a:$4210         ; acknowledge
    ldx #.loword(brightness_table)
    stx a:$4312
    stz a:$4314
    plx
    pla
    rti

brightness_table:
    .byte 100, $0F
    .byte 127, $07
    .byte 0

sevens:
    .byte $07, $07, $07, $07

SNES_HEADER "PICTURES HDMA GDMA", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
