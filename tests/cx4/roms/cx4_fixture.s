; CX4 fixture: DMAs a ROM table into the CX4's data RAM, runs an HG51B
; program (ALU and shift cases, data-ROM rows, a subroutine) that stores its
; results in data RAM and halts with the interrupt, counts the interrupt in
; its handler and copies the results to work RAM $0100.
;   $00F0: 1 when finished     $00F2: interrupts taken
;   $0100-$012F: the program's 16 24-bit results
.p816
.smart +
.include "snes_header.inc"
.include "hg51b.inc"

DONE = $F0
IRQS = $F2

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
    stz IRQS
    stz DONE
    ; DMA 3 bytes of ROM to data RAM $200 (bus address $006200).
    lda #.lobyte(dmadata)
    sta $7F40
    lda #.hibyte(dmadata)
    sta $7F41
    lda #.bankbyte(dmadata)
    sta $7F42
    lda #3
    sta $7F43
    stz $7F44
    stz $7F45
    lda #$62
    sta $7F46
    stz $7F47           ; starts the transfer
wait_dma:
    lda $7F5E
    bmi wait_dma        ; bit 7 while the CX4 owns the bus
    ; Run the program from its first word.
    lda #.lobyte(program)
    sta $7F49
    lda #.hibyte(program)
    sta $7F4A
    lda #.bankbyte(program)
    sta $7F4B
    stz $7F4D
    stz $7F4E
    cli
    stz $7F4F
wait_irq:
    lda $7F5E           ; keeps the CX4 in step with the CPU
    lda IRQS
    beq wait_irq
    sei
    ldx #0
copy:
    lda $6000,x
    sta $0100,x
    inx
    cpx #$30
    bne copy
    lda #1
    sta DONE
forever:
    bra forever

irq:
    pha
    inc IRQS
    lda #1
    sta $7F51           ; drops the interrupt line
    pla
nmi:
    rti

.segment "RODATA"
dmadata:
    .byte $56, $34, $12

program:
    HG_CLEAR
    HG_LDA_REG HG_K800000           ; SHR by 25 leaves A alone
    HG_OP_IMM $C4, 25
    HG_STORE $00
    HG_LDA_REG HG_K800000           ; ASR by 24 of $800000
    HG_OP_IMM $CC, 24
    HG_STORE $03
    HG_LDA_REG HG_K7FFFFF           ; ADD 1
    HG_OP_IMM $84, 1
    HG_STORE $06
    HG_LDA_IMM 5                    ; SUB 7
    HG_OP_IMM $94, 7
    HG_STORE $09
    HG_LDA_REG HG_KFFFFFF           ; -1 x 128 (immediates are unsigned)
    HG_OP_IMM $9C, $80
    HG_LDA_REG HG_MUL_LO
    HG_STORE $0C
    HG_RDROM 3                      ; data-ROM rows 3, 258 and 960
    HG_LDA_REG HG_ROMREG
    HG_STORE $0F
    HG_RDROM 258
    HG_LDA_REG HG_ROMREG
    HG_STORE $12
    HG_RDROM 960
    HG_LDA_REG HG_ROMREG
    HG_STORE $15
    HG_LDA_REG HG_K00FF00           ; XOR with a register
    HG_OP_IMM $A8, HG_KFF0000
    HG_STORE $18
    HG_LDA_IMM 1                    ; ROR by 1
    HG_OP_IMM $D4, 1
    HG_STORE $1B
    HG_LDA_IMM 3                    ; (A << 1) + 2
    HG_OP_IMM $85, 2
    HG_STORE $1E
    HG_LDA_IMM 2                    ; read the DMA'd bytes at $200
    HG_OP_IMM $DC, 8
    HG_STA_REG HG_DPR
    .word $6C00, $6D01, $6E02
    HG_LDA_IMM 0
    HG_STA_REG HG_DPR
    HG_LDA_REG HG_RAMREG
    HG_STORE $21
    HG_JSR (subroutine - program) / 2
    HG_STORE $24
    HG_HALT
subroutine:
    HG_LDA_IMM $42
    HG_RTS

.segment "EXTHDR"
    .byte "VK"                      ; maker code
    .byte "CX4T"                    ; game code
    .res 6, $00
    .byte $00, $00, $00             ; flash, expansion RAM, special version
    .byte $10                       ; chipset subtype: CX4

SNES_HEADER "VORNAK CX4", $20, $F3, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
