// The netplay moderation list: lobby-server account ids the player ignores
// (chat hidden) or blocks (hidden everywhere, never matched), with the name
// each had when last seen as a label. Kept in moderation.ini.
#pragma once
#include <cstddef>

extern "C" {
// Clears the list and reads "<dir>/moderation.ini" ("." when dir is empty).
void recomp_moderation_load(const char *dir);
// Rewrites the file (through ".tmp"); -1 when never loaded or not writable.
int recomp_moderation_save(void);
// 0 not listed, 1 ignored, 2 blocked.
int recomp_moderation_level(const char *account_id);
int recomp_moderation_is_ignored(const char *account_id);
int recomp_moderation_is_blocked(const char *account_id);
// Adds, updates (level 1 or 2) or removes (level 0) an entry, then saves.
void recomp_moderation_set(const char *account_id, const char *label, int level);
int recomp_moderation_count(void);
int recomp_moderation_get(int index, char *id_out, size_t id_size, char *label_out, size_t label_size,
                          int *level_out);
// Blocked ids joined by ";" (whole ids only); returns the full joined length.
size_t recomp_moderation_blocked_list(char *out, size_t size);
}
