// Test-side stand-ins for launcher services the tests steer: the boot marks
// are recorded, and the pads' held-button state is set by the tests. The
// native picker is the launcher's own (the tests put a fake zenity first on
// PATH).
#include "service_doubles.h"

#include <string>
#include <vector>

#include "launcher/launcher_input.h"
#include "launcher/ui/launcher_platform_calls.h"

std::vector<std::string> g_boot_marks;
uint32_t g_test_pad_mask = 0;
bool g_test_pad_at_rest = true;

void launcher_boot_timing_mark(const char *label) { g_boot_marks.push_back(label ? label : "?"); }

uint32_t launcher_input_gamepad_button_mask(uint32_t) { return g_test_pad_mask; }
bool launcher_input_gamepad_at_rest(uint32_t) { return g_test_pad_at_rest; }
