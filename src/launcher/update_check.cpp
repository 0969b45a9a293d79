// The toolchain update check can take many seconds (it asks the network), so
// it runs on a helper thread; the main thread polls for the answer each frame
// and applies it to the model. One check at a time.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/launcher_operations.h"

namespace {

struct UpdateCheck {
  std::mutex lock;
  std::condition_variable finished;
  bool running = false;
  bool answered = false;
  int result = 0;
  char installed[64] = {};
  char latest[64] = {};
};

UpdateCheck &check() {
  static UpdateCheck c;
  return c;
}

void run_check(int (*fn)(char *, size_t, char *, size_t)) {
  char installed[64] = {}, latest[64] = {};
  int result = fn(installed, sizeof installed, latest, sizeof latest);
  installed[63] = latest[63] = '\0';
  UpdateCheck &c = check();
  std::lock_guard<std::mutex> g(c.lock);
  c.result = result;
  memcpy(c.installed, installed, sizeof installed);
  memcpy(c.latest, latest, sizeof latest);
  c.answered = true;
  c.running = false;
  c.finished.notify_all();
}

}  // namespace

void launcher_update_check_start(LauncherModel *m) {
  if (!m || !m->toolchain_update_check) return;
  UpdateCheck &c = check();
  std::unique_lock<std::mutex> g(c.lock);
  if (c.running) return;
  c.running = true;
  c.answered = false;
  m->update_check_pending = true;
  std::thread(run_check, m->toolchain_update_check).detach();
}

bool launcher_model_poll_update_check(LauncherModel *m) {
  if (!m || !m->update_check_pending) return false;
  UpdateCheck &c = check();
  std::lock_guard<std::mutex> g(c.lock);
  if (!c.answered) return false;
  c.answered = false;
  m->update_check_pending = false;
  if (c.installed[0]) safe_copy(m->installed_version, sizeof m->installed_version, c.installed);
  if (c.latest[0]) safe_copy(m->latest_version, sizeof m->latest_version, c.latest);
  if (c.result) m->update_available = true;
  // The wizard opens on the toolchain step only while it still shows the
  // first step and nothing else is running.
  if (m->setup_step == 1 && !m->job_running)
    m->setup_step = !m->setup_needed || !m->update_available ? 1 : (m->update_skipped ? 1 : 0);
  return true;
}

void launcher_update_check_join(void) {
  UpdateCheck &c = check();
  std::unique_lock<std::mutex> g(c.lock);
  c.finished.wait(g, [&] { return !c.running; });
}
