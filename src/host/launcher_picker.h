// The host's own ROM picker: the system open-file dialog.
#pragma once
#include <cstddef>

// 1 when the user chose a file; 0 when the dialog was cancelled or no dialog
// is available.
int vornak_pick_rom_file(char *out, size_t size);

// Replaces the dialog (null restores the system one). Used by tests and by
// front ends that bring their own picker.
typedef int (*VornakRomPickerFn)(char *out, size_t size);
void vornak_set_rom_picker(VornakRomPickerFn picker);
