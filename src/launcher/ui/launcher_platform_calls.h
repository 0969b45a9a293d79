// The launcher's platform services the UI calls: the text hook and boot
// marks of the run flow, the window's textures and the native file dialogs.
#pragma once
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_texture.h"
