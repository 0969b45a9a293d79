; Demo cartridge (2 MiB LoROM). Sets up a three-layer mode 1 scene whose
; columns and rows differ, so every scroll write of the raster splits shows,
; uploads a short sound program, and walks a script of scenes that drives
; the split number at $7F:FF00 and the split routines' variables through all
; of their cases while the V-timer IRQ fires mid-picture.
.p816
.smart -
.include "snes_header.inc"
.include "raster_irq.inc"

; Work RAM of the demo itself ($0020-$002F; the split routines' variables
; live elsewhere).
frame        = $0020            ; 16-bit frame counter
scene_ptr    = $0022            ; 16-bit offset of the next scene record
scene_left   = $0024            ; frames left in the current scene
direct_calls = $0025            ; nonzero: main loop calls the splits itself
scene_index  = $0026            ; scene number, also sent to APU port 0
entry_count  = $0027
poke_ptr     = $0028            ; 24-bit pointer for scene variable writes
vtime_cur    = $002B            ; first V-IRQ line of the current scene
nmitimen_cur = $002C

.segment "RESET"
reset:
    sei
    clc
    xce                         ; native mode
    jmp main

.segment "CODE"
.a8
.i8
main:
    rep #$30
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb                         ; DB = $00
    lda #$80
    sta a:$2100                 ; forced blank while loading
    stz a:$4200
    stz a:$420C
    ldx #$0001
@clear_ppu:
    stz a:$2100,x
    inx
    cpx #$0034
    bne @clear_ppu
    stz a:$2100
    lda #$80
    sta a:$2100
    ; Clear work RAM below the stack page, and the two far variables.
    ldx #$0000
@clear_wram:
    stz a:$0000,x
    inx
    cpx #$1F00
    bne @clear_wram
    lda #$00
    sta f:$7E3977
    sta f:$7FFF00

    ; Graphics: palette, tiles and the three maps from bank $01.
    stz a:$2121
    lda #$00
    sta a:$4300
    lda #$22
    sta a:$4301
    ldx #.loword(palette)
    stx a:$4302
    lda #$01
    sta a:$4304
    ldx #palette_end - palette
    stx a:$4305
    lda #$01
    sta a:$420B

    lda #$80
    sta a:$2115                 ; word writes, increment after the high byte
    ldx #$1000
    ldy #.loword(tiles4)
    lda #(tiles4_end - tiles4) >> 8
    jsr vram_copy
    ldx #$2000
    ldy #.loword(tiles2)
    lda #1                      ; 256 bytes (one page; the data is smaller)
    jsr vram_copy
    ldx #$0000
    ldy #.loword(map1)
    lda #$08
    jsr vram_copy
    ldx #$0400
    ldy #.loword(map2)
    lda #$08
    jsr vram_copy
    ldx #$0800
    ldy #.loword(map3)
    lda #$08
    jsr vram_copy

    lda #$01
    sta a:$2105                 ; mode 1
    lda #$00
    sta a:$2107                 ; BG1 map at $0000
    lda #$04
    sta a:$2108                 ; BG2 map at $0400
    lda #$08
    sta a:$2109                 ; BG3 map at $0800
    lda #$11
    sta a:$210B                 ; BG1/BG2 tiles at $1000
    lda #$02
    sta a:$210C                 ; BG3 tiles at $2000
    lda #$07
    sta a:$212C                 ; BG1-BG3 on the main screen

    ; Values the split routines restore or combine.
    lda #$01
    sta a:$020E                 ; BGMODE restored by the scene-driven split
    lda #$07
    sta a:$020F                 ; TM restored by it
    lda #$03
    sta a:$0208                 ; TM source (AND $0F)
    lda #$04
    sta a:$0209                 ; TS source (OR $10)
    lda #$0F
    sta a:$0016                 ; INIDISP restored after the blanked band

    jsr spc_upload

    ldx #$0000
    stx a:scene_ptr
    lda #$FF
    sta a:scene_index
    jsr next_scene
    lda #$0F
    sta a:$2100
    cli
    sep #$30
    .i8
