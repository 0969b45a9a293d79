; SA-1 fixture cartridge (map mode $23, chipset $34, 8 KiB of BW-RAM).
;
; The main CPU points the SA-1 at its vectors and releases it. The SA-1
; runs the arithmetic cases, walks the bit reader over a ROM table, makes a
; ROM->I-RAM and a ROM->BW-RAM DMA and a type-2 conversion, then raises an
; IRQ that reaches the main CPU through the replaced IRQ vector. The main
; CPU copies the results into work RAM, answers with an IRQ to the SA-1
; (message 1), which then prepares a type-1 conversion and says so with
; message 6; the main CPU reads the converted tiles, ends the conversion
; and from then on sends the SA-1 one NMI per frame while it counts in a
; loop of its own. The SA-1 ends in a busy loop.
;
; Work RAM ($7E:xxxx) written by the main CPU:
;   $0200-$02FF  copy of I-RAM $0100-$01FF (results of the SA-1, below)
;   $0300-$031F  32 bytes read from BW-RAM during the type-1 conversion
;   $0320        $2300 as read by the IRQ handler
;   $0321        IRQ handler ran (1)
;   $0322        main program done (1)
;   $0323        IRQ handler count
;   $0324/$0325  SA-1 NMI count (copied in every main NMI)
;   $0326/$0327  NMIs sent to the SA-1
;   $0328        $2300 at the end
;   $0329        plain IRQ vector used (must stay 0)
;   $0400-$048F  copy of I-RAM $0500-$058F: the type-2 conversion output
;                at $0400-$043F, the ROM->I-RAM DMA bytes at $0480-$048F
;   $0490-$049F  ROM->BW-RAM DMA bytes (BW-RAM $1000)
;
; I-RAM results of the SA-1 (its addresses; the main CPU sees +$3000):
;   $0100 multiply -3 x 1000 (4)        $0104 divide -7 / 2 (4)
;   $0108 divide 1234 / 0 (4)
;   $010C cumulative -1 x 1 (5), $0111 its $230B
;   $0112 then + 2 x 3 (5), $0117 its $230B
;   $0120 bit reader: six $230C/$230D pairs with n = 4 and auto-increment,
;         $012C/$012D one pair after a fixed advance of 3
;   $0140 NMI count (16-bit), $0142 $2301 in the IRQ handler, $0143 IRQ seen
;   $0150 busy-loop counter (16-bit)
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
.org $8000

; ------------------------------------------------------------- main CPU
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
    plb
    lda #<sa1_reset
    sta $2203
    lda #>sa1_reset
    sta $2204
    lda #<sa1_nmi
    sta $2205
    lda #>sa1_nmi
    sta $2206
    lda #<sa1_irq
    sta $2207
    lda #>sa1_irq
    sta $2208
    lda #$80
    sta $2201               ; SA-1 IRQs reach the main CPU
    lda #$FF
    sta $2229
    lda #$80
    sta $2226
    stz $2224
    stz $2200               ; release the SA-1
    cli
wait_irq:
    lda a:$0321
    beq wait_irq
    ldx #$0000
copy_results:
    lda $3100,x
    sta a:$0200,x
    inx
    cpx #$0100
    bne copy_results
    ldx #$0000
copy_tiles:
    lda $3500,x
    sta a:$0400,x
    inx
    cpx #$0090
    bne copy_tiles
    lda #$81                ; IRQ to the SA-1, message 1
    sta $2200
wait_type1:
    lda $2300
    and #$0F
    cmp #$06
    bne wait_type1
    ldx #$0000
copy_type1:
    lda $6000,x
    sta a:$0300,x
    inx
    cpx #$0020
    bne copy_type1
    lda #$80
    sta $2231               ; end the conversion
    lda #$20
    sta $2202
    ldx #$0000
copy_bwram:
    lda $7000,x
    sta a:$0490,x
    inx
    cpx #$0010
    bne copy_bwram
    lda $2300
    sta a:$0328
    lda #$01
    sta a:$0322
    lda #$80
    sta $4200               ; NMI on
    rep #$30
idle:                       ; keeps writing, so every frame runs to its end:
    lda #$FFFF              ; bank $7F copied onto itself, one byte a step,
    ldx #$0000              ; all at this one instruction
    ldy #$0000
    mvn #$7F, #$7F
    bra idle

    .a8                     ; the IRQ comes while wait_irq runs with 8-bit A
main_irq:                   ; reached through the replaced IRQ vector
    pha
    lda $2300
    sta a:$0320
    lda #$80
    sta $2202
    lda #$01
    sta a:$0321
    inc a:$0323
    pla
    rti

main_nmi:
    php
    phb
    phk
    plb                     ; DB = $00 (the block move leaves $7F)
    rep #$20
    pha
    inc a:$0326
    lda $3140
    sta a:$0324
    sep #$20
    lda #$10                ; NMI to the SA-1
    sta $2200
    rep #$20
    pla
    plb
    plp
    rti

plain_irq:
    inc a:$0329
    rti

