; LoROM: a counter loop that writes work RAM on every pass, so that nearly
; every interpreted step counts as progress and hands its time to the APU;
; every 256 passes it reads APU port 0 into $0011 and counts the reads at
; $0012.
.p816
.smart +
.include "snes_header.inc"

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
loop:
    inc a:$0010
    bne loop
    lda a:$2140
    sta a:$0011
    inc a:$0012
    bra loop

nmi:
irq:
    rti

SNES_HEADER "VORNAK APU QUIET", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
