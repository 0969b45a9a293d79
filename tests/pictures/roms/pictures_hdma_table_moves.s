; HDMA channel 1 sets INIDISP ($2100, mode 0, direct) over a fixed red 31
; added to the black backdrop. Table A: brightness 15 on rows 0-99, then 7;
; table B: 15 on rows 0-49, then 7. Both are in ROM (bank $00) and, with
; brightness 3 instead of 15 in their first entry, at the same addresses in
; bank $7E. Every frame the V-IRQ at line 150 points $4314 at bank $7E: the
; rest of the table is the same there, so the console draws the frame as if
; the bank had not changed, and the first rows show whether the picture came
; from the bank the frame started with. The NMI puts the bank back and, from
; the fourth NMI on, points $4312/$4313 at table B for the next frame. $0010
; counts the NMIs.
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    stz a:$0010
    ; The bank $7E copies of both tables, first entry at brightness 3.
    ldx #0
copy:
    lda a:table_a,x
    sta f:$7E0000 + table_a,x
    inx
    cpx #tables_end - table_a
    bne copy
    lda #$03
    sta f:$7E0000 + table_a + 1
    sta f:$7E0000 + table_b + 1
    HDMA_BRIGHTNESS_OVER_RED table_a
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
    lda a:$4211         ; acknowledge
    lda #$7E
    sta a:$4314         ; table bank mid-picture
    pla
    rti

nmi:
    pha
    phx
    lda a:$4210         ; acknowledge
    stz a:$4314
    inc a:$0010
    lda a:$0010
    cmp #4
    bcc keep
    ldx #.loword(table_b)
    stx a:$4312
keep:
    plx
    pla
    rti

table_a:
    .byte 100, $0F
    .byte 127, $07
    .byte 0
table_b:
    .byte 50, $0F
    .byte 127, $07
    .byte 0
tables_end:

SNES_HEADER "PICTURES HDMA TABLES", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
