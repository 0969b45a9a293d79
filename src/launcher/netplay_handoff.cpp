// The netplay hand-off, as steps: check the provider offers what is needed,
// read the launch record, let the provider take it, ask for the settled
// session, clear the mods for the match, and answer in "<record>.status".
#include "launcher/netplay_handoff.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_host_config.h"
#include "launcher/launcher_settings.h"
#include "launcher/mod_provider.h"
#include "launcher/netplay_callbacks.h"
#include "runtime/util.h"

namespace {

// Shared by the stored reason and the provider's own text; snprintf cuts a longer message to fit.
constexpr size_t kReasonSize = 512;

// State handed from step to step. A step either returns true or leaves its explanation in reason,
// and h.cb is only usable after provider_offers_handoff has succeeded.
struct Handoff {
  const char *path;
  const LauncherHostConfig *host;
  const RecompLauncherCNetplayCallbacks *cb;
  char *content;  // NUL-terminated record, malloc'd
  uint8_t session[kNetplaySessionRecordSize];
  char reason[kReasonSize];
};

// The result is always false, so a step can record its reason and stop in one statement. Formats
// without a conversion simply ignore arg.
bool fail(Handoff &h, const char *format, const char *arg = nullptr) {
  snprintf(h.reason, sizeof h.reason, format, arg);
  return false;
}

// Must run first: its success proves that host and the two required slots are not null, and the
// later steps use them without checking again.
bool provider_offers_handoff(Handoff &h) {
  h.cb = h.host ? h.host->netplay_callbacks : nullptr;
  if (h.cb && h.cb->launch_record && h.cb->session_record) return true;
  return fail(h, "this build of the game cannot start a match it did not negotiate itself; update the game");
}

bool read_record(Handoff &h) {
  FILE *f = fopen(h.path, "rb");
  if (!f) return fail(h, "cannot read the launch record %s", h.path);
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // Also covers a failed seek or ftell, which leave -1. A record of 4194304 bytes is accepted, one
  // of 4194305 is refused.
  if (size <= 0 || (unsigned long)size > kNetplayLaunchRecordMax) {
    fclose(f);
    return fail(h, "the launch record %s is empty or too large", h.path);
  }
  // One byte extra for the terminator. If reading fails, the buffer stays in h and is freed by
  // launcher_netplay_handoff.
  h.content = static_cast<char *>(malloc((size_t)size + 1));
  bool ok = h.content && fseek(f, 0, SEEK_SET) == 0 && fread(h.content, 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  if (!ok) return fail(h, "cannot read the launch record %s", h.path);
  h.content[size] = '\0';
  return true;
}

bool provider_takes_record(Handoff &h) {
  char provider_reason[kReasonSize] = {0};
  if (h.cb->launch_record(h.cb->user, h.content, provider_reason, sizeof provider_reason) == 0) return true;
  provider_reason[sizeof provider_reason - 1] = '\0';
  return fail(h, "%s", provider_reason[0] ? provider_reason : "the game refused the launch record");
}

// memcpy allows any alignment; the value is read in the machine's own byte order.
uint32_t read_u32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

bool match_settled(Handoff &h) {
  memset(h.session, 0, sizeof h.session);
  if (h.cb->session_record(h.cb->user, h.session) != 0 && read_u32(h.session) != 0) return true;
  const char *err = h.cb->last_error ? h.cb->last_error(h.cb->user) : nullptr;
  if (err && *err) return fail(h, "the game could not settle the match: %s", err);
  return fail(h, "the game could not settle the match");
}

bool mods_cleared(Handoff &h, const char *rom_path) {
  // Having no mod provider, or one without this operation, counts as cleared.
  const RecompLauncherCModProvider *mods = h.host->mod_provider;
  if (!mods || !mods->netplay_apply) return true;
  if (mods->netplay_apply(mods->user_data, rom_path ? rom_path : "", nullptr)) return true;
  return fail(h, "the game's mods could not be cleared for the match");
}

// Bytes 1..31 become a space; '"' and '\\' get a backslash.
std::string json_escape(const char *text) {
  std::string out;
  for (const char *c = text; *c; ++c) {
    // Unsigned, because where char is signed a UTF-8 byte would be negative, pass the test below
    // 32 and become a space.
    unsigned char b = (unsigned char)*c;
    if (b < 32) out += ' ';
    else if (b == '"' || b == '\\') (out += '\\') += (char)b;
    else out += (char)b;
  }
  return out;
}

void write_status(const char *record_path, bool ok, const char *reason) {
  char status_path[1100];
  int n = snprintf(status_path, sizeof status_path, "%s.status", record_path);
  // ".status" and the terminator take 8 of the 1100 bytes, so a record path longer than 1092
  // characters gets no status file.
  if (n < 0 || (size_t)n >= sizeof status_path) return;
  std::string json = ok ? std::string("{\"ok\":true}\n") : "{\"ok\":false,\"why\":\"" + json_escape(reason) + "\"}\n";
  WriteFileAtomic(status_path, json.data(), json.size(), false);
}

}  // namespace

int launcher_netplay_handoff(const char *record_path, LauncherSettings *settings, const LauncherHostConfig *host,
                             const char *rom_path, char *out, size_t out_size) {
  Handoff h{};
  h.path = record_path ? record_path : "";
  h.host = host;
  // The chain stops at the first failure, so reason describes that step. The order matters: the
  // session is asked for only after the provider has taken the record.
  bool ok = provider_offers_handoff(h) && read_record(h) && provider_takes_record(h) && match_settled(h) &&
            mods_cleared(h, rom_path);
  // Freed on both outcomes; h starts zeroed, so this is free(nullptr) when no record was read.
  free(h.content);
  if (!ok) {
    fprintf(stderr, "netplay handoff: %s\n", h.reason);
    write_status(h.path, false, h.reason);
    return 1;
  }
  if (h.cb->started) h.cb->started(h.cb->user);
  // The copy takes its length from the settings field, which netplay_model.cpp asserts to be
  // exactly the session record size.
  if (settings) memcpy(settings->netplay_session, h.session, sizeof settings->netplay_session);
  if (out && out_size) snprintf(out, out_size, "%s", rom_path ? rom_path : "");
  int32_t slot;
  memcpy(&slot, h.session + 4, 4);
  fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", h.path, read_u32(h.session + 140), slot);
  write_status(h.path, true, nullptr);
  return 0;
}
