// Reading the small text files a player, a download or a mod hands the
// program (config.ini and what it includes, launcher-window.ini, rom.cfg,
// shader presets and their sources) without ever waiting on a FIFO or a
// device or pulling a huge file into memory; the work budget of a read that
// follows include lines; and the rule that makes a settings line a section
// header, shared by the readers and the writers of config.ini so a writer
// edits exactly the lines the readers take.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// Size limits of settings texts: config.ini and each file it includes, and
// what one read of a file with all its includes may open and read.
constexpr size_t kSettingsFileMaxBytes = 1u << 20;
constexpr int kSettingsIncludeMaxFiles = 64;
constexpr size_t kSettingsIncludeMaxBytes = 4u << 20;
// Size limit of the files of a few short lines: rom.cfg and the other media
// sidecars, launcher-window.ini. Far above any path a file system takes; a
// bigger file is not ours.
constexpr size_t kSmallTextFileMaxBytes = 64 * 1024;

enum class TextFileStatus {
  kRead,
  kMissing,  // no such file (or a directory on the way is missing)
  kRefused,  // exists but is not read: the reason is in *why
};

// Reads the regular file at path whole into *out. Anything else (a folder,
// a FIFO, a device) is refused without waiting: the open does not block, and
// a FIFO or device is not opened at all. A file larger than max_bytes is
// refused too, as is one that cannot be opened or read for any other reason.
// *why (when given) gets a short reason such as "not a regular file" or
// "larger than 1048576 bytes". *out is left as it was unless the result is
// kRead.
TextFileStatus ReadTextFile(const char *path, size_t max_bytes, std::string *out, std::string *why);
// The open of ReadTextFile for readers of other files (a ROM image): the
// descriptor of the regular file at path, opened without waiting, with
// *status kRead; or -1 with *status kMissing, or kRefused and the reason in
// *why. The caller closes the descriptor.
int OpenRegularFile(const char *path, size_t max_bytes, TextFileStatus *status, std::string *why);

// Device and inode of a file, so the file is recognised under another
// spelling of its path or through a link.
struct FileIdentity {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileIdentity &o) const { return dev == o.dev && ino == o.ino; }
};
bool GetFileIdentity(const char *path, FileIdentity *id);

// What one read of a file and everything it includes may still open and
// read. Without it a few small files that each include the next several
// times would make the read exponential in the depth of the chain.
struct IncludeBudget {
  int files_left;
  size_t bytes_left;
  bool Spent() const { return files_left <= 0 || bytes_left == 0; }
  // One more file opened (or tried) and `bytes` more read.
  void Charge(size_t bytes) {
    files_left--;
    bytes_left -= bytes < bytes_left ? bytes : bytes_left;
  }
};

// One read of a settings file and everything it includes: the files being
// read now (by identity, so a cycle is caught under any spelling of a path),
// the includes refused so far (so each refusal is said once) and the budget.
class IncludeChain {
 public:
  // A fresh read: nothing on the chain, nothing refused, a full budget.
  void Start() {
    reading_.clear();
    refused_.clear();
    budget_ = IncludeBudget{kSettingsIncludeMaxFiles, kSettingsIncludeMaxBytes};
    budget_said_ = false;
  }
  // Whether the include `inc` on line line_no of `from` is refused because
  // that file is already being read; the first refusal of each file gets
  // one line on stderr, "<who>: <from>:<line_no>: not including ...".
  bool RefusesLoop(const char *who, const char *from, int line_no, const std::string &inc);
  // Whether it is refused because the read has opened or read all it may;
  // the first such refusal of the read gets one line on stderr, as above.
  bool RefusesOverBudget(const char *who, const char *from, int line_no, const std::string &inc);
  // A file was opened (or tried) and `bytes` of it read.
  void Charge(size_t bytes) { budget_.Charge(bytes); }
  // Around the lines of one file; Leave only after an Enter that gave true.
  bool Enter(const char *path);
  void Leave() { reading_.pop_back(); }

 private:
  // Whether path is a file already being read; *say tells whether this is
  // the first time the read refuses it.
  bool IsBeingRead(const std::string &path, bool *say);
  // Whether the read has opened or read all it may; *say as above.
  bool BudgetSpent(bool *say) {
    *say = budget_.Spent() && !budget_said_;
    budget_said_ |= budget_.Spent();
    return budget_.Spent();
  }

  std::vector<FileIdentity> reading_;
  std::vector<std::string> refused_;
  IncludeBudget budget_{kSettingsIncludeMaxFiles, kSettingsIncludeMaxBytes};
  bool budget_said_ = false;
};

// The one rule the readers and the writers of config.ini share for '#':
// it begins a comment except inside double quotes. A writer puts a value
// that holds '#' (a "#shaders" folder, a "#1 fan" name) in double quotes;
// a reader takes a value that begins and ends with '"' without them. So a
// value is read back as it was written, and a rewrite keeps it whole.
//
// The position of the line's comment, or npos: the first '#', or, when a
// '"' comes before it, the first '#' after the line's last '"' (the quoted
// stretch runs from the first '"' to the last, so quotes inside a quoted
// value need no escape).
size_t IniCommentStart(const char *line);
// The value as written to the file: in double quotes when it holds '#' or
// is itself in double quotes, else unchanged.
std::string IniQuoteValue(const std::string &value);
// The value as read back: a value that begins and ends with '"' (at least
// two characters) without those two, in place; others unchanged.
char *IniUnquoteValue(char *value);
// 3 when text begins with the UTF-8 byte-order mark (EF BB BF) that some
// editors write first, else 0. Readers skip it; writers keep it.
size_t IniBomLength(const std::string &text);

// A settings line is a section header when, after a '#' comment and the
// blanks and carriage returns around it are removed, it begins with '['.
// It names a section only when it also ends with ']': *name (when given)
// gets the text between the brackets, otherwise "" and the result is
// false. So "[Sound" and "[Sound] x" are headers of no section: the lines
// under them belong to no section the readers use.
bool IniIsHeaderLine(const std::string &line);
bool IniHeaderSection(const std::string &line, std::string *name);
