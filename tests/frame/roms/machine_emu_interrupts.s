; Interrupts in emulation mode: the program never leaves it. The NMI
; (through $FFFA) counts in $0010 and notes S after its PHA in $0014; the
; main loop runs one BRK per frame (through $FFFE, B set in the pushed P),
; which counts in $0018, and checks after every return that S is back at $FF
; and that the BRK returned behind its signature byte ($0012 is set if not).
; The native vectors lead to a handler that counts in $0016.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #$00
    ldy #$00
clear:
    sta a:$0010, y
    iny
    cpy #$10
    bne clear
    lda #$80
    sta a:$4200         ; NMI on
main:
    lda a:$0010
wait:
    cmp a:$0010         ; one BRK per frame, after the NMI
    beq wait
    brk
    .byte $EA
    cmp #$5A            ; the BRK handler sets A = $5A, the NMI keeps A
    bne bad
    tsx
    cpx #$FF
    bne bad
    bra main
bad:
    lda #$01
    sta a:$0012
    bra main

; IRQ/BRK vector of emulation mode.
irq_brk:
    pha
    tsx
    lda a:$0102, x      ; the pushed P (above the PHA)
    and #$10
    beq not_brk
    inc a:$0018         ; one per frame: stays below 256
    pla
    lda #$5A
    rti
not_brk:
    pla
    rti

nmi:
    pha
    tsx
    stx a:$0014
    lda a:$4210         ; acknowledge
    inc a:$0010
    pla
    rti

native:
    inc a:$0016
    rti

SNES_HEADER "MACHINE EMU IRQ", $20, $00, $05, $00
.pushseg
.segment "VECTORS"
    .word 0, 0
    .word .loword(native), .loword(native), .loword(native), .loword(native), 0, .loword(native)
    .word 0, 0
    .word .loword(native), 0, .loword(native), .loword(nmi), .loword(reset), .loword(irq_brk)
.popseg
