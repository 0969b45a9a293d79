// The CX4's I/O registers at $7F40-$7FEF (as the main CPU and the core's own
// bus see them): DMA set-up, the program cache, wait states, interrupt and
// suspend control, the status byte, the vector bytes and a window onto the
// sixteen general registers.
#include "snes/cx4.h"

namespace {

uint8_t byte_of(uint32_t v, int k) { return (uint8_t)(v >> (8 * k)); }
void set_byte(uint32_t *v, int k, uint8_t b) { *v = (*v & ~(0xFFu << (8 * k))) | ((uint32_t)b << (8 * k)); }

uint8_t status_byte(const Cx4 *c) {
  uint8_t s = (uint8_t)(c->suspend_enable | (c->i << 1));
  if (c->cache_enable || c->dma_enable || c->bus_enable) s |= 0xC0;
  else if (!c->halt) s |= 0x40;
  return s;
}

// Starts the program at the cache PB and the written PC.
void start_program(Cx4 *c, uint8_t pc) {
  c->halt = 0;
  c->pc = pc;
  c->pb = c->cache_pb;
  Cx4RunRingEntry &e = c->run_ring[c->run_ring_count & 0xFFF];
  e = Cx4RunRingEntry{c->run_ring_count, c->pb, c->pc, c->cache_base};
  c->run_ring_count++;
}

bool general_register_window(uint16_t a) { return (a >= 0x7F80 && a <= 0x7FAF) || (a >= 0x7FC0 && a <= 0x7FEF); }

}  // namespace

uint8_t cx4_io_read(Cx4 *c, uint16_t a) {
  if (general_register_window(a)) {
    const uint32_t k = a & 0x3F;
    return byte_of(c->r[k / 3], (int)(k % 3));
  }
  if (a >= 0x7F60 && a <= 0x7F7F) return c->vectors[a & 0x1F];
  switch (a) {
    case 0x7F40: case 0x7F41: case 0x7F42: return byte_of(c->dma_source, a - 0x7F40);
    case 0x7F43: return (uint8_t)c->dma_length;
    case 0x7F44: return (uint8_t)(c->dma_length >> 8);
    case 0x7F45: case 0x7F46: case 0x7F47: return byte_of(c->dma_target, a - 0x7F45);
    case 0x7F48: return c->cache_page;
    case 0x7F49: case 0x7F4A: case 0x7F4B: return byte_of(c->cache_base, a - 0x7F49);
    case 0x7F4C: return (uint8_t)(c->page_lock[0] | (c->page_lock[1] << 1));
    case 0x7F4D: return (uint8_t)c->cache_pb;
    case 0x7F4E: return (uint8_t)(c->cache_pb >> 8);
    case 0x7F4F: return c->cache_pc;
    case 0x7F50: return (uint8_t)((c->rom_waits << 4) | c->ram_waits);
    case 0x7F51: return c->irq_disable;
    case 0x7F52: return c->rom_enable;
    case 0x7F58: case 0x7F5A: return 0;
    default: break;
  }
  if (a >= 0x7F53 && a <= 0x7F5F) return status_byte(c);
  return 0;
}

void cx4_io_write(Cx4 *c, uint16_t a, uint8_t v) {
  if (general_register_window(a)) {
    const uint32_t k = a & 0x3F;
    set_byte(&c->r[k / 3], (int)(k % 3), v);
    return;
  }
  if (a >= 0x7F60 && a <= 0x7F7F) {
    c->vectors[a & 0x1F] = v;
    return;
  }
  if (a >= 0x7F55 && a <= 0x7F5C) {
    c->suspend_enable = 1;
    c->suspend_duration = (uint8_t)((a - 0x7F55) * 32);
    return;
  }
  switch (a) {
    case 0x7F40: case 0x7F41: case 0x7F42: set_byte(&c->dma_source, a - 0x7F40, v); break;
    case 0x7F43: c->dma_length = (uint16_t)((c->dma_length & 0xFF00) | v); break;
    case 0x7F44: c->dma_length = (uint16_t)((c->dma_length & 0x00FF) | (v << 8)); break;
    case 0x7F45: case 0x7F46: set_byte(&c->dma_target, a - 0x7F45, v); break;
    case 0x7F47:
      set_byte(&c->dma_target, 2, v);
      if (c->halt) c->dma_enable = 1;
      break;
    case 0x7F48:
      c->cache_page = v & 1;
      if (c->halt) c->cache_enable = 1;
      break;
    case 0x7F49: case 0x7F4A: case 0x7F4B: set_byte(&c->cache_base, a - 0x7F49, v); break;
    case 0x7F4C:
      c->page_lock[0] = v & 1;
      c->page_lock[1] = (v >> 1) & 1;
      break;
    case 0x7F4D: c->cache_pb = (uint16_t)((c->cache_pb & 0x7F00) | v); break;
    case 0x7F4E: c->cache_pb = (uint16_t)(((v << 8) | (c->cache_pb & 0xFF)) & 0x7FFF); break;
    case 0x7F4F:
      c->cache_pc = v;
      if (c->halt) start_program(c, v);
      break;
    case 0x7F50:
      c->ram_waits = v & 7;
      c->rom_waits = (v >> 4) & 7;
      break;
    case 0x7F51:
      c->irq_disable = v & 1;
      if (c->irq_disable) {
        c->i = 0;
        c->irq_line = 0;
      }
      break;
    case 0x7F52: c->rom_enable = v & 1; break;
    case 0x7F53:
      // Leaves the lock; the transfer that locked is abandoned with it, or
      // the next slice would start the same transfer and lock again.
      c->lock = 0;
      c->dma_enable = 0;
      c->halt = 1;
      break;
    case 0x7F5D: c->suspend_enable = 0; break;
    case 0x7F5E: c->i = 0; break;
    default: break;
  }
}
