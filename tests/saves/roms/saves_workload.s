; Deterministic workload for the save-state tests: uploads a sound program
; through the sound unit's boot handshake, then every pass of the main loop
; counts in work RAM and SRAM, writes a word into VRAM and copies the sound
; program's port value into work RAM. The NMI handler counts frames.
.p816
.smart +
.include "snes_header.inc"

APU0 = $2140
APU1 = $2141
APU2 = $2142
APU3 = $2143

.segment "CODE"
reset:
    sei
    clc
    xce                     ; native mode
    rep #$38                ; 16-bit A and X/Y, binary mode
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    lda #$80
    sta $2100               ; forced blank: VRAM accepts writes all frame
    stz $4200
    lda #$80
    sta $2115               ; VRAM address steps after the high byte

    jsr upload_sound

    lda #$81
    sta $4200               ; NMI and auto-joypad on
    cli

main_loop:
    rep #$20
    inc a:$0010             ; work RAM counter
    lda a:$0010
    and #$3FFF
    sta $2116               ; VRAM word address
    lda a:$0010
    eor #$5A5A
    sta $2118               ; VRAM word
    sep #$20
    lda f:$700000
    inc
    sta f:$700000           ; SRAM counter
    lda APU0
    sta a:$0012             ; what the sound program reports
    lda a:$0010
    and #$3F
    bne main_loop
    wai                     ; every 64th pass waits for the next frame
    bra main_loop

; Boot-ROM transfer of sound_image to $0200, then a jump to $0200.
upload_sound:
    sep #$20
    rep #$10
    stz APU0                ; the sound unit's clock starts with the first port write
@wait_ready:
    lda APU0
    cmp #$AA
    bne @wait_ready
    lda APU1
    cmp #$BB
    bne @wait_ready
    ldx #$0200
    stx APU2                ; destination
    lda #$01
    sta APU1                ; a transfer follows
    lda #$CC
    sta APU0
@wait_cc:
    lda APU0
    cmp #$CC
    bne @wait_cc
    ldx #$0000
@next_byte:
    lda f:sound_image,x
    sta APU1
    txa
    sta APU0
@wait_echo:
    cmp APU0
    bne @wait_echo
    inx
    cpx #sound_image_end - sound_image
    bne @next_byte
    ; start the program: entry address, "no transfer", a new counter value
    ldy #$0200
    sty APU2
    stz APU1
    txa
    clc
    adc #$02
    sta APU0
@wait_start:
    cmp APU0
    bne @wait_start
    rts

nmi:
    rep #$30
    pha
    inc a:$0020             ; frame count
    sep #$20
    lda $4210               ; acknowledge
    rep #$30
    pla
    rti

irq:
    rti

.segment "RODATA"
; SPC700 program at $0200 (hand-encoded), sample directory at $0300 and a
; looping one-block BRR square wave at $0400.
sound_image:
    .byte $8F, $6C, $F2, $8F, $20, $F3   ; DSP FLG = $20
    .byte $8F, $0C, $F2, $8F, $7F, $F3   ; MVOL L
    .byte $8F, $1C, $F2, $8F, $7F, $F3   ; MVOL R
    .byte $8F, $5D, $F2, $8F, $03, $F3   ; DIR = $0300
    .byte $8F, $00, $F2, $8F, $7F, $F3   ; V0 VOL L
    .byte $8F, $01, $F2, $8F, $60, $F3   ; V0 VOL R
    .byte $8F, $02, $F2, $8F, $00, $F3   ; V0 pitch low
    .byte $8F, $03, $F2, $8F, $10, $F3   ; V0 pitch high
    .byte $8F, $04, $F2, $8F, $00, $F3   ; V0 source 0
    .byte $8F, $05, $F2, $8F, $00, $F3   ; V0 ADSR off
    .byte $8F, $07, $F2, $8F, $7F, $F3   ; V0 GAIN direct $7F
    .byte $8F, $4C, $F2, $8F, $01, $F3   ; KON voice 0
loop:
    .byte $AB, $10              ; inc $10
    .byte $E4, $10              ; mov a,$10
    .byte $C4, $F4              ; mov $F4,a   (port 0 to the CPU)
    .byte $28, $1F              ; and a,#$1F
    .byte $08, $08              ; or a,#$08
    .byte $8F, $03, $F2         ; mov $F2,#$03
    .byte $C4, $F3              ; mov $F3,a   (voice 0 pitch high follows the counter)
    .byte $2F, $EF              ; bra loop
    .res $0300 - $0200 - (* - sound_image), $00
    .byte $00, $04, $00, $04    ; source 0: start $0400, loop $0400
    .res $0400 - $0304, $00
    .byte $C3                   ; range 12, filter 0, loop, end
    .byte $77, $77, $77, $77, $99, $99, $99, $99
sound_image_end:

SNES_HEADER "VORNAK SAVES", $20, $02, $05, $03
SNES_VECTORS irq, irq, irq, nmi, reset, irq
