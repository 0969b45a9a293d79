; LoROM fixture of the frame runner and router tests: 8 KiB of SRAM, three
; SPC upload streams at fixed addresses, and a reset routine that only
; loops.
;   $00:8000  one block (2 bytes to $0200) and a terminator with entry $0200
;   $00:8010  512 blocks (1 byte each to $0300 + i), terminator entry $0300
;   $00:8C00  513 blocks, then a terminator: one block too many
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
stream_one:
    .word 2, $0200
    .byte $AA, $BB
    .word 0, $0200
    .res 6, $00
stream_512:
.repeat 512, i
    .word 1, $0300 + i
    .byte <i
.endrepeat
    .word 0, $0300
    .res $8C00 - $8A14, $00
stream_513:
.repeat 513, i
    .word 1, $0300 + i
    .byte <i
.endrepeat
    .word 0, $0300
    .res $A000 - $9609, $00

reset:
    sei
    clc
    xce
    rep #$30
    ldx #$01FF
    txs
loop:
    bra loop

nmi:
irq:
    rti

SNES_HEADER "VORNAK FRAME", $20, $02, $05, $03
SNES_VECTORS irq, irq, irq, nmi, reset, irq
