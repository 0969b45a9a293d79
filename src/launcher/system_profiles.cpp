// The eleven console profiles and the console-name table that picks one.
#include "launcher/system_profiles.h"

#include <cstring>
#include <initializer_list>

#include "launcher/launcher_host_config.h"

// Builds a fixed table of console descriptions once and hands out pointers into it. Static arrays
// hold the buttons, grids, panel names and file patterns; make and snes_like fill a record from
// them, and the Profiles constructor adds what sets a console apart. A lookup goes either by the
// host's console name, with a fallback when no name matches, or by exact id, with null when there
// is none. Records keep pointers to the arrays and string literals without copying them, so that
// data must live as long as the program.
const char *const kBuiltinScreenKinds[4] = {"Raw", "CRT", "Composite", "Trinitron"};

namespace {

// Works on real arrays only; given a pointer, sizeof would measure the pointer and the count would
// be wrong.
#define COUNT(a) int(sizeof(a) / sizeof((a)[0]))

// In each button table the index equals the entry's position. The grid arrays use the same
// numbers, so a reordered table needs its grid changed with it.
const PadButtonSpec kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},  {"A", 4},      {"B", 5},
                                      {"X", 6},  {"Y", 7},    {"L", 8},     {"R", 9},      {"Start", 10}, {"Select", 11}};
const PadButtonSpec kPsxButtons[] = {
    {"Up", 0},           {"Down", 1},           {"Left", 2},           {"Right", 3},           {"Triangle", 4},
    {"Circle", 5},       {"Cross", 6},          {"Square", 7},         {"L1", 8},              {"L2", 9},
    {"R1", 10},          {"R2", 11},            {"L3", 12},            {"R3", 13},             {"Start", 14},
    {"Select", 15},      {"L-Stick Up", 16},    {"L-Stick Down", 17},  {"L-Stick Left", 18},   {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21},  {"R-Stick Left", 22},  {"R-Stick Right", 23}};
