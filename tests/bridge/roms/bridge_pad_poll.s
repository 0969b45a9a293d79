; The polling loops on a plain LoROM cartridge, where bank $C0 is ROM.
.include "bridge_pad_poll.inc"

SNES_HEADER "VORNAK BRIDGE POLL", $20, $00, $05, $00
SNES_VECTORS reset, reset, reset, reset, reset, reset
