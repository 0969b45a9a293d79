; Interrupts and WAI, driven through the test bus's mailboxes: NMI ignores
; I, IRQ waits for I clear, WAI ends on an IRQ even with I set (without
; entering the handler), NMI comes before IRQ, and an emulation-mode
; interrupt pushes only PC and P (three bytes), which RTI pulls back.
.p816
.smart +
.include "snes_header.inc"
.include "interp_check.inc"

nmi_count = $7E0050     ; byte counters, high bytes stay 0
irq_count = $7E0052
nmi_p     = $7E0054
irq_s     = $7E0056
main_s    = $7E0058
nmi_s     = $7E005C
log_index = $7E005A
log       = $7E0060

.segment "CODE"
reset:
    clc
    xce
    rep #$30
    ldx #$01FF
    txs
    lda #$0000
    sta f:nmi_count
    sta f:irq_count
    sta f:log_index
    sta f:log
    cli

    ; 0: an NMI request is taken after the instruction that raised it
    sep #$20
    sta f:MAIL_NMI
    rep #$20
    lda f:nmi_count
    cmp #$0001
    CHECK 0

    ; 1: IRQ with I clear is taken (the handler lowers the line)
    sep #$20
    lda #$01
    sta f:MAIL_IRQ
    rep #$20
    lda f:irq_count
    cmp #$0001
    CHECK 1

    ; 2: IRQ with I set stays pending, CLI lets it in
    sei
    sep #$20
    lda #$01
    sta f:MAIL_IRQ
    rep #$20
    nop
    nop
    lda f:irq_count
    cmp #$0001
    CHECK 2
    cli
    nop
    lda f:irq_count
    cmp #$0002
    CHECK 3

    ; 4: NMI is taken with I set
    sei
    sep #$20
    sta f:MAIL_NMI
    rep #$20
    lda f:nmi_count
    cmp #$0002
    CHECK 4

    ; 5: WAI with I set ends when the IRQ line rises; no handler runs
    sep #$20
    sta f:MAIL_IRQ_WAIT
    rep #$20
    wai
    lda f:irq_count
    cmp #$0002
    CHECK 5
    sep #$20
    lda #$00
    sta f:MAIL_IRQ      ; lower the line again
    rep #$20
    cli

    ; 6: WAI ended by an NMI: the handler runs and returns behind WAI
    sep #$20
    sta f:MAIL_NMI_WAIT
    rep #$20
    wai
    lda f:nmi_count
    cmp #$0003
    CHECK 6

    ; 7: WAI ended by an IRQ with I clear
    sep #$20
    sta f:MAIL_IRQ_WAIT
    rep #$20
    wai
    lda f:irq_count
    cmp #$0003
    CHECK 7

    ; 8: NMI and IRQ raised together: NMI first, then IRQ
    lda #$0000
    sta f:log_index
    sep #$20
    sta f:MAIL_BOTH
    rep #$20
    nop
    lda f:log
    cmp #('I' << 8) | 'N'
    CHECK 8

    ; 9: the handler runs with I set and D clear; RTI restores D
    sed
    sep #$20
    sta f:MAIL_NMI
    php
    pla
    cld
    and #$08
    cmp #$08
    CHECK 9
    lda f:nmi_p
    and #$0C
    cmp #$04
    CHECK 10
    rep #$20

    ; 11: an emulation-mode IRQ pushes PC and P; RTI pulls the three
    sep #$30
    sec
    xce
    .a8
    .i8
    tsc
    sta f:main_s
    lda #$01
    sta f:MAIL_IRQ
    tsc
    cmp f:main_s
    CHECK 11
    lda f:main_s
    sec
    sbc f:irq_s
    cmp #$04            ; three bytes of the entry plus the handler's PHP
    CHECK 12
    lda f:irq_count
    cmp #$05
    CHECK 13

    ; 14: an emulation-mode NMI also pushes three bytes and returns
    tsc
    sta f:main_s
    sta f:MAIL_NMI
    tsc
    cmp f:main_s
    CHECK 14
    lda f:main_s
    sec
    sbc f:nmi_s
    cmp #$04
    CHECK 15

    clc
    xce
    FINISH 16

; Both handlers work with any register widths: they switch to 8 bits and
; RTI restores the interrupted P.
nmi_handler:
    php
    sep #$30
    .a8
    .i8
    tsc
    sta f:nmi_s
    xba
    sta f:nmi_s + 1
    lda 1,s
    sta f:nmi_p
    lda f:nmi_count
    inc a
    sta f:nmi_count
    lda #'N'
    jsr log_letter
    plp
    rti

irq_handler:
    php
    sep #$30
    .a8
    .i8
    tsc
    sta f:irq_s
    xba
    sta f:irq_s + 1
    lda #$00
    sta f:MAIL_IRQ      ; lower the line
    lda f:irq_count
    inc a
    sta f:irq_count
    lda #'I'
    jsr log_letter
    plp
    rti

log_letter:
    pha
    lda f:log_index
    tax
    pla
    sta f:log, x
    inx
    txa
    sta f:log_index
    rts

SNES_HEADER "INTERP IRQ", $20, $00, $05, $00
SNES_VECTORS irq_handler, irq_handler, irq_handler, nmi_handler, reset, irq_handler
