; A CPU that is busy all frame: table sums over ROM and work RAM with mixed
; addressing modes and register widths, stack traffic through a subroutine,
; and a status-register poll once per pass. Never waits, never idles.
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
    stz $4200           ; no NMI, no IRQ
    lda #$00
    pha
    plb                 ; DB = $00
    rep #$20
    lda #.loword(table)
    sta $20             ; (dp),Y pointer into the ROM table
    lda #$0000
    sta $24             ; [dp],Y pointer to $7F:0000
    lda #$007F
    sta $26
outer:
    rep #$30
    ldx #$0000
    ldy #$0040
loop:
    lda table,x         ; 16-bit ROM read, absolute,X
    clc
    adc $10             ; direct page
    sta $0200,x         ; low work-RAM mirror, absolute,X
    sta $7E2000,x       ; long,X
    sep #$20
    lda ($20),y         ; 8-bit (dp),Y from ROM
    eor #$5A
    sta $12
    lda [$24],y         ; 8-bit [dp],Y from bank $7F
    adc $0201,x
    sta [$24],y
    inc $14             ; 8-bit read-modify-write
    rep #$20
    inx
    inx
    dey
    bne loop
    sep #$10
    ldx $4212           ; poll the status register (8-bit index)
    rep #$10
    jsr mix
    bra outer

mix:
    phx
    pha
    lda $16
    asl a
    eor $0200
    sta $16
    pla
    plx
    rts

nmi:
irq:
    rti

table:
.repeat 128, i
    .word (i * 40503 + 12345) & $FFFF
.endrepeat

SNES_HEADER "VORNAK BENCH BUSY", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
