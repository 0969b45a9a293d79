/*
 * Reads settings text with a size limit and supplies the line rules for INI files. ReadTextFile
 * gets its descriptor from OpenRegularFile, which separates a missing file from a refused one and
 * gives the reason. IncludeChain recognises files by device and inode, and knows only those that
 * Enter has recorded, so the loop check has to come before entering an include. The INI helpers
 * share IniCommentStart, so that a '#' inside quotes is treated alike.
 */
#include "host/config_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string larger_than(size_t max_bytes) {
  return "larger than " + std::to_string(max_bytes) + " bytes";
}

// Returns the status so that callers can set the reason and the result in one step; why may be
// null.
TextFileStatus refuse(std::string *why, const std::string &reason) {
  if (why) *why = reason;
  return TextFileStatus::kRefused;
}

const char *kind_problem(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  return S_ISDIR(mode) ? "a folder, not a file" : "not a regular file";
}

// The text before a '#' comment, without the blanks and carriage returns around.
std::string clean_line(const std::string &line) {
  const size_t hash = IniCommentStart(line.c_str());
  std::string s = line.substr(0, hash == std::string::npos ? line.size() : hash);
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b + 1 - a);
}

}  // namespace

// On success the caller owns the descriptor and must close it. A missing file gives -1 and leaves
// why untouched.
int OpenRegularFile(const char *path, size_t max_bytes, TextFileStatus *status, std::string *why) {
  *status = TextFileStatus::kMissing;
  if (!path || !*path) return -1;
  // The kind is checked before the open, so a FIFO or a device is never
  // opened (opening some devices does something); the open itself does not
  // block either, and fstat checks the file that was really opened.
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return -1;
    *status = refuse(why, strerror(errno));
    return -1;
  }
  if (const char *problem = kind_problem(st.st_mode)) {
    *status = refuse(why, problem);
    return -1;
  }
  if ((unsigned long long)st.st_size > max_bytes) {
    *status = refuse(why, larger_than(max_bytes));
    return -1;
  }
  // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps child
  // programs from inheriting the descriptor.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // The file may vanish between stat and open; that still counts as missing.
    if (errno != ENOENT && errno != ENOTDIR) *status = refuse(why, strerror(errno));
    return -1;
  }
  std::string problem;
  // The error text is taken before close, which may change errno.
  if (fstat(fd, &st) != 0) problem = strerror(errno);
  else if (const char *p = kind_problem(st.st_mode)) problem = p;
  if (!problem.empty()) {
    close(fd);
    *status = refuse(why, problem);
    return -1;
  }
  *status = TextFileStatus::kRead;
  return fd;
}

// The text is gathered locally and handed over only after a complete read, so a failure leaves out
// as it was.
TextFileStatus ReadTextFile(const char *path, size_t max_bytes, std::string *out, std::string *why) {
  TextFileStatus status;
  int fd = OpenRegularFile(path, max_bytes, &status, why);
  if (fd < 0) return status;
  std::string text, problem;
  for (;;) {
    char chunk[8192];
    ssize_t n = read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before any data arrived; try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = strerror(errno);
    if (n <= 0) break;
    // The file may have grown since it was measured.
    if (text.size() + size_t(n) > max_bytes) {
      problem = larger_than(max_bytes);
      break;
    }
    text.append(chunk, size_t(n));
  }
  close(fd);
  if (!problem.empty()) return refuse(why, problem);
  *out = std::move(text);
  return TextFileStatus::kRead;
}

// stat follows symbolic links, so different names for one file give the same identity.
bool GetFileIdentity(const char *path, FileIdentity *id) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

bool IncludeChain::IsBeingRead(const std::string &path, bool *say) {
  *say = false;
  FileIdentity id;
  if (!GetFileIdentity(path.c_str(), &id)) return false;
  bool found = false;
  for (const FileIdentity &r : reading_) found |= r == id;
  if (!found) return false;
  bool said = false;
  // The loop is found by identity but reported by spelling: each distinct path string is announced
  // once.
  for (const std::string &r : refused_) said |= r == path;
  if (!said) refused_.push_back(path);
  *say = !said;
  return true;
}

bool IncludeChain::RefusesLoop(const char *who, const char *from, int line_no, const std::string &inc) {
  bool say;
  if (!IsBeingRead(inc, &say)) return false;
  if (say)
    fprintf(stderr, "%s: %s:%d: not including %s: that file is already being read\n", who, from, line_no,
            inc.c_str());
  return true;
}

bool IncludeChain::RefusesOverBudget(const char *who, const char *from, int line_no, const std::string &inc) {
  bool say;
  if (!BudgetSpent(&say)) return false;
  if (say)
    fprintf(stderr,
            "%s: %s:%d: include limit of %d files or %zu bytes per configuration read reached; "
            "%s and later includes not read\n",
            who, from, line_no, kSettingsIncludeMaxFiles, kSettingsIncludeMaxBytes, inc.c_str());
  return true;
}

// On failure nothing is recorded.
bool IncludeChain::Enter(const char *path) {
  FileIdentity id;
  if (!GetFileIdentity(path, &id)) return false;
  reading_.push_back(id);
  return true;
}

// Looser than IniHeaderSection: "[abc" without its closing bracket is a header line here but
// yields no section name there.
bool IniIsHeaderLine(const std::string &line) {
  size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] == '[';
}

bool IniHeaderSection(const std::string &line, std::string *name) {
  std::string s = clean_line(line);
  // "[a] # note" gives "a", and "[]" is accepted with an empty name.
  bool named = s.size() >= 2 && s.front() == '[' && s.back() == ']';
  if (name) *name = named ? s.substr(1, s.size() - 2) : std::string();
  return named;
}

size_t IniCommentStart(const char *line) {
  const char *hash = strchr(line, '#');
  const char *quote = strchr(line, '"');
  if (!hash) return std::string::npos;
  // In a = "x#y" # z the first '#' lies behind a quote, so the search restarts after the last
  // quote and finds the second one.
  if (!quote || hash < quote) return size_t(hash - line);
  // A quoted stretch runs from the first '"' to the last one on the line;
  // the comment is the first '#' behind it.
  hash = strchr(strrchr(line, '"'), '#');
  return hash ? size_t(hash - line) : std::string::npos;
}

std::string IniQuoteValue(const std::string &value) {
  // A value that already has quotes gets a second pair, because IniUnquoteValue strips one: "x"
  // becomes ""x"" and reads back unchanged.
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  if (!quoted && value.find('#') == std::string::npos) return value;
  return '"' + value + '"';
}

// Cuts the closing quote in place and returns a pointer into the same buffer, so the original
// pointer still owns the memory.
char *IniUnquoteValue(char *value) {
  const size_t n = strlen(value);
  if (n < 2 || value[0] != '"' || value[n - 1] != '"') return value;
  value[n - 1] = '\0';
  return value + 1;
}

// Searching backwards from position 0 tests only the start of the text.
size_t IniBomLength(const std::string &text) { return text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; }
