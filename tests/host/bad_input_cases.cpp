// Bad input through the title executable, headless: each row is what a new
// user's files or command line might hold (an input script, config.ini,
// keybinds.ini, a frame-dump path), the one line the program must print about
// it and the exit code, plus what must (not) be on disk afterwards. The rows
// run in turn, each in its own folder beside one copy of the program
// (keybinds.ini is read beside the executable).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemoRom = std::string(VORNAK_ROM_DIR) + "/demo.sfc";

// Every row's config.ini starts with this (unpaced, so three frames pass at
// once); the row's own text follows from line 3.
const std::string kConfigHead = "[General]\nDisableFrameDelay = 1\n";

struct Row {
  const char *name;
  std::string config;    // appended to kConfigHead; written as config.ini
  std::string script;    // written as run.txt and passed with --script when not empty
  std::string keybinds;  // written beside the program when not empty
  // Extra command-line arguments and files; {dir} is the row's folder.
  std::function<std::vector<std::string>(const fs::path &dir)> setup;
  std::string line;  // the line printed ({dir}, {exe}, {rom} expanded); empty: none about the input
  int code;
  std::function<void(const fs::path &dir)> check;
  // The ROM named last on the command line; null: the demo ROM; an empty
  // result: none (the remembered ROM is used).
  std::function<std::string(const fs::path &dir)> rom = nullptr;
};

std::string RomOf(const Row &row, const fs::path &dir) { return row.rom ? row.rom(dir) : kDemoRom; }

std::string Expand(std::string s, const fs::path &dir, const fs::path &exe_dir, const std::string &rom) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{dir}", dir.string()},
                            {"{exe}", exe_dir.string()}, {"{rom}", rom}}) {
    for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  }
  return s;
}

int CountLines(const std::string &text, const std::string &line) {
  std::string t = "\n" + text;
  int n = 0;
  for (size_t at = 0; (at = t.find("\n" + line + "\n", at)) != std::string::npos; at += line.size())
    n++;
  return n;
}

void Write(const fs::path &p, const std::string &text) {
  std::ofstream(p, std::ios::binary) << text;
}

bool NoFileStartingWith(const fs::path &dir, const std::string &prefix) {
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return false;
  return true;
}

std::vector<std::string> None(const fs::path &) { return {}; }

void GameDidNotRun(const fs::path &dir) {
  const std::string err = hostmain::ReadFile(dir / "stderr.txt");
  EXPECT_EQ(err.find("RUN_FRAMES reached"), std::string::npos) << err;
}

const std::string kLongName(600, 'd');

// A ROM path of 1,100 characters in the row's folder: four folders of 200
// characters and a file name. A copy of the demo ROM lies at the path's
// first 1,023 characters, the file a path cut to fit 1,024 bytes would name.
std::string LongRomPath(const fs::path &d) {
  fs::path folders = d;
  for (int i = 0; i < 4; i++) folders /= std::string(200, 'p');
  const size_t prefix = folders.string().size() + 1;
  return (folders / std::string(1100 - prefix, 'r')).string();
}

fs::path MakeFifo(const fs::path &p) {
  EXPECT_EQ(mkfifo(p.c_str(), 0600), 0) << p;
  return p;
}

std::string FifoRom(const fs::path &d) { return (d / "rom.fifo").string(); }
const char kNulText[] = "[Sound]\nVol\0ume = 5\nVolume = 6\n";

