// Fatal-error exit and directory creation of the host.
#pragma once

extern "C" {
// Shows the fatal error to the user (for example as a message box titled with
// the window title). Installed by the windowing layer; none by default.
typedef void (*DieMessageBoxHook)(const char *message);
void host_die_set_message_box_hook(DieMessageBoxHook hook);

// Records `message` as the fatal error of the host report, shows it through
// the message-box hook when one is installed, prints "Error: %s\n" on stderr
// and ends the process with exit code 1.
[[noreturn]] void Die(const char *message);

// Creates one directory (mode 0777 before the umask). 0 on success, -1 on
// failure (including when it already exists); callers may ignore it.
int MkDir(const char *path);
}
