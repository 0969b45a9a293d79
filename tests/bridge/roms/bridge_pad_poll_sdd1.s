; The polling loops on an S-DD1 cartridge, whose banks $C0-$FF the chip maps.
.include "bridge_pad_poll.inc"

SNES_HEADER "VORNAK POLL SDD1", $32, $43, $05, $00
SNES_VECTORS reset, reset, reset, reset, reset, reset