const std::vector<Row> kRows = {
    // Input scripts.
    {"wait_past_32_bits", "", "wait 2147483647\nwait 2147483647\nwait 2147483647\npress a 2\n", "",
     None, "script: loaded 1 entries from '{dir}/run.txt'", 0, nullptr},
    // A script that cannot be read ends the run before the game starts.
    {"script_is_a_folder", "", "", "",
     [](const fs::path &d) {
       fs::create_directory(d / "folder");
       return std::vector<std::string>{"--script", (d / "folder").string()};
     },
     "script: '{dir}/folder' is a folder, not a script file", 1, GameDidNotRun},
    {"script_is_missing", "", "", "",
     [](const fs::path &d) { return std::vector<std::string>{"--script", (d / "absent.txt").string()}; },
     "script: cannot open '{dir}/absent.txt': No such file or directory", 1, GameDidNotRun},
    {"dump_outside_the_dump_dir", "", "dump ../x\nquit\n", "", None,
     "script: dump name must be a plain file name (no '/', '\\' or '..'): dump ../x", 0,
     [](const fs::path &d) { EXPECT_TRUE(NoFileStartingWith(d, "x.")); }},
    // config.ini values that do not fit their field; the deadzone migration
    // rewrites the file, showing the value in force.
    {"audio_freq_past_16_bits", "[Sound]\nAudioFreq = 96000\n[GamepadMap]\nGamepadDeadzone = 10000\n",
     "", "", None, "{dir}/config.ini:4: Can't parse 'AudioFreq'", 0,
     [](const fs::path &d) {
       EXPECT_NE(hostmain::ReadFile(d / "config.ini").find("AudioFreq = 32040\n"), std::string::npos);
     }},
    {"window_scale_past_8_bits", "[Graphics]\nWindowScale = 259\n", "", "", None,
     "{dir}/config.ini:4: Can't parse 'WindowScale'", 0, nullptr},
    // The second [Sound] holds the Volume the reader keeps (250, clamped to
    // 100): the rewrite goes there, the first stays as it was.
    {"sound_section_twice",
     "[Sound]\nVolume = 20\n[Sound]\nVolume = 250\n[GamepadMap]\nGamepadDeadzone = 10000\n", "", "",
     None, "", 0,
     [](const fs::path &d) {
       std::string text = hostmain::ReadFile(d / "config.ini");
       EXPECT_NE(text.find("[Sound]\nVolume = 20\n"), std::string::npos) << text;
       EXPECT_NE(text.find("[Sound]\nVolume = 100\n"), std::string::npos) << text;
       EXPECT_EQ(text.find("Volume = 250"), std::string::npos) << text;
     }},
    {"nul_byte", std::string(kNulText, sizeof kNulText - 1), "", "", None,
     "{dir}/config.ini:4: NUL byte in the file; every line holding one is skipped", 0, nullptr},
    {"keybinds_unknown_key", "", "", "[player1]\na = Nosuchkey\n", None,
     "[Keybinds] {exe}/keybinds.ini:2: Unknown key: 'Nosuchkey'", 0, nullptr},
    {"config_is_a_symlink", "", "", "",
     [](const fs::path &d) {
       Write(d / "real.ini", kConfigHead + "[GamepadMap]\nGamepadDeadzone = 10000\n");
       fs::remove(d / "config.ini");
       fs::create_symlink("real.ini", d / "config.ini");
       return std::vector<std::string>{};
     },
     "", 0,
     [](const fs::path &d) {
       EXPECT_TRUE(fs::is_symlink(d / "config.ini"));
       EXPECT_NE(hostmain::ReadFile(d / "real.ini").find("GamepadDeadzone = 3277\n"), std::string::npos);
     }},
    // Includes that would never end: ten files, each including the next
    // eight times (8^9 files in full), and a FIFO nobody writes. The read
    // stops with one line and the game runs.
    {"config_include_fan_out", "!include f0.ini\n", "", "",
     [](const fs::path &d) {
       for (int i = 0; i < 10; i++) {
         const std::string next = std::to_string(i + 1);
         std::string text = "# part\n";
         for (int k = 0; i < 9 && k < 8; k++) text += "!include f" + next + ".ini\n";
         Write(d / (std::string("f") + std::to_string(i) + ".ini"), text);
       }
       return std::vector<std::string>{};
     },
     "Warning: {dir}/f8.ini:2: include limit of 64 files or 4194304 bytes per configuration read reached; "
     "{dir}/f9.ini and later includes not read",
     0, nullptr},
    {"config_includes_a_fifo", "!include pipe.ini\n", "", "",
     [](const fs::path &d) {
       EXPECT_EQ(mkfifo((d / "pipe.ini").c_str(), 0600), 0);
       return std::vector<std::string>{};
     },
     "Warning: Unable to read {dir}/pipe.ini: not a regular file", 0, nullptr},
    // Frame dumps.
    {"framedump_into_a_folder", "", "", "",
     [](const fs::path &d) { return std::vector<std::string>{"--framedump", (d / "frames").string()}; },
     "framedump: writing to '{dir}/frames' frames 0..4294967295", 0,
     [](const fs::path &d) { EXPECT_TRUE(fs::is_regular_file(d / "frames" / "frame_000001_wram.bin")); }},
    {"framedump_names_a_file", "", "", "",
     [](const fs::path &d) {
       Write(d / "afile", "x");
       return std::vector<std::string>{"--framedump", (d / "afile").string()};
     },
     "framedump: '{dir}/afile' is not a directory; frames are not dumped", 0,
     [](const fs::path &d) { EXPECT_EQ(hostmain::ReadFile(d / "afile"), "x"); }},
    {"framedump_cannot_be_created", "", "", "",
     [](const fs::path &d) {
       Write(d / "afile", "x");
       return std::vector<std::string>{"--framedump", (d / "afile" / "frames").string()};
     },
     "framedump: cannot create '{dir}/afile/frames': Not a directory; frames are not dumped", 0,
     nullptr},
    {"framedump_path_too_long", "", "", "",
     [](const fs::path &d) { return std::vector<std::string>{"--framedump", (d / kLongName).string()}; },
     "framedump: directory path too long ({len} bytes, at most 511); frames are not dumped", 0,
     [](const fs::path &d) { EXPECT_TRUE(NoFileStartingWith(d, "ddd")); }},
    // Files nobody writes to, named or remembered: start-up never waits on
    // them, it says why it does not take them.
    {"rom_is_a_fifo", "", "", "",
     [](const fs::path &d) {
       MakeFifo(FifoRom(d));
       return std::vector<std::string>{};
     },
     "Error: cannot load the ROM {dir}/rom.fifo: not a regular file", 1, GameDidNotRun, FifoRom},
    {"remembered_rom_is_a_fifo", "", "", "",
     [](const fs::path &d) {
       Write(d.parent_path() / "rom.cfg", MakeFifo(FifoRom(d)).string() + "\n");
       return std::vector<std::string>{};
     },
     "[Launcher] Cannot open '{dir}/rom.fifo': not a regular file", 1,
     [](const fs::path &d) {
       GameDidNotRun(d);
       fs::remove(d.parent_path() / "rom.cfg");
     },
     [](const fs::path &) { return std::string(); }},
    {"config_local_is_a_fifo", "", "", "",
     [](const fs::path &d) {
       MakeFifo(d / "config.local.ini");
       return std::vector<std::string>{};
     },
     "Warning: Unable to read config file config.local.ini: not a regular file", 0, nullptr},
    // A path never cut to fit: the file at the cut path is not run.
    {"rom_path_of_1100_characters", "", "", "",
     [](const fs::path &d) {
       const std::string rom = LongRomPath(d);
       fs::create_directories(fs::path(rom).parent_path());
       fs::copy_file(kDemoRom, rom.substr(0, 1023));
       return std::vector<std::string>{};
     },
     "[Launcher] Not using the ROM path {rom}: longer than the 1023 characters this program takes", 1,
     GameDidNotRun, LongRomPath},
    // A byte-order mark before the first section hides nothing: the file is
    // read whole, and the rewrite of the migration keeps the mark and the
    // one [Sound] with the user's value.
    {"config_with_a_byte_order_mark", "", "", "",
     [](const fs::path &d) {
       Write(d / "config.ini", "\xEF\xBB\xBF" + kConfigHead +
                                   "[Sound]\nVolume = 40\n[GamepadMap]\nGamepadDeadzone = 10000\n");
       return std::vector<std::string>{};
     },
     "", 0,
     [](const fs::path &d) {
       const std::string text = hostmain::ReadFile(d / "config.ini");
       EXPECT_EQ(text.rfind("\xEF\xBB\xBF[General]\n", 0), 0u) << text;
       EXPECT_EQ(text.find("[Sound]"), text.rfind("[Sound]")) << text;
       EXPECT_NE(text.find("Volume = 40\n"), std::string::npos) << text;
       EXPECT_NE(text.find("GamepadDeadzone = 3277\n"), std::string::npos) << text;
     }},
};

