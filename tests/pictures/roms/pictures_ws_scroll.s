; Scrolling world for the world-tile shadow: BG1 (mode 1, 4bpp) shows a
; 128-column world through a 32-column map at $1000. World column c is solid
; tile 1 + (c mod 7) in every row (tile k is colour k, red 4k). The NMI
; scrolls 8 pixels a frame: right for 96 frames, writing each new column into
; its map slot (c mod 32) as it comes into view on the right, rests for 4
; frames at the world's right edge, then scrolls left for 40 frames, writing
; the columns that come into view on the left; then it stays. $0010 (16-bit)
; is the world X of the screen's left edge, which is also BG1's scroll; $0012
; counts the frames taken (steps and rests).
.p816
.smart +
.include "snes_header.inc"
.include "pictures_common.inc"

WX = $0010
STEPS = $0012
RIGHT_STEPS = 96
REST_STEPS = 4
LEFT_STEPS = 40

; Solid 4bpp tile k (colour k) at word k * 16.
.macro SOLID k
    VADDR (k) * 16
    VFILL (((k) & 1) * $00FF) | ((((k) >> 1) & 1) * $FF00), 8
    VFILL (((k) >> 2) & 1) * $00FF, 8
.endmacro

.segment "CODE"
reset:
    INIT_NATIVE
    stz a:WX
    stz a:WX + 1
    stz a:STEPS
    CGCOLOR 0, $0000
    CGCOLOR 1, 4 * 1
    CGCOLOR 2, 4 * 2
    CGCOLOR 3, 4 * 3
    CGCOLOR 4, 4 * 4
    CGCOLOR 5, 4 * 5
    CGCOLOR 6, 4 * 6
    CGCOLOR 7, 4 * 7
    VADDR $0000
    VFILL $0000, $2000
    SOLID 1
    SOLID 2
    SOLID 3
    SOLID 4
    SOLID 5
    SOLID 6
    SOLID 7
    ldx #0
first:
    jsr write_column    ; world columns 0-31
    inx
    cpx #32
    bne first
    lda #$01
    sta a:$2105         ; mode 1
    lda #$10
    sta a:$2107         ; BG1 map $1000, 32 columns
    stz a:$210B         ; BG1 tiles at $0000
    stz a:$210D
    stz a:$210D
    stz a:$210E
    stz a:$210E
    lda #$01
    sta a:$212C         ; main screen: BG1
    lda #$80
    sta a:$4200         ; NMI on
    SHOW_AND_IDLE

; Writes world column X (16-bit) into its map slot, top to bottom.
write_column:
    rep #$20
    txa
    and #$001F
    ora #$1000
    sta a:$2116
    sep #$20
    lda #$81
    sta a:$2115         ; step 32 words after the high byte
    lda a:column_tile,x
    ldy #32
@row:
    sta a:$2118
    stz a:$2119
    dey
    bne @row
    rts

nmi:
    rep #$30
    pha
    phx
    phy
    sep #$20
    lda a:$4210
    lda a:STEPS
    cmp #RIGHT_STEPS
    bcs @left
    inc a:STEPS
    rep #$20
    lda a:WX
    clc
    adc #8
    sta a:WX
    lsr a
    lsr a
    lsr a
    clc
    adc #31             ; the column now entering on the right
    tax
    sep #$20
    jsr write_column
    bra @scroll
@left:
    cmp #RIGHT_STEPS + REST_STEPS
    bcs @move_left
    inc a:STEPS         ; resting at the right edge
    bra @scroll
@move_left:
    cmp #RIGHT_STEPS + REST_STEPS + LEFT_STEPS
    bcs @scroll
    inc a:STEPS
    rep #$20
    lda a:WX
    sec
    sbc #8
    sta a:WX
    lsr a
    lsr a
    lsr a               ; the column now entering on the left
    tax
    sep #$20
    jsr write_column
@scroll:
    lda a:WX
    sta a:$210D
    lda a:WX + 1
    sta a:$210D
    rep #$30
    ply
    plx
    pla
irq:
    rti

column_tile:
.repeat 128, c
    .byte 1 + (c .mod 7)
.endrepeat

SNES_HEADER "PICTURES WSSCROLL", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
