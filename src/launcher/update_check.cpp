// The toolchain update check can take many seconds (it asks the network), so
// it runs on a helper thread that only fills the answer record below; the
// main thread polls for the answer each frame and applies it to the model.
// One check at a time; the end of the launcher run joins the thread.
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/launcher_operations.h"

namespace {

struct UpdateCheck {
  std::mutex lock;
  std::thread thread;
  bool running = false;
  bool answered = false;
  int result = 0;
  char installed[64] = {};
  char latest[64] = {};
  // A check still asking the network when the process exits is let go
  // rather than aborting the exit; a launcher run joins it before it ends.
  ~UpdateCheck() {
    if (thread.joinable()) thread.detach();
  }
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
}

}  // namespace

void launcher_update_check_start(LauncherModel *m) {
  if (!m || !m->toolchain_update_check) return;
  UpdateCheck &c = check();
  {
    std::lock_guard<std::mutex> g(c.lock);
    if (c.running) return;
  }
  // An earlier check has answered: its thread ends at once.
  if (c.thread.joinable()) c.thread.join();
  std::lock_guard<std::mutex> g(c.lock);
  c.running = true;
  c.answered = false;
  m->update_check_pending = true;
  try {
    c.thread = std::thread(run_check, m->toolchain_update_check);
  } catch (const std::system_error &) {
    c.running = false;
    m->update_check_pending = false;
  }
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

bool launcher_update_check_running(void) {
  UpdateCheck &c = check();
  std::lock_guard<std::mutex> g(c.lock);
  return c.running;
}

void launcher_update_check_join(void) {
  UpdateCheck &c = check();
  if (c.thread.joinable()) c.thread.join();
}
