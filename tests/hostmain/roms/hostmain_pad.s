; Host fixture: counts boots in SRAM, raises a boot flag, and logs both
; auto-read joypad words once per NMI (JOY1 at $1000+2n, JOY2 at $1800+2n,
; n = NMI count kept at $0010 as a byte offset); the latest JOY1 word also
; stays at $0016.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce                 ; native mode
    rep #$30
    ldx #$01FF
    txs
    lda #$0000
    tcd
    sep #$20
    pha
    plb                 ; DB = 0
    stz $4200
    lda f:$700000       ; SRAM byte 0 counts boots
    inc a
    sta f:$700000
    lda #$01
    sta a:$0012         ; booted
    lda #$81
    sta $4200           ; NMI and auto-joypad read
loop:
    wai
    bra loop

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210           ; acknowledge
@wait:
    lda $4212
    and #$01
    bne @wait           ; auto-read still busy
    rep #$20
    lda $4218
    sta a:$0016         ; latest JOY1, for scripts that wait on a button
    ldx a:$0010
    cpx #$0800
    bcs @skip
    lda $4218
    sta a:$1000,x
    lda $421A
    sta a:$1800,x
    inx
    inx
    stx a:$0010
@skip:
    rep #$30
    plx
    pla
    rti

irq:
    rti

SNES_HEADER "VORNAK HOSTMAIN", $20, $02, $05, $01
SNES_VECTORS irq, irq, irq, nmi, reset, irq
