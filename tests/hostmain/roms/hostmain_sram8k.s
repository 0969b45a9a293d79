; Host fixture with 8 KiB of battery RAM: counts boots in its first byte
; and then idles.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce                 ; native mode
    sep #$20
    lda f:$700000       ; SRAM byte 0 counts boots
    inc a
    sta f:$700000
idle:
    bra idle

irq:
    rti

SNES_HEADER "VORNAK HOSTMAIN SRAM", $20, $02, $05, $03
SNES_VECTORS irq, irq, irq, irq, reset, irq
