; LoROM: the interpreter's program bytes from every kind of page, in a loop.
; `edges` puts operands across the ends of 4 KiB ROM pages (an absolute
; operand split after its first byte and before it, an 8-bit and a 16-bit
; immediate, a branch offset) and runs from bank $00 and, with FastROM on,
; from its mirror in bank $80; the same routine copied to work RAM runs from
; bank $7E and from the low mirror at $00:0300. Every pass adds into $10-$15.
; Two more instructions have their operand cross the end of a bank, where
; the program counter wraps to $0000 of the same bank: `LDA $0120` at
; $7E:FFFE and at $00:FFFE, the operand's high byte at $7E:0000 (= $00:0000)
; and an RTL after it. The bytes that follow each bank's last page in memory
; ($7F:0000; zero after the 32 KiB of ROM) would make them `LDA $0220` and
; `LDA $0020` instead. What each load finds goes to $16 and $17.
.p816
.smart +
.include "snes_header.inc"
.include "snes_init.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    ldx #0
copy:
    lda f:wram_code,x
    sta f:$7E2000,x
    sta a:$0300,x
    inx
    cpx #(wram_code_end - wram_code)
    bne copy
    lda #$AD            ; $7E:FFFE: LDA $0120, the operand up to $7E:0000
    sta f:$7EFFFE
    lda #$20
    sta f:$7EFFFF
    lda #$01
    sta f:$7E0000
    lda #$6B            ; $7E:0001: RTL
    sta f:$7E0001
    lda #$02
    sta f:$7F0000
    lda #$5A
    sta a:$0120
    lda #$A5
    sta a:$0220
    lda #1
    sta $420D           ; FastROM on for banks $80-$FF
main:
    jsl edges
    jsl edges + $800000
    jsl $7E2000
    jsl $000300
    jsl $7EFFFE
    sta a:$0016
    jsl $00FFFE         ; in the vectors, see below
    sta a:$0017
    inc a:$0010
    bra main

; Position independent (relative branches only), ends with RTL.
wram_code:
    lda #$21
    clc
    adc a:$0013
    sta f:$7F0013
    sta a:$0013
    rep #$20
    lda #$0102
    adc a:$0014
    sta a:$0014
    inc a:$0014         ; a 16-bit read-modify-write
    lda a:$4214         ; a register pair through the word access
    sep #$20
    bne :+
    nop
:   rtl
wram_code_end:

; Each label sits where its comment says; JMP keeps the program bank.
edges:
    jmp e1
    .res $0FFE - (* - reset), $EA
e1:                     ; $8FFE: operand $8FFF-$9000
    lda a:$0010
    clc
    adc #$01
    sta a:$0011
    jmp e2
    .res $1FFF - (* - reset), $EA
e2:                     ; $9FFF: operand $A000-$A001
    lda a:$0011
    jmp e3
    .res $2FFF - (* - reset), $EA
e3:                     ; $AFFF: immediate at $B000
    adc #$05
    sta a:$0012
    rep #$20
    jmp e4
    .res $3FFE - (* - reset), $EA
e4:                     ; $BFFE: 16-bit immediate $BFFF-$C000
    adc #$1234
    sta a:$0014
    sep #$20
    jmp e5
    .res $4FFF - (* - reset), $EA
e5:                     ; $CFFF: branch offset at $D000
    bra e6
e6:
    rtl

nmi:
irq:
    rti

SNES_HEADER "VORNAK CODE PAGES", $20, $00, $05, $00

; The vectors as SNES_VECTORS lays them out, but for the emulation-mode
; IRQ/BRK vector: its two bytes at $00:FFFE are the bank-end LDA (the vector
; is never taken; the fixture runs in native mode with interrupts off).
.segment "VECTORS"
    .word 0, 0
    .word .loword(irq), .loword(irq), .loword(irq), .loword(nmi), 0, .loword(irq)
    .word 0, 0
    .word .loword(irq), 0, .loword(irq), .loword(nmi), .loword(reset)
    .byte $AD, $20
