#include "runtime/program_module.h"

#include <cstdio>
#include <cstring>

#include "host/sha256.h"
#include "runtime/common_cpu_inf.h"

namespace {
const ProgramModule *s_modules[kProgramModuleMax];
uint32_t s_module_count;
const ProgramModule *s_active;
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
    cpu_select_program(module->dispatch, module->dispatch_count, module->ram_guards,
                       module->ram_guard_count);
  else
    cpu_select_program(nullptr, 0, nullptr, 0);
}

const ProgramModule *snes_program_module_active(void) { return s_active; }

}  // extern "C"
