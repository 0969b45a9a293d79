// The registry of trusted plug-ins compiled into the program and the engine
// hooks they use: activation entries by plug-in id, reset, frame and
// APU-write callbacks, and the synthetic SRAM request. This file stands on
// its own (the emulation links it for its hooks without the rest of the mod
// runtime); the frame tick and the APU filter walk plain vectors, with no
// allocation and no lock.
#include <algorithm>
#include <new>

#include "mods/mod_runtime_internal.h"

namespace Vornak {

namespace {

// Hook state lives apart from the runtime record: it survives a new
// initialisation.
struct Hooks {
  std::map<std::string, RegisteredPlugin> plugins;
  std::vector<SnesModResetCallback> reset;
  std::vector<SnesModFrameCallback> frame;
  std::vector<SnesModApuWriteCallback> apu_write;
  uint32_t synthetic_sram = 0;
};

Hooks &hooks() {
  static Hooks h;
  return h;
}

template <typename T>
int add_callback(std::vector<T> &list, T callback) {
  if (!callback) return 0;
  if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
  return 1;
}

int register_plugin(const char *plugin_id, SnesModPluginEntry entry, bool presentation) {
  if (!plugin_id || !entry || !valid_id(plugin_id)) return 0;
  auto &plugins = hooks().plugins;
  auto it = plugins.find(plugin_id);
  if (it != plugins.end() && it->second.entry != entry) return 0;
  RegisteredPlugin &reg = plugins[plugin_id];
  reg.entry = entry;
  if (presentation) reg.presentation = true;
  return 1;
}

}  // namespace

bool valid_id(const std::string &text) {
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (unsigned char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

const RegisteredPlugin *find_registered_plugin(const std::string &id) {
  auto &plugins = hooks().plugins;
  auto it = plugins.find(id);
  return it == plugins.end() ? nullptr : &it->second;
}

void restart_plugin_hooks() {
  Hooks &h = hooks();
  h.frame.clear();
  h.apu_write.clear();
  h.synthetic_sram = 0;
  for (size_t i = 0; i < h.reset.size(); ++i) h.reset[i]();
}

}  // namespace Vornak

using namespace Vornak;

extern "C" int snes_mod_register_activation_plugin(const char *plugin_id, SnesModPluginEntry entry) {
  try {
    return register_plugin(plugin_id, entry, false);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_register_presentation_plugin(const char *plugin_id, SnesModPluginEntry entry) {
  try {
    return register_plugin(plugin_id, entry, true);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_register_reset_callback(SnesModResetCallback callback) {
  try {
    return add_callback(hooks().reset, callback);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_register_frame_callback(SnesModFrameCallback callback) {
  try {
    return add_callback(hooks().frame, callback);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_register_apu_write_callback(SnesModApuWriteCallback callback) {
  try {
    return add_callback(hooks().apu_write, callback);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_request_synthetic_sram_c(unsigned size) {
  Hooks &h = hooks();
  if (size < 1024 || size > 131072 || (size & (size - 1)) != 0) return 0;
  if (h.synthetic_sram != 0 && h.synthetic_sram != size) return 0;
  h.synthetic_sram = size;
  return 1;
}

extern "C" void snes_mod_runtime_frame_tick_c(void) {
  const std::vector<SnesModFrameCallback> &frame = hooks().frame;
  for (size_t i = 0; i < frame.size(); ++i) frame[i]();
}

extern "C" int snes_mod_runtime_filter_apu_write_c(unsigned address, unsigned value) {
  const std::vector<SnesModApuWriteCallback> &filters = hooks().apu_write;
  for (size_t i = 0; i < filters.size(); ++i)
    if (filters[i](uint16_t(address), uint8_t(value))) return 1;
  return 0;
}

extern "C" unsigned snes_mod_runtime_synthetic_sram_size_c(void) { return hooks().synthetic_sram; }
