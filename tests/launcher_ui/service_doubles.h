// What the test-side service stand-ins record and read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern std::vector<std::string> g_boot_marks;
extern uint32_t g_test_pad_mask;     // held buttons of every pad
extern bool g_test_pad_at_rest;      // every pad at rest
