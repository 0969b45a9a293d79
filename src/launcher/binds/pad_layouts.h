// The three consoles that describe their gamepad inputs to the profile
// store (PlayStation, SNES, N64): their constant layouts and the thin wrapper
// families that pass them. The SNES family and its two conversions have no
// caller in this program; they belong to the shared framework.
#pragma once
#include <cstddef>

#include "launcher/binds/pad_binds.h"

extern const PadBindSpec kPsxPadSpec;
extern const PadBindSpec kSnesPadSpec;
extern const PadBindSpec kN64PadSpec;

struct SnesLegacyToken {
  const char *token;   // [GamepadMap] token, compared in lower case
  const char *source;  // store source
};
extern const SnesLegacyToken kLegacyToken[19];
extern const int kUiToStore[12];

#define LTH_PAD_WRAPPERS(prefix, label_name)                                                                      \
  void prefix##_init(const char *path);                                                                           \
  void label_name(const char *path, const char *identifier, int key, char *out, int capacity);                    \
  void prefix##_set(const char *path, const char *identifier, int key, int kind, int index, int sign);            \
  void prefix##_reset(const char *path, const char *identifier);                                                  \
  void prefix##_remember(const char *path, const char *identifier, const char *name, int deadzone);               \
  void prefix##_save_profile(const char *path, const char *identifier, const char *name, bool name_custom,        \
                             int deadzone);                                                                       \
  void prefix##_rename(const char *path, const char *identifier, const char *name);                               \
  void prefix##_delete(const char *path, const char *identifier);                                                 \
  int prefix##_known_count(const char *path);                                                                     \
  bool prefix##_known_at(const char *path, int n, char *identifier_out, size_t identifier_capacity,               \
                         char *name_out, size_t name_capacity);                                                   \
  void prefix##_name(const char *path, const char *identifier, char *out, size_t capacity);                       \
  bool prefix##_name_is_custom(const char *path, const char *identifier);                                         \
  int prefix##_deadzone(const char *path, const char *identifier);

LTH_PAD_WRAPPERS(lth_psx_pad_binds, lth_psx_pad_binds_label)
LTH_PAD_WRAPPERS(lth_snes_pad_binds, lth_snes_pad_binds_label)
LTH_PAD_WRAPPERS(lth_n64_pad_binds, lth_n64_pad_binds_source)

// "input.ini" beside reference.
void lth_n64_pad_binds_path(const char *reference, char *out, size_t capacity);
// Store source of a [GamepadMap] token; null for an empty token, one longer
// than 23 characters, or one not in kLegacyToken.
const char *lth_snes_pad_binds_legacy_token(const char *token);
// SNES key of a configuration-page row, -1 outside 0..11.
int lth_snes_pad_binds_index_from_ui(int row);
