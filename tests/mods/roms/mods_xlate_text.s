; Translation fixture: a LoROM holding the text "HELLO WORLD". At reset it
; copies the text to work RAM $7E:1000 and to VRAM word $1000 (byte $2000);
; afterwards it copies the text to VRAM again each time $0020 becomes
; nonzero (a test pokes it), clearing $0020, and counts its passes at $0010.
.p816
.smart +
.include "snes_header.inc"

TEXT_LEN = 12           ; the text and its terminator: six VRAM words

.segment "CODE"
reset:
    sei
    clc
    xce                 ; native mode
    rep #$30
    ldx #$01FF
    txs
    sep #$20
    stz $4200           ; no NMI, no IRQ
    lda #$80
    sta $2100           ; forced blank
    stz $0020
    ldx #0
copy_wram:
    lda f:text,x
    sta f:$7E1000,x
    inx
    cpx #TEXT_LEN
    bne copy_wram
    jsr copy_vram
loop:
    inc a:$0010
    lda a:$0020
    beq loop
    stz a:$0020
    jsr copy_vram
    bra loop

; Writes the text to VRAM word $1000 on, low byte then high byte.
copy_vram:
    lda #$80
    sta $2115           ; increment after the high byte
    ldx #$1000
    stx $2116
    ldx #0
@next:
    lda f:text,x
    sta $2118
    inx
    lda f:text,x
    sta $2119
    inx
    cpx #TEXT_LEN
    bne @next
    rts

nmi:
irq:
    rti

.segment "RODATA"
text:
    .byte "HELLO WORLD", 0

SNES_HEADER "VORNAK XLATE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
