; Guest routines for the interpreter bridge tests, each at a fixed address
; in bank $00 so that the tests can enter them directly. The tests put the
; CPU in native mode with 8-bit registers before entering.
.p816
.smart +
.include "snes_header.inc"

.segment "CODE"
.org $8000
quiet:                      ; $8000: reads only ROM, writes nothing
    lda f:$008400
    bra quiet

.res $8020 - *, $EA
poll:                       ; $8020: polls HVBJOY forever
    lda a:$4212
    bra poll

.res $8040 - *, $EA
straight:                   ; $8040: timed sequence, stops at $8049
    lda #$12                ; 2 cycles, 2 accesses
    sta a:$0300             ; 4 cycles, 4 accesses
    nop                     ; 2 cycles, 1 access
    lda a:$4016             ; 4 cycles, 4 accesses ($4016 is a slow region)
straight_end:               ; $8049
    rts

.res $8060 - *, $EA
main_jsl:                   ; $8060
    lda #$05
    sta a:$0310
    ldx #$07
    jsl sub_add
    lda a:$0312
    sta a:$0314
    rts

.res $8100 - *, $EA
sub_add:                    ; $8100: the subroutine that also exists translated
    rep #$20
    lda #$1234
    sta a:$0320
    sep #$20
    inc a:$0310
    ldy #$09
    rtl

.res $8140 - *, $EA
main_wait:                  ; $8140
    jsl wait_loop
    rts

.res $8200 - *, $EA
wait_loop:                  ; $8200: waits for a byte nobody writes
    lda a:$0400
    beq wait_loop
    rtl

.res $8240 - *, $EA
sub_rts:                    ; $8240
    lda #$42
    sta a:$0330
    rts

.res $8260 - *, $EA
sub_rtl:                    ; $8260
    lda #$43
    sta a:$0331
    rtl

.res $8280 - *, $EA
spin:                       ; $8280
    bra spin

.res $82A0 - *, $EA
sub_drop:                   ; $82A0: drops its return address, returns one frame up
    pla
    pla
    rts

.res $82C0 - *, $EA
handler:                    ; $82C0
    lda #$44
    sta a:$0332
    rti

.res $82E0 - *, $EA
wai_main:                   ; $82E0
    lda #$01
    wai
    lda #$02                ; $82E3
    sta a:$0333
    rts

.res $8300 - *, $EA
p_handler:                  ; $8300: keeps the P byte the interrupt pushed
    lda 1,s
    sta a:$0334
    rti

.res $8320 - *, $EA
drop_site:                  ; $8320: calls the translated callee at $8380
    jsl drop_callee
    lda #$55                ; $8324: reached when the run goes on after the call
    sta a:$0340
    stp

.res $8340 - *, $EA
busy_loop:                  ; $8340: writes work RAM forever
    inc a:$0350
    bra busy_loop

.res $8360 - *, $EA
window_loop:                ; $8360: stores into the store-window range forever
    inc a:$1E72
    bra window_loop         ; $8363

.res $8380 - *, $EA
drop_callee:                ; $8380: translated in the tests (it drops a level)
    rtl

.res $8400 - *, $EA
    .byte $5A

reset:                      ; $8401: a ROM-only idle loop
    bra reset

.res $FC40 - *, $EA
diag:                       ; $FC40, run as $C2:FC40 (bank $C2 mirrors bank $00)
    sec
    xce                     ; $FC41: to emulation mode
    clc
    xce                     ; $FC43: back to native mode
    .byte $02, $11          ; $FC44: COP $11, through the handler and back
    jsl $000400             ; $FC46: the test puts an RTL at $0400
    rts

SNES_HEADER "VORNAK BRIDGE CORE", $20, $00, $05, $00
SNES_VECTORS handler, handler, handler, handler, reset, handler
