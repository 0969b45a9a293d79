// The registry of program modules, and the check that ties a module's
// translated rows to the bytes of the loaded ROM: a row dispatches only
// where the cartridge holds the bytes its code was translated from.
#include "runtime/program_module.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/crc32.h"
#include "host/sha256.h"
#include "runtime/common_cpu_inf.h"
#include "snes/cart.h"
#include "snes/snes.h"

namespace {
const ProgramModule *s_modules[kProgramModuleMax];
uint32_t s_module_count;
const ProgramModule *s_active;

// The rows of a module that the last ROM check kept, when it left any out.
struct CheckedRows {
  const ProgramModule *module;
  std::vector<DispatchEntry> rows;
};
std::vector<CheckedRows> *s_checked;

CheckedRows *checked_of(const ProgramModule *module, bool claim) {
  if (!s_checked) {
    if (!claim) return nullptr;
    s_checked = new std::vector<CheckedRows>();
  }
  for (CheckedRows &c : *s_checked)
    if (c.module == module) return &c;
  if (!claim) return nullptr;
  s_checked->push_back({module, {}});
  return &s_checked->back();
}

// Drops the rows kept for a module, when the last check kept any.
void forget_checked(const ProgramModule *module) {
  if (CheckedRows *c = checked_of(module, false))
    s_checked->erase(s_checked->begin() + (c - s_checked->data()));
}

// The CRC-32 of a row's source ranges as the cartridge maps them; false
// when a byte is not ROM.
bool source_crc(Cart *cart, const DispatchSource &src, uint32_t *out) {
  if (!src.ranges && src.range_count) return false;
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t r = 0; r < src.range_count; r++) {
    const SourceRange &range = src.ranges[r];
    if (range.length > 0x10000) return false;
    const uint8_t bank = (uint8_t)(range.pc >> 16);
    for (uint32_t k = 0; k < range.length; k++) {
      const uint8_t *p = cart_getRomPtr(cart, bank, (uint16_t)(range.pc + k));
      if (!p) return false;
      crc = crc32_update(crc, p, 1);
    }
  }
  *out = crc ^ 0xFFFFFFFFu;
  return true;
}

bool row_matches(Cart *cart, const ProgramModule *module, uint32_t row) {
  if (row >= module->source_count) return false;
  const DispatchSource &src = module->sources[row];
  if (src.pc != module->dispatch[row].pc) return false;
  uint32_t crc = 0;
  return source_crc(cart, src, &crc) && crc == src.crc32;
}

// Installs the tables the module dispatches through: its checked rows when
// the check left some out, else its own.
void install_tables(const ProgramModule *module) {
  const CheckedRows *c = checked_of(module, false);
  const DispatchEntry *rows = c ? c->rows.data() : module->dispatch;
  const uint32_t count = c ? (uint32_t)c->rows.size() : module->dispatch_count;
  static const DispatchEntry kNoRows[1] = {};
  if (!rows) rows = kNoRows;
  if (module == s_active) cpu_select_program(rows, count, module->ram_guards, module->ram_guard_count);
  if (module->dispatch == g_dispatch_table) cpu_restrict_linked_program(c ? rows : nullptr, count);
}
}  // namespace

extern "C" {

int snes_program_module_register(const ProgramModule *module) {
  if (!module || !module->id || !module->id[0]) {
    fprintf(stderr, "[program-module] refusing a module with no id\n");
    return 0;
  }
  if (snes_program_module_find(module->id)) {
    fprintf(stderr,
            "[program-module] duplicate module id '%s' -- two generated trees claim the same "
            "identity; the second is ignored\n",
            module->id);
    return 0;
  }
  if (s_module_count >= kProgramModuleMax) {
    fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", kProgramModuleMax,
            module->id);
    return 0;
  }
  s_modules[s_module_count++] = module;
  return 1;
}

void snes_program_module_unregister(const ProgramModule *module) {
  for (uint32_t i = 0; i < s_module_count; i++) {
    if (s_modules[i] != module) continue;
    for (uint32_t k = i + 1; k < s_module_count; k++) s_modules[k - 1] = s_modules[k];
    s_module_count--;
    forget_checked(module);
    if (s_active == module) snes_program_module_select(nullptr);
    return;
  }
}

uint32_t snes_program_module_count(void) { return s_module_count; }

const ProgramModule *snes_program_module_at(uint32_t index) {
  return index < s_module_count ? s_modules[index] : nullptr;
}

const ProgramModule *snes_program_module_find(const char *id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_module_count; i++)
    if (strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *data, size_t size) {
  if (!module || !data || !size) return 0;
  if (module->rom_size != 0 && module->rom_size != size) return 0;
  uint8_t digest[32];
  sha256_compute(data, size, digest);
  return memcmp(digest, module->rom_sha256, 32) == 0;
}

void snes_program_module_select(const ProgramModule *module) {
  s_active = module;
  if (module)
    install_tables(module);
  else
    cpu_select_program(nullptr, 0, nullptr, 0);
}

const ProgramModule *snes_program_module_active(void) { return s_active; }

uint32_t snes_program_module_check_rom(const ProgramModule *module) {
  if (!module || !module->sources || !module->dispatch) return 0;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  std::vector<DispatchEntry> kept;
  kept.reserve(module->dispatch_count);
  for (uint32_t row = 0; row < module->dispatch_count; row++) {
    const bool live = cart && row_matches(cart, module, row);
    if (module->dispatch_live) module->dispatch_live[row] = live ? 1 : 0;
    if (live) kept.push_back(module->dispatch[row]);
  }
  const uint32_t left_out = module->dispatch_count - (uint32_t)kept.size();
  if (left_out)
    checked_of(module, true)->rows.swap(kept);
  else
    forget_checked(module);
  install_tables(module);
  return left_out;
}

}  // extern "C"
