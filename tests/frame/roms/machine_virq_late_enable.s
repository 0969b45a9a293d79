; V-IRQ enabled after the beam has passed its line: the IRQ comes only
; when the beam next reaches the line, in the next frame. NMIs count in
; $0022, IRQs in $0020. The byte at $0000 (a boot-policy poke) says where
; the enable happens, once, in the frame after the first NMI:
;   0  in the first NMI handler (line 225, VTIME = 100)
;   1  in the main program, once the latched V counter reads 150 or more
;      (VTIME = 100, NMI already on)
; Either way the frame of the enable has no IRQ, so over a run the IRQs are
; one fewer than the NMIs.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$01FF
    txs
    stz a:$0020
    stz a:$0022
    stz a:$0024         ; set once the enable is done
    lda #100
    sta a:$4209
    stz a:$420A
    lda #$80
    sta a:$4200         ; NMI only
    cli
wait_first_nmi:
    lda a:$0022
    beq wait_first_nmi
    lda a:$0000
    beq idle
wait_line:
    lda a:$2137         ; latch the counters
    lda a:$213F         ; reset the second-read flip-flop
    lda a:$213D
    xba
    lda a:$213D
    and #$01
    xba
    rep #$20
    cmp #150
    sep #$20
    bcc wait_line
    lda #$A0
    sta a:$4200         ; NMI and V-IRQ
    inc a:$0024
idle:
    bra idle

nmi:
    pha
    lda a:$4210
    inc a:$0022
    lda a:$0000
    bne @done
    lda a:$0024
    bne @done
    lda #$A0
    sta a:$4200         ; NMI and V-IRQ, the beam past line 100
    inc a:$0024
@done:
    pla
    rti

irq:
    pha
    lda a:$4211         ; acknowledge
    inc a:$0020
    pla
    rti

SNES_HEADER "MACHINE VIRQ LATE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
