// State dump: the whole visible machine state of one moment written as a set
// of files under one name (the input script's `dump` command).
#pragma once
#include <cstdint>

// Files "<dir>/<name><suffix>" (no "/" with an empty dir). pixels may be
// null; left is the widescreen margin skipped in each row. 0 when every file
// was written, -1 otherwise.
int snes_state_dump(const char *dir, const char *name, const uint32_t *pixels, int pitch,
                    int left, int height, uint32_t frame);
