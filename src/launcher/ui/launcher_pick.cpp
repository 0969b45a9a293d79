// The file-picking front: native dialog first, built-in browser when the
// desktop has none or it failed.
#include "launcher/ui/launcher_pick.h"

#include <cstring>

#include "launcher/ui/launcher_platform_calls.h"

bool g_native_picker_failed = false;

namespace {

constexpr size_t kPickBuf = 512;
char g_pick_buf[kPickBuf];

// The native layer's answer, or a failure when it could not run or the kind
// has no dialog.
int native_pick(const PickRequest &r) {
  std::vector<const char *> pats;
  pats.reserve(r.patterns.size());
  for (const auto &p : r.patterns) pats.push_back(p.c_str());
  const char *title = r.title.empty() ? nullptr : r.title.c_str();
  const char *label = r.filter_label.empty() ? nullptr : r.filter_label.c_str();
  memset(g_pick_buf, 0, sizeof g_pick_buf);
  int result;
  switch (r.kind) {
    case kPickOpenFile:
      result = launcher_try_pick_file(title, pats.data(), (int)pats.size(), label, g_pick_buf, kPickBuf);
      break;
    case kPickSaveFile:
      result = launcher_try_pick_save_file(title, pats.data(), (int)pats.size(), label, g_pick_buf, kPickBuf);
      break;
    case kPickFolder:
      result = launcher_try_pick_folder(title, g_pick_buf, kPickBuf);
      break;
    default:
      return -1;
  }
  // The native layer fails an answer that does not fit; an unterminated
  // buffer is treated the same, never handed on cut.
  if (result == 1 && strnlen(g_pick_buf, kPickBuf) == kPickBuf) return -1;
  return result;
}

}  // namespace

void ui_pick(LauncherModel *model, PickRequest request) {
  if (launcher_native_file_picker_available()) {
    int result = native_pick(request);
    if (result == 1) {
      if (request.on_done) request.on_done(g_pick_buf);
      return;
    }
    if (result == 0) {
      if (request.on_done) request.on_done(nullptr);
      return;
    }
    g_native_picker_failed = true;
  }
  open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *filter_label, std::function<void(const char *)> on_done) {
  PickRequest r;
  r.kind = kPickOpenFile;
  if (title) r.title = title;
  r.patterns = std::move(patterns);
  if (filter_label) r.filter_label = filter_label;
  r.on_done = std::move(on_done);
  ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel *model, const char *title, std::function<void(const char *)> on_done) {
  PickRequest r;
  r.kind = kPickFolder;
  if (title) r.title = title;
  r.on_done = std::move(on_done);
  ui_pick(model, std::move(r));
}
