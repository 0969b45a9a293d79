; DSP-1 LoROM fixture: a run of firmware-free commands, outputs in work RAM.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
; The table comes first so a test can read it at ROM offset 0.
table:
    .byte $00, 4, $00, $40, $00, $20, 2          ; multiply
    .byte $20, 4, $34, $12, $78, $56, 2          ; multiply, bit 0 set
    .byte $10, 4, $00, $60, $00, $00, 4          ; inverse
    .byte $04, 4, $00, $20, $00, $40, 4          ; radius x sin, cos
    .byte $0C, 6, $00, $10, $00, $10, $00, $20, 4  ; rotate
    .byte $08, 6, $00, $40, $00, $40, $00, $40, 4  ; squared length x 2
    .byte $18, 8, $00, $10, $00, $20, $00, $30, $00, $08, 2
    .byte $28, 6, $FF, $7F, $00, $00, $00, $00, 2  ; vector length
    .byte $02, 14, $00, $08, $00, $00, $00, $01, $00, $10, $00, $02, $00, $00, $00, $10, 8  ; view set-up
    .byte $06, 6, $00, $01, $00, $02, $00, $03, 6  ; point projection
    .byte $80, 0, 0
    .byte $FF

.include "dsp1_host.inc"

SNES_HEADER "VORNAK DSP1", $20, $03, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
