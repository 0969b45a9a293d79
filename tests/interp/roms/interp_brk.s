; BRK, COP and WDM. The processor runs with the BRK hook off, so BRK is
; executed in full: native BRK and COP through $FFE6/$FFE4 (four bytes
; pushed), in emulation mode through $FFFE/$FFF4 (three bytes pushed).
.p816
.smart +
.include "snes_header.inc"
.include "interp_check.inc"

brk_count  = $7E0020
brk_p      = $7E0022    ; P inside the handler
brk_pushed = $7E0024    ; P pushed by BRK
brk_pc     = $7E0026
brk_pb     = $7E0028
cop_count  = $7E0030
cop_p      = $7E0032
cop_s      = $7E0034
main_s     = $7E0036
ebrk_s     = $7E0040
ebrk_p     = $7E0042
ebrk_pc    = $7E0044
ebrk_in_p  = $7E0046

.segment "CODE"
reset:
    clc
    xce
    rep #$30
    ldx #$01FF
    txs
    lda #$0000
    sta f:brk_count
    sta f:cop_count

    ; 0-4: native BRK: handler runs with I set and D clear, RTI returns
    ; behind the signature byte and restores D
    sed
    brk
    .byte $12
after_brk1:
    php
    pla
    cld
    and #$0008
    cmp #$0008
    CHECK 0
    lda f:brk_count
    cmp #$0001
    CHECK 1
    lda f:brk_p
    and #$000C
    cmp #$0004
    CHECK 2
    lda f:brk_pushed
    and #$0008
    cmp #$0008
    CHECK 3
    lda f:brk_pc
    cmp #.loword(after_brk1)
    CHECK 4

    ; 5: BRK from bank $7E pushes PB and RTI returns there (routine: BRK, $00, RTL)
    sep #$20
    lda #$00
    sta f:$7E2000
    sta f:$7E2001
    lda #$6B
    sta f:$7E2002
    rep #$20
    jsl $7E2000
    lda f:brk_pb
    and #$00FF
    cmp #$007E
    CHECK 5
    lda f:brk_count
    cmp #$0002
    CHECK 6

    ; 7: native COP: pushes four bytes, bit 4 of P = X flag (0 here)
    tsc
    sta f:main_s
    cop $34
    lda f:cop_count
    cmp #$0001
    CHECK 7
    lda f:cop_p
    and #$0010
    CHECK 8             ; bit 4 clear
    lda f:main_s
    sec
    sbc f:cop_s
    cmp #$0005          ; four pushed by COP, one by the handler's PHP
    CHECK 9

    ; 10: WDM skips its operand byte
    lda #$0005
    .byte $42, $1A      ; WDM with INC A as the (ignored) operand
    cmp #$0005
    CHECK 10

    ; 11-15: emulation-mode BRK pushes PC and P (bit 4 set) only
    sep #$30
    sec
    xce
    .a8
    .i8
    tsx
    txa
    sta f:main_s
    sed
    cli
    brk
    .byte $00
after_ebrk:
    ; the handler comes back here by JMP with the three bytes pulled
ebrk_done:
    cld
    lda f:main_s
    sec
    sbc f:ebrk_s
    cmp #$03
    CHECK 11
    lda f:ebrk_p
    and #$10
    cmp #$10
    CHECK 12
    lda f:ebrk_pc
    cmp #<after_ebrk
    CHECK 13
    lda f:ebrk_pc + 1
    cmp #>after_ebrk
    CHECK 14
    lda f:ebrk_in_p
    and #$0C            ; I set, D clear in the handler
    cmp #$04
    CHECK 15

    ; 16: emulation-mode COP pushes PC and P and RTI (three bytes) returns
    tsc
    sta f:main_s
    cop $00
    tsc
    cmp f:main_s
    CHECK 16
    lda f:main_s
    sec
    sbc f:cop_s
    cmp #$04            ; three pushed by COP, one by the handler's PHP
    CHECK 17
    lda f:cop_count
    cmp #$02
    CHECK 18

    clc
    xce
    FINISH 19

; Native BRK handler (entered with 16-bit registers).
brk_native:
    .a16
    .i16
    php
    sep #$20
    .a8
    lda 1,s
    sta f:brk_p
    lda 2,s
    sta f:brk_pushed
    lda 5,s
    sta f:brk_pb
    rep #$20
    .a16
    lda 3,s
    sta f:brk_pc
    lda f:brk_count
    inc a
    sta f:brk_count
    plp
    rti

; COP handler for both modes.
cop_handler:
    php
    sep #$20
    .a8
    lda 2,s
    sta f:cop_p
    tsc
    sta f:cop_s
    xba
    sta f:cop_s + 1
    lda f:cop_count
    inc a
    sta f:cop_count
    plp
    rti

; Emulation BRK handler: records and continues at ebrk_done.
brk_emu:
    .a8
    .i8
    php
    pla
    sta f:ebrk_in_p
    tsx
    txa
    sta f:ebrk_s
    pla                 ; P
    sta f:ebrk_p
    pla                 ; PC low
    sta f:ebrk_pc
    pla                 ; PC high
    sta f:ebrk_pc + 1
    jmp ebrk_done

nmi:
    rti

SNES_HEADER "INTERP BRK", $20, $00, $05, $00
SNES_VECTORS cop_handler, brk_native, nmi, nmi, reset, brk_emu
