; V-IRQ at line 100 enabled by one $4200 write ($A1: NMI, V-IRQ and
; auto-joypad) in the boot frame, once the beam has reached line 198. The IRQ
; comes when the beam next reaches line 100, in the next frame, so the IRQ
; count each NMI stores reads 0, 1, 2, 3, ...
;   $0020  IRQs
;   $0022  NMIs
;   $0026  V counter latched through $2137 at the enable (16 bits)
;   $0030  the IRQ count at NMI n, for the first 16 NMIs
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
    lda #100
    sta a:$4209
    stz a:$420A
    cli
wait_line:
    jsr read_v
    rep #$20
    cmp #198
    sep #$20
    bcc wait_line
    lda a:$2137         ; latch the counters at the enable
    lda #$A1
    sta a:$4200         ; NMI, V-IRQ and auto-joypad
    jsr read_latched_v
    rep #$20
    sta a:$0026
    sep #$20
idle:
    bra idle

; A = the V counter (16 bits in A and B, A 8-bit on return).
read_v:
    lda a:$2137
read_latched_v:
    lda a:$213F         ; reset the second-read flip-flop
    lda a:$213D
    xba
    lda a:$213D
    and #$01
    xba
    rts

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda a:$4210
    ldx a:$0022
    cpx #16
    bcs @counted
    lda a:$0020
    sta a:$0030,x
@counted:
    inc a:$0022
    rep #$30
    plx
    pla
    rti

irq:
    pha
    lda a:$4211         ; acknowledge
    inc a:$0020
    pla
    rti

SNES_HEADER "MACHINE VIRQ LINE198", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