forever:
    wai
    lda a:direct_calls
    beq forever
    ; With the timer IRQ off the flag is clear: every split routine must
    ; return without touching the PPU.
    lda a:TIMEUP
    jsr $8388
    jsr $839F
    jsr $83A4
    jsr $83A9
    jsr $83AE
    bra forever

; DMA A pages (256 bytes each) from $01:Y to VRAM word address X.
.a8
.i16
vram_copy:
    stx a:$2116
    sty a:$4302
    stz a:$4305
    sta a:$4306
    lda #$01
    sta a:$4300                 ; two registers, write once
    lda #$18
    sta a:$4301                 ; $2118/$2119
    lda #$01
    sta a:$4304
    sta a:$420B
    rts

; Upload the sound program through the SPC700 boot ROM protocol. Gives up
; quietly when the boot ROM never answers.
.a8
.i16
spc_upload:
    ldx #$0000
@hello:
    lda a:$2140
    cmp #$AA
    bne @not_yet
    lda a:$2141
    cmp #$BB
    beq @ready
@not_yet:
    dex
    bne @hello
    rts
@ready:
    ldx #SPC_LOAD
    stx a:$2142
    lda #$01
    sta a:$2141                 ; a block follows
    lda #$CC
    sta a:$2140
@ack:
    cmp a:$2140
    bne @ack
    ldy #$0000
@byte:
    lda spc_image,y
    sta a:$2141
    tya                         ; low byte of the index
    sta a:$2140
@echo:
    cmp a:$2140
    bne @echo
    iny
    cpy #spc_image_end - spc_image
    bne @byte
    ldx #SPC_ENTRY
    stx a:$2142
    stz a:$2141                 ; no more blocks: start the program
    tya
    inc a
    inc a
    sta a:$2140
@start:
    cmp a:$2140
    bne @start
    rts

; NMI: top-of-frame registers, variable animation, scene script.
.a8
.i8
nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    phb
    phd
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb
    lda a:$4210                 ; acknowledge NMI
    lda #$0F
    sta a:$2100
    lda #$01
    sta a:$2105
    lda #$07
    sta a:$212C
    stz a:$212D
    stz a:$2123
    stz a:$2124
    stz a:$212F
    stz a:$2131
    stz a:$210D
    stz a:$210D
    stz a:$210E
    stz a:$210E
    stz a:$210F
    stz a:$210F
    stz a:$2110
    stz a:$2110
    stz a:$2111
    stz a:$2111
    stz a:$2112
    stz a:$2112
    lda a:vtime_cur
    sta a:$4209
    stz a:$420A

    rep #$20
    .a16
    inc a:frame
    lda a:frame
    asl a
    and #$01FF
    sta a:$0210                 ; 16-bit BG1HOFS source (halved by $55/$75)
    sep #$20
    .a8
    lda a:frame
    sta a:$0214
    stz a:$0215
    sta a:$0EFD
    stz a:$0EFE
    sta a:$1000
    sta a:$0357
    sta a:$0202
    stz a:$0203
    eor #$FF
    sta a:$0EEE
    stz a:$0EEF
    lda a:frame
    asl a
    sta z:$F3                   ; BG1HOFS low for the $BE split (direct page)
    stz a:$024F
    sta a:$1001
    asl a
    sta a:$1002
    stz a:$1003
    stz a:$1004
    stz a:$1005
    lda a:frame
    clc
    adc #$20
    sta a:$0359
    adc #$20
    sta a:$035B
    adc #$20
    sta a:$035D
    stz a:$0358
    stz a:$035A
    stz a:$035C
    stz a:$035E

    dec a:scene_left
    bne @done
    jsr next_scene
@done:
    rep #$30
    .a16
    .i16
    pld
    plb
    ply
    plx
    pla
    rti

