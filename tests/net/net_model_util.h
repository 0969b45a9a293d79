// A launcher model with netplay available over a fake provider client.
#pragma once
#include <cstring>

#include "launcher/launcher_model.h"
#include "net/fake_netplay_provider.h"

inline LauncherHostConfig netplay_host(RecompLauncherCNetplayCallbacks *cb) {
  LauncherHostConfig h{};
  h.title = "Test Title";
  h.console_name = "SUPER NINTENDO";
  h.media_noun = "ROM";
  h.config_path = "config.ini";
  h.players = 2;
  h.netplay_offered = 1;
  h.netplay_callbacks = cb;
  return h;
}

// The model is large; tests share one static record, started afresh.
inline LauncherModel &netplay_model(FakeNetplayClient &client) {
  static LauncherModel m;
  static LauncherHostConfig host;
  host = netplay_host(&client.table);
  launcher_model_init(&m, nullptr, &host, nullptr);
  client.calls.clear();
  return m;
}
