// Environment variables a test sets, put back as they were when it ends, so
// the cases of one binary can share a process.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets name to value (null: unsets it) until the guard ends.
  ScopedEnv(const char *name, const char *value) { set(name, value); }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
  }
  // The first change of a name records the value to restore.
  void set(const char *name, const char *value) {
    bool known = false;
    for (const auto &s : saved_) known = known || s.first == name;
    if (!known) {
      const char *old = getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    apply(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  void unset(const char *name) { set(name, nullptr); }

 private:
  static void apply(const char *name, const std::optional<std::string> &value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
