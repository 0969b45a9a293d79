// UDP ports a test holds for itself: a run of consecutive ports that starts
// at one the system handed out (bind to port 0), so suites running side by
// side on one machine never hold the same ports. Each is bound to the
// wildcard address and closed when the run goes out of scope.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "launcher/udp_ports.h"

// A UDP socket on the wildcard address at port (0: the system picks one);
// -1 when the bind fails. *bound_port receives the port bound.
inline int hold_udp_port(int port, int *bound_port = nullptr) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  if (bound_port) *bound_port = ntohs(a.sin_port);
  return fd;
}

class HeldPortRun {
 public:
  // count consecutive ports, all held; first() is 0 when none could be found.
  explicit HeldPortRun(int count) {
    for (int attempt = 0; attempt < 200 && fds_.empty(); attempt++) try_run(count);
  }
  ~HeldPortRun() { close_all(); }
  HeldPortRun(const HeldPortRun &) = delete;
  HeldPortRun &operator=(const HeldPortRun &) = delete;

  int first() const { return first_; }
  int count() const { return static_cast<int>(fds_.size()); }
  // Lets port first()+i go, so a probe finds it free.
  void release(int i) {
    if (fds_[i] >= 0) close(fds_[i]);
    fds_[i] = -1;
  }

 private:
  void try_run(int count) {
    int first = 0;
    int fd = hold_udp_port(0, &first);
    if (fd < 0) return;
    fds_.push_back(fd);
    for (int i = 1; i < count && fd >= 0; i++) {
      fd = first + i <= 65535 ? hold_udp_port(first + i) : -1;
      fds_.push_back(fd);
    }
    if (fd < 0) {
      close_all();
      return;
    }
    first_ = first;
  }
  void close_all() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    fds_.clear();
  }
  std::vector<int> fds_;
  int first_ = 0;
};

// Points the launcher's guest range at a run of held ports for one scope and
// restores the default range after it.
class GuestPortsAt {
 public:
  explicit GuestPortsAt(const HeldPortRun &run) { launcher_udp_set_guest_ports(run.first(), run.count()); }
  ~GuestPortsAt() { launcher_udp_set_guest_ports(0, 0); }
  GuestPortsAt(const GuestPortsAt &) = delete;
  GuestPortsAt &operator=(const GuestPortsAt &) = delete;
};
