// Why a file named as the ROM cannot be a cartridge image, told before the
// machine sees it, so the player learns the file and the reason.
#pragma once

// Null when the file may hold a cartridge image; otherwise a short reason:
// "no such file", "a folder, not a file", "not a regular file",
// "empty file", "too small to be a ROM", "over 16 MiB", or
// "cannot be read" (any other failure to look at it).
const char *HostRomFileProblem(const char *path);