; Start the next scene: apply its variable writes, reset the split step
; counter, tell the APU, program the first V-IRQ line and NMITIMEN.
.a8
.i16
next_scene:
    ldx a:scene_ptr
    lda a:scenes,x
    bne @have
    ldx #$0000
    lda a:scenes,x
@have:
    sta a:scene_left
    lda a:scenes+1,x
    sta a:nmitimen_cur
    lda a:scenes+2,x
    sta a:vtime_cur
    lda a:scenes+3,x
    sta a:direct_calls
    lda a:scenes+4,x
    sta a:entry_count
    inx
    inx
    inx
    inx
    inx
@poke:
    lda a:entry_count
    beq @poked
    lda a:scenes,x
    sta z:poke_ptr
    lda a:scenes+1,x
    sta z:poke_ptr+1
    lda a:scenes+2,x
    sta z:poke_ptr+2
    lda a:scenes+3,x
    sta [poke_ptr]
    inx
    inx
    inx
    inx
    dec a:entry_count
    bra @poke
@poked:
    stx a:scene_ptr
    stz a:$037C
    inc a:scene_index
    lda a:scene_index
    sta a:$2140                 ; the sound program keys a note on change
    lda a:vtime_cur
    sta a:$4209
    stz a:$420A
    stz a:$4207
    stz a:$4208
    lda a:nmitimen_cur
    sta a:$4200
    rts

unused_vector:
    rti

.segment "RODATA"
spc_image:
.include "spc_program.inc"
spc_image_end:

; Scene script: frames, NMITIMEN, first V-IRQ line, direct-call flag,
; number of variable writes, then (24-bit address, byte) per write.
; A record with 0 frames ends the script, which then starts over.
.macro SCENE frames, nmitimen, vtime, direct, count
    .byte frames, nmitimen, vtime, direct, count
.endmacro
.macro POKE addr, value
    .faraddr addr
    .byte value
.endmacro

IRQ_ON  = $A1                   ; NMI, V-timer IRQ, automatic joypad read
IRQ_OFF = $81
SPLIT   = $7FFF00

scenes:
    SCENE 30, IRQ_ON, $60, 0, 1     ; BG1 split
    POKE SPLIT, 0
    SCENE 30, IRQ_ON, $60, 0, 3     ; bank $03: BG2 split
    POKE SPLIT, 2
    POKE $000EDE, 1
    POKE $000ED1, 1
    SCENE 30, IRQ_ON, $60, 0, 2     ; bank $03: BG3 split
    POKE $000EDE, 1
    POKE $000ED1, 0
    SCENE 30, IRQ_ON, $60, 0, 1     ; bank $03: split disabled
    POKE $000EDE, 0
    SCENE 30, IRQ_ON, $70, 0, 3     ; bank $0D: BG2 split
    POKE SPLIT, 4
    POKE $000EDE, 1
    POKE $000ED1, 1
    SCENE 30, IRQ_ON, $70, 0, 1     ; bank $0D: BG3 split
    POKE $000ED1, 0
    SCENE 30, IRQ_ON, $70, 0, 1     ; bank $0D: split disabled
    POKE $000EDE, 0
    SCENE 30, IRQ_ON, $80, 0, 2     ; bank $11: BG1 split ($BE)
    POKE SPLIT, 6
    POKE $00024B, $BE
    SCENE 30, IRQ_ON, $80, 0, 1     ; bank $11: BG2 split (other value)
    POKE $00024B, $40
    SCENE 30, IRQ_ON, $80, 0, 1     ; bank $11: off
    POKE $00024B, 0
    SCENE 30, IRQ_ON, $80, 0, 1     ; bank $11: one BG2 split, then IRQ off
    POKE $00024B, $FF
    SCENE 30, IRQ_ON, $40, 0, 2     ; bank $20: $80 returns at once
    POKE SPLIT, 8
    POKE $000101, $80
    SCENE 30, IRQ_ON, $40, 0, 1     ; bank $20: $20 returns at once
    POKE $000101, $20
    SCENE 30, IRQ_ON, $40, 0, 3     ; bank $20: $40 with the TM/TS write
    POKE $000101, $40
    POKE $000727, 7
    POKE $7E3977, 0
    SCENE 30, IRQ_ON, $40, 0, 1     ; bank $20: $40, [$0727] != 7
    POKE $000727, 0
    SCENE 30, IRQ_ON, $40, 0, 2     ; bank $20: $40, [$7E:3977] != 0
    POKE $000727, 7
    POKE $7E3977, 1
    SCENE 30, IRQ_ON, $38, 0, 1     ; bank $20: $60, three table lines
    POKE $000101, $60
    SCENE 30, IRQ_ON, $40, 0, 1     ; bank $20: $A0
    POKE $000101, $A0
    SCENE 30, IRQ_ON, $40, 0, 1     ; bank $20: $55 (halved scroll)
    POKE $000101, $55
    SCENE 30, IRQ_ON, $40, 0, 1     ; bank $20: $75
    POKE $000101, $75
    SCENE 30, IRQ_ON, $30, 0, 1     ; bank $20: $95, four BG3 bands
    POKE $000101, $95
    SCENE 30, IRQ_ON, $50, 0, 2     ; bank $20: other value, waiting first
    POKE $000101, $33
    POKE $000425, 1
    SCENE 30, IRQ_ON, $50, 0, 1     ; bank $20: other value, no first wait
    POKE $000425, 0
    SCENE 30, IRQ_OFF, $60, 1, 0    ; timer off: main loop calls every split
    .byte 0