const PadButtonSpec kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},          {"Start", 3},       {"D-Pad Up", 4},  {"D-Pad Down", 5},
    {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},          {"R", 9},           {"C-Up", 10},     {"C-Down", 11},
    {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},  {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
const PadButtonSpec kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                     {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
const PadButtonSpec kEightButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                       {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// Start comes before X so that the first eight entries are the whole 3-button pad and the extra
// buttons follow them.
const PadButtonSpec kGenesisButtons[] = {{"Up", 0}, {"Down", 1},  {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
                                         {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11}};

// 8 matches entries 0 to 7 (Up to Start); 12 matches the full table, adding X, Y, Z and Mode.
const PadModeSpec kGenesisModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

const int kSnesGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// D-pad first (4 to 7), then A, B, Z and Start (0 to 3), the stick, the C buttons, and L and R
// last. Each of the 18 button indexes appears once, which fills the 3 by 6 grid set in the
// constructor.
const int kN64Grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// Panel lists travel without a count, so the closing null is the only mark of their end and must
// stay last.
const char *const kDashStd[] = {"game", "controller", nullptr};
const char *const kDashSave[] = {"game", "controller", "save", nullptr};
const char *const kDashTpak[] = {"game", "controller", "tpak", nullptr};
const char *const kDashIdentity[] = {"game", "controller", "identity", nullptr};
const char *const kController[] = {"controller_config", nullptr};
const char *const kSetVAH[] = {"video", "audio", "hotkeys", nullptr};
const char *const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char *const kSetVA[] = {"video", "audio", nullptr};
const char *const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const kSetVAS[] = {"video", "audio", "system", nullptr};
const char *const kSetVAI[] = {"video", "audio", "input", nullptr};

// Screen kinds and file patterns have no closing null; their length goes into the profile as a
// count taken with COUNT.
const char *const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char *const kGbScreens[] = {"DMG", "Game Boy Pocket", "Game Boy Light", "Black & White",
                                  "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};
const char *const kNesRenderers[] = {"Accelerated", "Software"};

const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char *const kNesPatterns[] = {"*.nes"};
const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kNdsPatterns[] = {"*.nds", "*.srl"};

// Fields in record order; unnamed ones stay zero.
LauncherSystemProfile make(const char *id, const char *console, const char *binding_key, const char *noun,
                           const PadButtonSpec *buttons, int button_count, const char *pad, int max_players,
                           int key_slots, const char *const *dashboard, const char *const *settings,
                           const char *const *patterns, int pattern_count, const char *filter) {
  // The empty braces zero the whole record, so a field not set below, such as hotkey_mask,
  // pad_modes or the two hooks, reads as 0 or null until a caller fills it.
  LauncherSystemProfile p{};
  p.id = id, p.console_name = console, p.binding_key = binding_key, p.media_noun = noun;
  p.buttons = buttons, p.button_count = button_count, p.pad_image = pad;
  p.max_players = max_players, p.key_slots = key_slots;
  // Defaults for a cartridge console; psx is the one profile that replaces them, with kind 2 and
  // two slots.
  p.save_kind = 1, p.memcard_slots = 1;
  p.dashboard_panels = dashboard, p.settings_panels = settings, p.controller_panels = kController;
  p.media_patterns = patterns, p.media_pattern_count = pattern_count, p.media_filter_label = filter;
  return p;
}

// Common base of snes, smsgg and vb. The binding key stays null here, while the profiles that call
// make directly pass one. The 3 by 4 grid has exactly the 12 cells that kSnesGrid lists.
LauncherSystemProfile snes_like(const char *id, const char *console, uint32_t hotkeys, const char *const *pat,
                                int npat, const char *filter) {
  LauncherSystemProfile p = make(id, console, nullptr, "ROM", kSnesButtons, COUNT(kSnesButtons), "pad.tga", 2, 1,
                                 kDashStd, kSetVAH, pat, npat, filter);
  p.combined_bindings = 1, p.grid_order = kSnesGrid, p.grid_columns = 3, p.grid_rows = 4;
  p.hotkey_mask = hotkeys;
  return p;
}

struct Profiles {
  LauncherSystemProfile snes, psx, n64, gba, nes, genesis, gb, gbc, nds, smsgg, vb;
  // A "hotkeys" settings panel and a nonzero hotkey_mask go together: snes, psx, gba, smsgg and vb
  // have both, the other six have neither. Keep the pair in step when changing a profile.
  Profiles() {
    snes = snes_like("snes", "SUPER NINTENDO", 0xC7FF, kSnesPatterns, COUNT(kSnesPatterns),
                     "SNES ROM (.sfc .smc .fig .swc)");
    psx = make("psx", "PLAYSTATION", "psx", "Disc", kPsxButtons, COUNT(kPsxButtons), "pad.tga", 8, 2, kDashSave,
               kSetPsx, kPsxPatterns, COUNT(kPsxPatterns), "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)");
    psx.analog_pad_image = "pad_analog.tga", psx.digital_pad_image = "pad_digital.tga";
    psx.save_kind = 2, psx.memcard_slots = 2, psx.disc_media = 1, psx.hotkey_mask = 0x2C391;
    psx.brand_image = "brand_psx.tga";
    n64 = make("n64", "NINTENDO 64", "n64", "ROM", kN64Buttons, COUNT(kN64Buttons), "pad_n64.tga", 4, 1, kDashTpak,
               kSetVA, kN64Patterns, COUNT(kN64Patterns), "N64 ROM (.z64 .n64 .v64)");
    n64.combined_bindings = 1, n64.grid_order = kN64Grid, n64.grid_columns = 3, n64.grid_rows = 6;
    n64.per_player_paks = 1, n64.wordmark_image = "wordmark_n64.tga";
    gba = make("gba", "GAME BOY ADVANCE", "gba", "ROM", kGbaButtons, COUNT(kGbaButtons), "pad_gba.tga", 1, 0,
               kDashStd, kSetGba, kGbaPatterns, COUNT(kGbaPatterns), "Game Boy Advance ROM (.gba)");
    gba.screen_kinds = kGbaScreens, gba.screen_kind_count = COUNT(kGbaScreens), gba.hotkey_mask = 0x3F5;
    nes = make("nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", kEightButtons, COUNT(kEightButtons),
               "pad_nes.tga", 4, 0, kDashStd, kSetVAS, kNesPatterns, COUNT(kNesPatterns), "NES ROM (.nes)");
    nes.renderer_labels = kNesRenderers, nes.brand_image = "brand_nes.tga";
    genesis = make("genesis", "SEGA GENESIS", "genesis", "ROM", kGenesisButtons, COUNT(kGenesisButtons),
                   "pad_genesis.tga", 4, 1, kDashStd, kSetVA, kGenesisPatterns, COUNT(kGenesisPatterns),
                   "Sega Genesis ROM (.bin/.md/.gen/.smd)");
    // The mode count has to equal the number of entries in kGenesisModes, since that array has no
    // end mark.
    genesis.combined_bindings = 1, genesis.pad_modes = kGenesisModes, genesis.pad_mode_count = 2;
    genesis.widescreen_cells_offered = 1, genesis.brand_image = "brand_genesis.tga";
    gb = make("gb", "GAME BOY", "gb", "ROM", kEightButtons, COUNT(kEightButtons), "pad_gb.tga", 1, 2, kDashStd,
              kSetVA, kGbPatterns, COUNT(kGbPatterns), "Game Boy ROM (.gb/.gbc)");
    gb.screen_kinds = kGbScreens, gb.screen_kind_count = COUNT(kGbScreens), gb.brand_image = "brand_gb.tga";
    // The copy must come after the last gb assignment. Screen kinds, panels, buttons and file
    // patterns carry over, and the lines below replace only what differs; a gb field set later
    // would not reach gbc.
    gbc = gb;
    gbc.id = "gbc", gbc.console_name = "GAME BOY COLOR", gbc.binding_key = "gbc", gbc.pad_image = "pad_gbc.tga";
    gbc.media_filter_label = "Game Boy Color ROM (.gbc/.gb)", gbc.brand_image = "brand_gbc.tga";
    nds = make("nds", "NINTENDO DS", "nds", "ROM", kSnesButtons, COUNT(kSnesButtons), "pad_nds.tga", 1, 0,
               kDashIdentity, kSetVAI, kNdsPatterns, COUNT(kNdsPatterns), "Nintendo DS ROM (.nds .srl)");
    nds.brand_image = "brand_nds.tga";
    // Null patterns go with a count of 0, so a reader that goes by the count touches nothing. The
    // same holds for vb.
    smsgg = snes_like("smsgg", "MASTER SYSTEM", 0x7FF, nullptr, 0, nullptr);
    smsgg.key_slots = 0;
    vb = snes_like("vb", "VIRTUAL BOY", 0x7FF, nullptr, 0, nullptr);
    vb.key_slots = 0;
  }
};

// The local static is built on the first call, once even if threads race for it, and lives until
// the program exits. Pointers to its members can therefore be kept by callers.
const Profiles &profiles() {
  static const Profiles p;
  return p;
}

// Used only when the console name settles nothing: one of these options being offered is enough to
// choose psx over snes.
bool psx_offers(const LauncherHostConfig *h) {
  return h->pad_modes_offered || h->window_size_offered || h->renderer_offered || h->bios_supported ||
         h->internal_resolution_offered;
}

}  // namespace

// Folds A to Z by hand, so the result does not depend on the locale. A null on either side, or on
// both, counts as unequal.
int lps_streq_ci(const char *a, const char *b) {
  if (!a || !b) return 0;
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return 0;
    // Both characters are equal here, so a zero means both strings ended together. A shorter
    // string has already failed above, its terminator differing from a letter: "GAME BOY" against
    // "GAME BOY COLOR" stops at the space.
    if (!x) return 1;
  }
}

const LauncherSystemProfile *launcher_profile_select(const LauncherHostConfig *host) {
  const Profiles &p = profiles();
  if (!host) return &p.snes;
  const char *n = host->console_name;
  struct Name {
    const char *name;
    const LauncherSystemProfile *profile;
  };
  // Names match as a whole, so the order of rows does not matter. Several names may lead to one
  // profile: "FAMICOM" and "nintendo" both give nes.
  const Name names[] = {
      {"PLAYSTATION", &p.psx},   {"SUPER NINTENDO", &p.snes},
      {"NINTENDO 64", &p.n64},   {"SEGA GENESIS", &p.genesis},
      {"genesis", &p.genesis},   {"GAME BOY ADVANCE", &p.gba},
      {"NINTENDO ENTERTAINMENT SYSTEM", &p.nes}, {"nintendo", &p.nes},
      {"FAMICOM", &p.nes},       {"FAMICOM DISK SYSTEM", &p.nes},
      {"GAME BOY COLOR", &p.gbc}, {"GAME BOY", &p.gb},
      {"NINTENDO DS", &p.nds},   {"MASTER SYSTEM", &p.smsgg},
      {"VIRTUAL BOY", &p.vb},
  };
  // A null, empty or unknown name falls through to the guess from the host's options.
  if (n && *n)
    for (const Name &e : names)
      if (lps_streq_ci(n, e.name)) return e.profile;
  return psx_offers(host) ? &p.psx : &p.snes;
}

const LauncherSystemProfile *launcher_profile_by_id(const char *id) {
  const Profiles &p = profiles();
  // Ids compare with case, unlike console names. A new profile must be added to this list to be
  // found; a null id matches nothing and ends in null.
  for (const LauncherSystemProfile *q : {&p.snes, &p.psx, &p.n64, &p.gba, &p.nes, &p.genesis, &p.gb, &p.gbc,
                                         &p.nds, &p.smsgg, &p.vb})
    if (id && strcmp(q->id, id) == 0) return q;
  return nullptr;
}