TEST(BadInputTable, EachCasePrintsItsLineAndExitCode) {
  fs::path exe_dir = hostmain::FreshDir("bad_input");
  fs::path program = exe_dir / fs::path(HOSTMAIN_BRASSWICK).filename();
  fs::copy_file(HOSTMAIN_BRASSWICK, program);
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.name);
    fs::path d = exe_dir / row.name;
    fs::create_directories(d / "dumps");
    Write(d / "config.ini", kConfigHead + row.config);
    fs::remove(exe_dir / "keybinds.ini");
    if (!row.keybinds.empty()) Write(exe_dir / "keybinds.ini", row.keybinds);
    std::vector<std::string> argv = {program.string(), "--config", (d / "config.ini").string()};
    if (!row.script.empty()) {
      Write(d / "run.txt", row.script);
      argv.insert(argv.end(), {"--script", (d / "run.txt").string()});
    }
    std::vector<std::string> extra = row.setup(d);
    argv.insert(argv.end(), extra.begin(), extra.end());
    const std::string rom = RomOf(row, d);
    if (!rom.empty()) argv.push_back(rom);
    hostmain::ChildResult r =
        hostmain::RunChild(d, argv,
                           {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VORNAK_RUN_FRAMES=3",
                            "VORNAK_DUMP_DIR=" + (d / "dumps").string()});
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    std::string both = r.out + "\n" + r.err;
    if (row.line.empty()) {
      EXPECT_EQ(r.err.find(".ini:"), std::string::npos) << r.err;
    } else {
      std::string line = Expand(row.line, d, exe_dir, rom);
      if (size_t at = line.find("{len}"); at != std::string::npos)
        line.replace(at, 5, std::to_string((d / kLongName).string().size()));
      EXPECT_EQ(CountLines(r.out, line) + CountLines(r.err, line), 1)
          << "expected once: " << line << "\n" << both;
    }
    if (row.check) row.check(d);
  }
}

}  // namespace
