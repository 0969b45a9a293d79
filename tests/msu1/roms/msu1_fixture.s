; MSU-1 fixture: reads the identifier, seeks the data file and reads it,
; selects tracks and plays one with repeat.
;   $0100-$0105  the identifier at $2002-$2007
;   $0110-$0117  eight data-file bytes from offset $000104
;   $0120  status after selecting track 1     $0121  after playing it with repeat
;   $0122  after selecting missing track 9    $0123  after asking that one to play
;   $0124  after selecting track 1 again and playing it with repeat
;   $00F0: 1 when finished
.p816
.smart +
.include "snes_header.inc"

DONE = $F0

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
    stz DONE

    ldx #0
id:
    lda $2002,x
    sta $0100,x
    inx
    cpx #6
    bne id

    lda #$04            ; seek to $00000104
    sta $2000
    lda #$01
    sta $2001
    stz $2002
    stz $2003
    ldx #0
data:
    lda $2001
    sta $0110,x
    inx
    cpx #8
    bne data

    lda #1
    jsr select_track
    lda $2000
    sta $0120
    lda #$03
    sta $2007
    lda $2000
    sta $0121
    lda #9
    jsr select_track
    lda $2000
    sta $0122
    lda #$01
    sta $2007
    lda $2000
    sta $0123
    lda #1
    jsr select_track
    lda #$03
    sta $2007
    lda $2000
    sta $0124

    lda #1
    sta DONE
    lda #$80            ; NMI on: the frames end at vertical blank
    sta $4200
forever:
    wai
    bra forever

; Selects track A (high byte 0) at full volume.
select_track:
    sta $2004
    stz $2005
    lda #$FF
    sta $2006
    rts

nmi:
irq:
    rti

SNES_HEADER "VORNAK MSU1", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
