; Capture fixture: guest code the interpreter must run because nothing was
; translated for it. A JSL to a ROM routine, a JMP (abs) through a pointer in
; work RAM, and a routine copied to $7E:2000 that is called three times and
; rewritten between the first and the second call. Afterwards the program
; counts frames into $0010 forever.
.p816
.smart +
.include "snes_header.inc"

RAM_ROUTINE = $7E2000
JUMP_POINTER = $0020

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

    jsl far_routine     ; call to a routine without translated code

    rep #$20
    lda #.loword(jump_target)
    sta a:JUMP_POINTER
    sep #$20
    jmp (JUMP_POINTER)  ; indirect jump through work RAM

jump_target:
    ; copy the RAM routine to $7E:2000
    ldx #$0000
copy:
    lda f:ram_routine_image,x
    sta f:RAM_ROUTINE,x
    inx
    cpx #ram_routine_end - ram_routine_image
    bne copy

    jsl RAM_ROUTINE     ; first call: stores $11
    lda #$22
    sta f:RAM_ROUTINE+1 ; rewrite the immediate operand
    jsl RAM_ROUTINE     ; second call: stores $22
    jsl RAM_ROUTINE     ; third call

loop:
    inc a:$0010
    bra loop

far_routine:
    lda #$5A
    sta a:$0012
    rtl

ram_routine_image:
    lda #$11
    sta a:$0014
    rtl
ram_routine_end:

nmi:
irq:
    rti

SNES_HEADER "VORNAK CAPTURE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
