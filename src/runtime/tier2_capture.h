// Tier-2 capture: records which guest code the program had to interpret, so
// that an outside code generator can translate it in a later build. This
// header holds the capture's switch and where it came from, its identity
// (ROM, program module, executable), the file locations, the JSON-lines
// journal, the instruction cost table and the atomically replaced manifest.
// The discovery rows and RAM routines that fill the files are in
// tier2_coverage.h.
#pragma once
#include <cstdint>
#include <cstdio>

extern "C" {

// The effective switch, also read by the SA-1 model for its cost samples.
extern int g_tier2_capture_active;

// ---- Settings ---------------------------------------------------------------
// Stores the host's expose flag, configuration value and launch override
// (-1 unset, 0 off, nonzero on) and re-evaluates the switch.
int tier2_capture_configure(int expose, int config_value, int launch_override);
void tier2_capture_set_selection(bool selected);
int tier2_capture_set_default_enabled(bool on);
int tier2_capture_enabled(void);
int tier2_capture_exposed(void);
// "default", "mod", "config", "environment", "journal environment" or "launch".
const char *tier2_capture_setting_source(void);
// Called whenever capture switches from on to off.
void tier2_capture_set_checkpoint_hook(void (*fn)(void));
void tier2_capture_set_entry_probe(const char *(*fn)(uint32_t pc24, int mode));
const char *tier2_capture_entry_reason(uint32_t pc24, int mode);

// ---- Identity and paths -----------------------------------------------------
void tier2_capture_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                                const char *mapper);
void tier2_capture_set_build_digest(const char *digest);
int tier2_capture_has_identity(void);
// Both initialise the paths on first use; an empty text when they cannot be made.
const char *tier2_capture_manifest_path(const char *title);
const char *tier2_capture_journal_path(const char *title);

// ---- Files ------------------------------------------------------------------
// The record header; discovery nonzero for journal lines, zero for manifests.
void tier2_capture_write_header(FILE *f, const char *title, int discovery);
FILE *tier2_capture_journal(const char *title);
int tier2_capture_flush(void);
void tier2_capture_close(void);
// Closes the journal and puts every setting, the identity, the paths, the
// run counter and the cost table back as at process start (for tests that
// run several captures in one process); the environment is read again.
void tier2_capture_reset_for_testing(void);
// Moves `from` over `to` and returns 1 only once the data reached the disk.
int tier2_capture_replace(const char *from, const char *to);

// ---- Instruction costs ------------------------------------------------------
// processor 0 is the main CPU, 1 the SA-1; mode is M * 2 + X.
void tier2_capture_cpu_instruction(int processor, uint32_t pc24, int mode, int e, int cycles);
void tier2_capture_instruction(uint32_t pc24, int mode, int e, int cycles);
void tier2_capture_write_costs(FILE *f);
int tier2_capture_write_cost_checkpoint(const char *title);
int tier2_capture_append_discovery(const char *title, uint32_t site, uint32_t target, const char *entry_mx,
                                   const char *kind, int outcome, int frame);

uint64_t tier2_capture_next_sequence(void);
uint64_t tier2_capture_dropped_costs(void);
int tier2_capture_journal_failed(void);
// Adds one to the journal-failed count (a manifest or journal write failed).
void tier2_capture_note_failure(void);

}  // extern "C"

// Copies `src` into `dst` (at most `limit` characters) with characters below
// space, the double quote and the backslash turned into "_", so the text can
// be placed inside a JSON string as it is.
void tier2_sanitize_text(char *dst, const char *src, size_t limit);
