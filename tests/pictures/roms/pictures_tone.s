; Sound end to end: uploads a small SPC700 program through the APU ports with
; the boot-ROM protocol, then idles. The program sets up the S-DSP (echo
; off, one voice) and keys voice 0 on a looping one-block BRR square wave of
; 16 samples (8 high, 8 low) at pitch $0800: 0.5 source samples per output
; sample, so one period is 32 output samples, 1000 Hz at 32000 Hz.
;
; The program is kept as an upload stream (length, address, bytes; a zero
; length ends it with the entry address), the form the register router's
; upload shortcut also reads; its 24-bit address is left at direct page $00.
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
    stz a:$4200
    ldx #$0000
    phx
    pld                     ; D = 0
    ldx #.loword(stream)
    stx $00
    stz $02                 ; stream pointer $00:stream
wait_ready:                 ; the boot ROM shows $AA, $BB when ready
    lda a:$2140
    cmp #$AA
    bne wait_ready
    lda a:$2141
    cmp #$BB
    bne wait_ready
    lda #$CC
    sta $04                 ; first kick value
    ldx #$0000              ; offset into the stream
block:
    rep #$20
    lda stream,x            ; block length
    sta $06
    lda stream+2,x          ; destination (or entry)
    sta a:$2142             ; $2142/$2143
    sep #$20
    inx
    inx
    inx
    inx
    ldy $06
    beq finish
    lda #$01
    sta a:$2141             ; non-zero: a data block follows
    lda $04
    sta a:$2140
wait_kick:
    cmp a:$2140
    bne wait_kick
    stz $08                 ; byte index
byte:
    lda stream,x
    sta a:$2141
    lda $08
    sta a:$2140
wait_byte:
    cmp a:$2140             ; the boot ROM echoes the index
    bne wait_byte
    inc $08
    inx
    dey
    bne byte
    lda $08                 ; next kick: last index + 2, never 0
    inc a
    bne :+
    inc a
:   sta $04
    bra block
finish:
    stz a:$2141             ; zero: jump to the entry
    lda $04
    sta a:$2140
wait_end:
    cmp a:$2140
    bne wait_end
idle:
    wai
    bra idle

nmi:
irq:
    rti

; ---- SPC700 program (hand-encoded) -------------------------------------
; MOV dp,#imm is $8F imm dp; $F2 selects a DSP register, $F3 writes it.
.macro DSPW reg, val
    .byte $8F, reg, $F2     ; mov $F2,#reg
    .byte $8F, val, $F3     ; mov $F3,#val
.endmacro

stream:
    .word prog_end - prog, $0200
prog:                       ; at SPC $0200
    DSPW $6C, $20           ; FLG: unmuted, echo writes off
    DSPW $0C, $7F           ; MVOL left
    DSPW $1C, $7F           ; MVOL right
    DSPW $2C, $00           ; EVOL left
    DSPW $3C, $00           ; EVOL right
    DSPW $4D, $00           ; EON: no echo
    DSPW $3D, $00           ; NON: no noise
    DSPW $2D, $00           ; PMON: no pitch modulation
    DSPW $5D, $03           ; DIR: sample directory at $0300
    DSPW $00, $40           ; voice 0 volume left
    DSPW $01, $40           ; voice 0 volume right
    DSPW $02, $00           ; voice 0 pitch low
    DSPW $03, $08           ; voice 0 pitch high: $0800
    DSPW $04, $00           ; voice 0 source 0
    DSPW $05, $00           ; ADSR off: GAIN in force
    DSPW $07, $7F           ; GAIN direct, full
    DSPW $5C, $00           ; KOF: none
    DSPW $4C, $01           ; KON: voice 0
    .byte $2F, $FE          ; bra * (stay here)
prog_end:
    .word samples_end - samples, $0300
samples:                    ; at SPC $0300
    .word $0310, $0310      ; source 0: start $0310, loop $0310
    .res 12, $00
    .byte $C3               ; BRR header: shift 12, filter 0, loop, end
    .byte $77, $77, $77, $77 ; 8 samples of +7
    .byte $99, $99, $99, $99 ; 8 samples of -7
samples_end:
    .word $0000, $0200      ; end of stream, entry $0200

SNES_HEADER "PICTURES TONE", $20, $00, $05, $00
SNES_VECTORS irq, irq, irq, nmi, reset, irq
