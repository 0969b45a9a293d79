; S-DD1 fixture: the same packed block at $C0:C000 three ways.
;   $7E:2000-$20FF  DMA channel 0 with its $4800 and $4801 bits: decompressed
;   $7E:2100-$21FF  DMA channel 0 with only its $4800 bit: the ROM bytes
;   $7E:2200-$22FF  256 CPU reads of $C0:C000 with channel 1 armed: decompressed
;   $0010: $4801 after the first DMA      $0011: $4801 after the CPU stream
;   $0012: one more read of $C0:C000 (the ROM byte again)
;   $00F0: 1 when finished
.p816
.smart +
.include "snes_header.inc"

DONE = $F0
SOURCE = $C0C000

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$30
    ldx #$01FF
    txs
    sep #$20
    stz $4200
    stz DONE

    ; Decompressing DMA into work RAM $2000.
    lda #$01
    sta $4800
    sta $4801
    ldx #$2000
    jsr dma_block
    lda $4801
    sta $10

    ; The same transfer with the trigger bit clear copies the ROM bytes.
    lda #$01
    sta $4800
    stz $4801
    ldx #$2100
    jsr dma_block

    ; Channel 1 names the source and size; arming it streams CPU reads.
    ldx #.loword(SOURCE)
    stx $4312
    lda #^SOURCE
    sta $4314
    ldx #256
    stx $4315
    lda #$02
    sta $4800
    sta $4801
    ldx #0
stream:
    lda f:SOURCE
    sta $7E2200,x
    inx
    cpx #256
    bne stream
    lda $4801
    sta $11
    lda f:SOURCE
    sta $12

    lda #1
    sta DONE
forever:
    bra forever

; 256 bytes from SOURCE by DMA channel 0 through WMDATA to work RAM X.
dma_block:
    stx $2181
    stz $2183
    stz $4300           ; A to B, one register, incrementing
    lda #$80
    sta $4301           ; $2180
    ldx #.loword(SOURCE)
    stx $4302
    lda #^SOURCE
    sta $4304
    ldx #256
    stx $4305
    lda #$01
    sta $420B
    rts

nmi:
irq:
    rti

; A packed block: header $00 (bitplane type 0, context mode 0), then
; arbitrary bits; every bit string decodes to something.
.segment "PACKED"
    .byte $05, $A3, $17, $C8, $59, $E2, $3B, $90, $6D, $F4, $28, $81, $BE, $4F, $72, $D9
    .byte $0C, $65, $AF, $13, $C6, $98, $2D, $E7, $54, $B1, $7A, $0F, $DC, $36, $89, $E0
    .byte $47, $9B, $1E, $F3, $62, $AD, $38, $C5, $71, $0A, $D6, $8F, $24, $BB, $5E, $93
    .byte $E9, $16, $7C, $C1, $3A, $85, $F0, $4D, $A8, $27, $D2, $6B, $B4, $19, $CE, $53
    .res 64, $5A
    .res 64, $00

SNES_HEADER "VORNAK SDD1", $32, $43, $06, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
