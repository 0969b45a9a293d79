; LoROM: instructions whose accesses leave the short paths and come back to
; them within the instruction. The direct page is DMA channel 0's registers
; (D = $4300), whose reads and writes go out of line; the pointers kept
; there reach work RAM in bank $7E and the stack, which the short paths
; serve. A loop with DB = $7E, writing on every pass; each pass also
; jumps long into the FastROM mirror of its bank, whose fetches are faster,
; takes a COP there (its vector leads back to bank $00) and jumps long back.
.p816
.smart +
.include "snes_header.inc"
.include "snes_init.inc"

.segment "CODE"
reset:
    INIT_NATIVE
    rep #$20
    lda #$4000
    sta a:$4300         ; $4300-$4302: the pointer $7E:4000
    lda #$4300
    tcd
    sep #$20
    lda #1
    sta a:$420D         ; FastROM on for banks $80-$FF
    lda #$7E
    sta a:$4302
    pha
    plb                 ; DB = $7E
main:
    lda [$00]           ; pointer out of line, data from $7E:4000
    inc a
    sta [$00]           ; pointer out of line, the store to $7E:4000
    ldy #2
    lda ($00),y         ; pointer out of line, data from $7E:4002
    adc a:$4000
    sta a:$4002
    pei ($00)           ; pointer out of line, pushed on the stack
    plx
    inc a:$0010         ; $7E:0010: the passes
    jml fast + $800000  ; the program bank changes to $80
fast:
    inc a:$0011
    cop $00             ; the program bank changes to $00 (and back at RTI)
    jml main            ; and to $00

cop_handler:
    inc a:$0012
nmi:
irq:
    rti

SNES_HEADER "VORNAK MIXED ACCESS", $20, $00, $05, $00
SNES_VECTORS cop_handler, irq, irq, nmi, reset, irq