SNES_HEADER "VORNAK DEMO", $20, $00, $0B, $00
SNES_VECTORS unused_vector, unused_vector, unused_vector, nmi, reset, irq_handler

; ---------------------------------------------------------------------------
; Bank $01: graphics
; ---------------------------------------------------------------------------
.segment "GFX01"
palette:
.repeat 128, i
    .word ((i * 7 + 3) & 31) | (((i * 13 + 5) & 31) << 5) | (((i * 3 + 9) & 31) << 10)
.endrepeat
palette_end:

; 4bpp tiles: tile 0 transparent, tile t (1-8) colour t with a one-pixel
; transparent grid on the right and bottom edge.
tiles4:
.repeat 32, i
    .byte 0
.endrepeat
.repeat 8, t
  .repeat 8, r
    .byte (((t + 1) >> 0) & 1) * (r < 7) * $FE, (((t + 1) >> 1) & 1) * (r < 7) * $FE
  .endrepeat
  .repeat 8, r
    .byte (((t + 1) >> 2) & 1) * (r < 7) * $FE, (((t + 1) >> 3) & 1) * (r < 7) * $FE
  .endrepeat
.endrepeat
.repeat 256 - 9 * 32 + 256, i  ; pad to whole pages
    .byte 0
.endrepeat
tiles4_end:

; 2bpp tiles for BG3: tile 0 transparent, tiles 1-3 colours 1-3.
tiles2:
.repeat 16, i
    .byte 0
.endrepeat
.repeat 3, t
  .repeat 8, r
    .byte (((t + 1) >> 0) & 1) * (r < 7) * $FE, (((t + 1) >> 1) & 1) * (r < 7) * $FE
  .endrepeat
.endrepeat
tiles2_end:

; BG1: a bar every fourth column, colour changing down the column.
map1:
.repeat 32, row
  .repeat 32, col
    .word ((col & 3) = 0) * (1 + (((col >> 2) + row) & 7)) | (((row >> 2) & 7) << 10)
  .endrepeat
.endrepeat
; BG2: bars in the columns between, one colour per row.
map2:
.repeat 32, row
  .repeat 32, col
    .word ((col & 3) = 2) * (1 + (row & 7)) | (((col >> 2) & 7) << 10)
  .endrepeat
.endrepeat
; BG3: fills the background, changing every column and every other row.
map3:
.repeat 32, row
  .repeat 32, col
    .word (1 + ((col + (row >> 1)) .mod 3)) | (((row >> 2) & 7) << 10)
  .endrepeat
.endrepeat
