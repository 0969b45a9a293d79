// An in-memory mod provider for launcher tests: every entry of the
// provider table works on plain records the test fills, every call is
// logged as one line of text, and any call can be scripted to fail (with
// or without a message) by its log line.
#pragma once
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "launcher/mod_provider.h"

struct FakeModFeature {
  RecompLauncherCModFeature record{};
  std::vector<RecompLauncherCModOption> options;
  std::map<std::string, std::vector<RecompLauncherCModChoice>> choices;  // by option id
  std::vector<RecompLauncherCModResource> resources;
  std::vector<RecompLauncherCModDiagnostic> diagnostics;
};

struct FakeModPackage {
  RecompLauncherCModPackage record{};
  std::vector<std::string> versions;  // installed versions, ascending
  std::vector<RecompLauncherCModOption> options;
  std::map<std::string, std::vector<RecompLauncherCModChoice>> choices;  // by option id
};

class FakeModProvider {
 public:
  FakeModProvider();
  FakeModProvider(const FakeModProvider &) = delete;  // the table points at this object
  FakeModProvider &operator=(const FakeModProvider &) = delete;

  // Records (references stay valid while more are added).
  FakeModPackage &add_package(const char *id, const char *name, const char *version = "1.0.0");
  FakeModFeature &add_feature(const char *package_id, const char *id, const char *name = "",
                              const char *group = "");
  static RecompLauncherCModOption option(const char *id, const char *label, int type, const char *value);
  static RecompLauncherCModChoice choice(const char *value, const char *label);

  // The provider table over this fake; entries may be cleared afterwards to
  // model a provider that does not offer them.
  RecompLauncherCModProvider &table() { return table_; }

  // The next calls whose log line equals `call` fail, leaving `message`
  // (possibly empty) as the provider's error; fail_once only once.
  void fail(const std::string &call, const std::string &message = "");
  void fail_once(const std::string &call, const std::string &message = "");
  // Log lines since the last clear, e.g. "feature_enable pkg feat 1".
  std::vector<std::string> calls;
  // The log lines that start with prefix, in order.
  std::vector<std::string> calls_of(const std::string &prefix) const;

  std::deque<FakeModPackage> packages;
  std::deque<FakeModFeature> features;
  std::vector<RecompLauncherCModDiagnostic> failed_packages;
  std::vector<std::string> installed_archives;
  std::string error_text;

  // Entry points of the table (user data is the fake).
  static FakeModProvider &of(void *user) { return *static_cast<FakeModProvider *>(user); }
  bool log_and_check(const std::string &line);
  FakeModPackage *package(const char *id);
  FakeModFeature *feature(const char *package_id, const char *feature_id);

 private:
  RecompLauncherCModProvider table_{};
  std::map<std::string, std::string> failures_;
  std::map<std::string, std::string> failures_once_;
};
