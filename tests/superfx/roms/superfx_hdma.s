; Super FX board (map mode $20, chipset $13) with an HDMA brightness
; gradient: channel 0 writes INIDISP once per line from a table in the
; cartridge ROM over a white backdrop. The GSU is never started. The byte
; at $0000 (a boot-policy poke) picks where the CPU's bus shows the table:
;   0  bank $00 from $8000 (32 KiB pages)
;   1  bank $40 (64 KiB pages), the same ROM bytes
; The table's 24-bit bus address is left in $0010-$0012.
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
    lda #$8F
    sta a:$2100         ; forced blank while setting up
    stz a:$2121
    lda #$FF
    sta a:$2122
    lda #$7F
    sta a:$2122         ; backdrop white
    stz a:$212C         ; no layers: the backdrop alone
    stz a:$4300         ; mode 0, A to B, direct
    stz a:$4301         ; to $2100
    ldx #table
    lda a:$0000
    beq @low
    rep #$20
    txa
    sec
    sbc #$8000          ; the same ROM offset as a 64 KiB page of bank $40
    tax
    sep #$20
    lda #$40
    bra @set
@low:
    lda #^table
@set:
    stx a:$4302
    sta a:$4304
    stx a:$0010
    sta a:$0012
    lda #$0F
    sta a:$2100
    lda #$01
    sta a:$420C
idle:
    bra idle

nmi:
irq:
    rti

; 14 entries of 16 lines, brightness 15 down to 2, then the end.
table:
    .repeat 14, k
    .byte 16, 15 - k
    .endrepeat
    .byte 0

SNES_HEADER "VORNAK SUPERFX HDMA", $20, $13, $05, $05
SNES_VECTORS irq, irq, irq, nmi, reset, irq
