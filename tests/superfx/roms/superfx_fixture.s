; Super FX fixture cartridge (map mode $20, chipset $13, 32 KiB of GSU RAM).
;
; The main CPU copies a job starter into work RAM and calls it there: with
; RON and RAN set the CPU cannot see the cartridge, so it waits for GO to
; clear from work RAM. The GSU draws a 4 bpp picture at $70:0000 (height
; 128, column-major tiles): rows 0-63 in four bands of 64 columns with the
; colours 1, 2, 3, 4; rows 64-127 stay colour 0. It then leaves ALU results
; in its RAM and counts its jobs there. The main CPU copies the results to
; work RAM, DMAs the bit-planes to VRAM (BG1, mode 1) and starts the next
; job, forever.
;
;
; Built with GDMA_WITH_HDMA defined (superfx_gdma_hdma.s), the start-up of
; the public plotting demos: HDMA channel 1 writes a brightness table to
; INIDISP every line, and each bit-plane DMA is armed on channels 0 and 1
; ($420B = $03) with channel 1's count left at 0 (64 KiB). HDMA owns
; channel 1 from its frame's set-up on, so its general DMA stops before
; moving a byte and the table start stays where it was.
;
; Work RAM ($7E:xxxx):
;   $0100/$0101  1234 + 567 (ADD)
;   $0102/$0103  12 x 12 (UMULT)
;   $0104/$0105  jobs the GSU counted
.p816
.smart +
.include "snes_header.inc"

; ---------------------------------------------------------------- GSU code
.macro g_ibt r, v
    .byte $A0 | (r), <(v)
.endmacro
.macro g_iwt r, v
    .byte $F0 | (r), <(v), >(v)
.endmacro
.macro g_lm r, addr
    .byte $3D, $F0 | (r), <(addr), >(addr)
.endmacro
.macro g_sm addr, r
    .byte $3E, $F0 | (r), <(addr), >(addr)
.endmacro
.macro g_from r
    .byte $B0 | (r)
.endmacro
.macro g_to r
    .byte $10 | (r)
.endmacro
.macro g_inc r
    .byte $D0 | (r)
.endmacro
; The displacement counts from the byte after it; `*` is already at it.
.macro g_bne target
    .byte $08, <((target) - (* + 1))
.endmacro
G_STOP  = $00
G_NOP   = $01
G_CACHE = $02
G_LOOP  = $3C
G_PLOT  = $4C
G_COLOR = $4E

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$1FFF
    txs
    stz $4200
    ; The job starter runs from work RAM $00:0200.
    ldx #0
@copy:
    lda f:run_job_rom,x
    sta a:$0200,x
    inx
    cpx #(run_job_end - run_job_rom)
    bne @copy
    ; GSU: fast clock, STOP interrupt masked, screen at $70:0000, program bank 0.
    lda #$01
    sta $3039
    lda #$A0
    sta $3037
    stz $3038
    stz $3034
    ; PPU: mode 1, BG1 map at word $7C00, tiles at word 0.
    lda #$80
    sta $2100
    lda #$01
    sta $2105
    lda #$7C
    sta $2107
    stz $210B
    lda #$01
    sta $212C
    stz $2121
    ldx #0
@pal:
    lda palette,x
    sta $2122
    inx
    cpx #10
    bne @pal
    ; Map entry (column c, row r) = c * 16 + r for r < 16, else the blank tile 512.
    lda #$80
    sta $2115
    rep #$20
    lda #$7C00
    sta $2116
    ldy #0
@row:
    ldx #0
@col:
    cpy #16
    bcs @blank
    txa
    asl
    asl
    asl
    asl
    sta $10
    tya
    clc
    adc $10
    bra @put
@blank:
    lda #512
@put:
    sta $2118
    inx
    cpx #32
    bne @col
    iny
    cpy #32
    bne @row
    sep #$20
.ifdef GDMA_WITH_HDMA
    stz $4310           ; mode 0, A to B, direct
    stz $4311           ; to INIDISP
    ldx #brightness
    stx $4312
    lda #^brightness
    sta $4314
    stz $4315
    stz $4316           ; count 0: 64 KiB for a general DMA
    lda #$02
    sta $420C
.endif
    lda #$0F
    sta $2100
main_loop:
    jsl $000200
    ldx #0
@res:
    lda f:$707000,x
    sta a:$0100,x
    inx
    cpx #6
    bne @res
    ; 16 KiB of bit-planes to VRAM word 0.
    rep #$20
    stz $2116
    lda #$0000
    sta $4302
    lda #$4000
    sta $4305
    sep #$20
    lda #$80
    sta $2115
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    lda #$70
    sta $4304
.ifdef GDMA_WITH_HDMA
    lda #$03            ; channels 0 and 1
.else
    lda #$01
.endif
    sta $420B
    bra main_loop

; Copied to $00:0200: start the job with RON and RAN set, wait for GO to
; clear, hand ROM and RAM back to the CPU.
run_job_rom:
    lda #$19            ; 4 bpp, RAN, RON, height 128
    sta $303A
    lda #<gsu_main
    sta $301E
    lda #>gsu_main
    sta $301F
@wait:
    lda $3030
    and #$20
    bne @wait
    stz $303A
    rtl
run_job_end:

nmi:
irq:
    rti

palette:
    .word $0000, $001F, $03E0, $7C00, $7FFF

.ifdef GDMA_WITH_HDMA
; 14 entries of 16 lines, brightness 15 down to 2, then the end.
brightness:
    .repeat 14, k
    .byte 16, 15 - k
    .endrepeat
    .byte 0
.endif

; Rows 0-63, four bands of 64 pixels in colours 1-4; then the ALU results.
gsu_main:
    .byte G_CACHE
    g_ibt 2, 0
rowloop:
    g_ibt 1, 0
    g_ibt 0, 1
band:
    .byte G_COLOR
    g_iwt 12, 64
    g_iwt 13, plotloop
plotloop:
    .byte G_PLOT
    .byte G_LOOP
    .byte G_NOP
    g_inc 0
    g_from 0
    g_to 5
    .byte $3E, $65      ; SUB #5
    g_bne band
    .byte G_NOP
    g_inc 2
    g_ibt 6, 64
    g_from 2
    g_to 5
    .byte $66           ; SUB R6
    g_bne rowloop
    .byte G_NOP
    g_iwt 3, 1234
    g_iwt 4, 567
    g_from 3
    g_to 7
    .byte $54           ; ADD R4
    g_sm $7000, 7
    g_ibt 8, 12
    g_from 8
    g_to 9
    .byte $3D, $88      ; UMULT R8
    g_sm $7002, 9
    g_lm 7, $7004
    g_inc 7
    g_sm $7004, 7
    .byte G_STOP
    .byte G_NOP

.ifdef GDMA_WITH_HDMA
SNES_HEADER "VORNAK SUPERFX GDMA", $20, $13, $05, $05
.else
SNES_HEADER "VORNAK SUPERFX", $20, $13, $05, $05
.endif
SNES_VECTORS irq, irq, irq, nmi, reset, irq