; ----------------------------------------------------------------- SA-1
sa1_reset:
    sei
    clc
    xce
    rep #$30
    ldx #$07FF
    txs
    lda #$0000
    tcd
    sep #$20
    phk
    plb
    lda #$FF
    sta $222A               ; I-RAM writes on
    lda #$80
    sta $2227               ; BW-RAM writes on
    lda #$90
    sta $220A               ; IRQ from the main CPU, NMI
    lda #<main_irq
    sta $220E
    lda #>main_irq
    sta $220F

    ; multiply -3 x 1000
    stz $2250
    lda #$FD
    sta $2251
    lda #$FF
    sta $2252
    lda #<1000
    sta $2253
    lda #>1000
    sta $2254
    rep #$20
    lda $2306
    sta $0100
    lda $2308
    sta $0102
    sep #$20
    ; divide -7 / 2
    lda #$01
    sta $2250
    lda #$F9
    sta $2251
    lda #$FF
    sta $2252
    lda #$02
    sta $2253
    stz $2254
    rep #$20
    lda $2306
    sta $0104
    lda $2308
    sta $0106
    sep #$20
    ; divide 1234 / 0
    lda #<1234
    sta $2251
    lda #>1234
    sta $2252
    stz $2253
    stz $2254
    rep #$20
    lda $2306
    sta $0108
    lda $2308
    sta $010A
    sep #$20
    ; cumulative: -1 x 1, then + 2 x 3
    lda #$02
    sta $2250
    lda #$FF
    sta $2251
    sta $2252
    lda #$01
    sta $2253
    stz $2254
    ldx #$000C
    jsr store_sum
    lda #$02
    sta $2251
    stz $2252
    lda #$03
    sta $2253
    stz $2254
    ldx #$0012
    jsr store_sum

    ; bit reader over bits_table
    lda #<bits_table
    sta $2259
    lda #>bits_table
    sta $225A
    lda #^bits_table
    sta $225B
    lda #$84                ; n = 4, auto-increment
    sta $2258
    ldx #$0000
walk:
    lda $230C
    sta $0120,x
    lda $230D
    sta $0121,x
    inx
    inx
    cpx #$000C
    bne walk
    lda #$03                ; n = 3, advance now
    sta $2258
    lda $230C
    sta $012C
    lda $230D
    sta $012D

    ; ROM -> I-RAM $0580, 16 bytes
    lda #$10
    sta $2238
    stz $2239
    lda #<dma_table
    sta $2232
    lda #>dma_table
    sta $2233
    lda #^dma_table
    sta $2234
    lda #$80
    sta $2230
    lda #$80
    sta $2235
    lda #$05
    sta $2236               ; starts
    ; ROM -> BW-RAM $1000, 16 bytes
    lda #$10
    sta $2238
    stz $2239
    lda #$84
    sta $2230
    stz $2235
    lda #$10
    sta $2236               ; does not start (destination BW-RAM)
    stz $2237               ; starts
    lda #$20
    sta $220B               ; drop the DMA-end IRQ

    ; type 2, 4 bpp, into I-RAM $0500: four rows
    lda #$01
    sta $2231
    lda #$A0
    sta $2230
    stz $2235
    lda #$05
    sta $2236
    ldx #$0000
rows_a:                     ; rows 0 and 1 ($2247, $224F)
    lda type2_pixels,x
    sta $2240,x
    inx
    cpx #$0010
    bne rows_a
    ldx #$0000
rows_b:                     ; rows 2 and 3
    lda type2_pixels+16,x
    sta $2240,x
    inx
    cpx #$0010
    bne rows_b
    stz $2230

    lda #$C5                ; IRQ to the main CPU, IRQ vector replaced, message 5
    sta $2209
    cli
wait_main:
    wai
    lda $0143
    beq wait_main

    ; type 1: a 2 bpp bitmap two tiles wide at BW-RAM 0, tiles into I-RAM $0600
    ldx #$0000
bitmap:
    lda bitmap_data,x
    sta f:$400000,x
    inx
    cpx #$0020
    bne bitmap
    lda #$06                ; w = 1, 2 bpp
    sta $2231
    stz $2232
    stz $2233
    stz $2234
    lda #$B0
    sta $2230
    stz $2235
    lda #$06
    sta $2236               ; conversion on
    lda #$06
    sta $2209               ; message 6
    rep #$20
busy:
    inc $0150
    bra busy

store_sum:                  ; the cumulative result and overflow at X
    rep #$20
    lda $2306
    sta $0100,x
    lda $2308
    sta $0102,x
    sep #$20
    lda $230A
    sta $0104,x
    lda $230B
    sta $0105,x
    rts

sa1_irq:
    php
    sep #$20
    pha
    lda $2301
    sta $0142
    lda #$80
    sta $220B
    lda #$01
    sta $0143
    pla
    plp
    rti

sa1_nmi:
    php
    rep #$20
    pha
    inc $0140
    sep #$20
    lda #$10
    sta $220B
    rep #$20
    pla
    plp
    rti

; ----------------------------------------------------------------- data
.res $E000 - *, $00
bits_table:                 ; $E000
    .byte $A5, $3C, $F0, $0F, $96, $69, $12, $34, $00, $00
.res $E020 - *, $00
dma_table:                  ; $E020
    .byte $11, $22, $33, $44, $55, $66, $77, $88, $99, $AA, $BB, $CC, $DD, $EE, $FF, $01
.res $E040 - *, $00
type2_pixels:               ; $E040: four rows of eight 4-bit pixels
    .byte $0, $1, $2, $3, $4, $5, $6, $7, $8, $9, $A, $B, $C, $D, $E, $F
    .byte $F, $E, $D, $C, $B, $A, $9, $8, $1, $3, $5, $7, $9, $B, $D, $F
.res $E080 - *, $00
bitmap_data:                ; $E080: 2 bpp, 4 bytes per row, 8 rows
    .byte $1B, $E4, $00, $FF, $55, $AA, $33, $CC, $0F, $F0, $69, $96, $12, $34, $56, $78
    .byte $9A, $BC, $DE, $F0, $C3, $3C, $81, $7E, $01, $80, $FE, $7F, $E7, $18, $24, $42

SNES_HEADER "VORNAK SA1", $23, $34, $05, $03
SNES_VECTORS plain_irq, plain_irq, plain_irq, main_nmi, reset, plain_irq
