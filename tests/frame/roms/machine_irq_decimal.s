; Interrupts taken while the main program runs in decimal mode. The NMI and
; a V-IRQ at line 100 each record the P they see (PHP), add 9 + 1 (binary
; $0A, decimal $10) and compare it, counting bad results; the main loop
; keeps adding in decimal and counts any sum that is not BCD after an
; interrupt returned.
;   $0020 NMIs        $0022 IRQs        $0024 handler P seen with D set
;   $0026 handler P seen with I clear   $0028 binary sums that came out wrong
;   $002A main-loop decimal sums that came out wrong   $002C last handler P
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
    ldx #$0000
clear:
    stz a:$0020, x
    inx
    inx
    cpx #$0010
    bne clear
    sep #$20
    lda #100
    sta a:$4209
    stz a:$420A
    lda #$A0
    sta a:$4200         ; NMI and V-IRQ
    sed
    cli
main:
    lda #$09
    clc
    adc #$01            ; decimal: $10
    cmp #$10
    beq main
    rep #$20
    inc a:$002A
    sep #$20
    bra main

; Shared check: P as pushed by PHP at 1,s. Entered with 8-bit A.
check_handler:
    lda 3,s             ; the handler's PHP byte (above the JSR return)
    sta a:$002C
    bit #$08
    beq :+
    rep #$20
    inc a:$0024
    sep #$20
:   lda 3,s
    bit #$04
    bne :+
    rep #$20
    inc a:$0026
    sep #$20
:   lda #$09
    clc
    adc #$01            ; binary here: $0A
    cmp #$0A
    beq :+
    rep #$20
    inc a:$0028
    sep #$20
:   rts

nmi:
    php
    rep #$30
    pha
    sep #$20
    lda a:$4210         ; acknowledge
    rep #$20
    inc a:$0020
    sep #$20
    lda 3,s             ; P pushed by the PHP, below the 16-bit A
    pha
    jsr check_handler
    pla
    rep #$30
    pla
    plp
    rti

irq:
    php
    rep #$30
    pha
    sep #$20
    lda a:$4211         ; acknowledge
    rep #$20
    inc a:$0022
    sep #$20
    lda 3,s
    pha
    jsr check_handler
    pla
    rep #$30
    pla
    plp
    rti

SNES_HEADER "MACHINE IRQ DECIMAL", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
