// UDP port probes against real sockets held by the test, and the endpoint
// text helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/udp_ports.h"
#include "net/held_ports.h"

namespace {

TEST(UdpPorts, HeldPortIsTakenUntilClosed) {
  int port = 0;
  int fd = hold_udp_port(0, &port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(launcher_udp_port_available(port), 0);
  close(fd);
  EXPECT_EQ(launcher_udp_port_available(port), 1);
  EXPECT_EQ(launcher_udp_port_available(0), 0);
  EXPECT_EQ(launcher_udp_port_available(65536), 0);
  EXPECT_EQ(duv_net_startup(), 1);  // started by the first probe
}

TEST(UdpPorts, GuestBindWhenEveryGuestPortIsHeld) {
  char buf[64];
  {
    HeldPortRun all(32);
    ASSERT_EQ(all.count(), 32);
    GuestPortsAt guest(all);
    strcpy(buf, "untouched");
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(launcher_udp_find_free_port(all.first(), 32), -1);
    // One port freed: it is the one chosen.
    all.release(5);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), "0.0.0.0:" + std::to_string(all.first() + 5));
  }
  strcpy(buf, "untouched");
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  // The default range is 7778..7809; probes only, nothing stays bound.
  ASSERT_EQ(launcher_udp_prepare_guest_bind(buf, 16), 0);
  ASSERT_EQ(strncmp(buf, "0.0.0.0:", 8), 0) << buf;
  int port = atoi(buf + 8);
  EXPECT_TRUE(port >= 7778 && port <= 7809) << buf;
}

// The top ports cannot come from the system, so every run on the machine
// takes turns for them: a lock on the temp folder, released at the end.
class TopPortsTurn {
 public:
  TopPortsTurn() : fd_(open("/tmp", O_RDONLY | O_DIRECTORY)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~TopPortsTurn() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_;
};

TEST(UdpPorts, SearchStopsAtTheLastPort) {
  TopPortsTurn turn;
  std::vector<int> top;
  for (int p = 65530; p <= 65535; p++) top.push_back(hold_udp_port(p));
  // Probing 65536 would bind an ephemeral port (the number wraps to 0) and
  // report a port; the search must give up instead.
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
  close(top[4]);
  top[4] = -1;
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65534);
  for (int fd : top)
    if (fd >= 0) close(fd);
  // Defaults: a bad base becomes 7777, a bad span 32 (probes only).
  int p = launcher_udp_find_free_port(-5, 0);
  EXPECT_TRUE(p == -1 || (p >= 7777 && p <= 7808)) << p;
}

TEST(UdpPorts, EndpointPort) {
  struct Case {
    const char *text;
    int port;
  } cases[] = {
      {nullptr, 7777},       {"", 7777},          {"10.0.0.2", 7777},      {"10.0.0.2:", 7777},
      {"10.0.0.2:70000", 7777}, {"10.0.0.2:0", 7777}, {"[::1]:9000", 9000}, {"h:1234junk", 1234},
      {"h:65535", 65535},
  };
  for (const Case &c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(UdpPorts, EndpointSetPort) {
  struct Case {
    const char *before;
    int size, port, result;
    const char *after;
  } cases[] = {
      {":7777", 64, 7790, 0, "0.0.0.0:7790"},
      {"192.168.1.4", 64, 7790, 0, "192.168.1.4:7790"},
      {"", 64, 7790, 0, "0.0.0.0:7790"},
      {"10.0.0.1:7777", 64, 0, -1, "10.0.0.1:7777"},
      {"10.0.0.1:7777", 64, 65536, -1, "10.0.0.1:7777"},
      {"10.0.0.1:7777", 3, 7790, -1, "10.0.0.1:7777"},
      {"[::1]:7777", 64, 9000, 0, "[::1]:9000"},
      {"10.0.0.1:7777", 10, 7790, -1, "10.0.0.1:"},  // cut: the buffer holds the truncated text
  };
  for (const Case &c : cases) {
    char buf[64];
    strcpy(buf, c.before);
    EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result) << c.before;
    EXPECT_STREQ(buf, c.after) << c.before;
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 7790), -1);
  // The address keeps at most 63 characters.
  char long_text[128];
  memset(long_text, 'a', 100);
  strcpy(long_text + 100, ":1");
  EXPECT_EQ(launcher_endpoint_set_port(long_text, sizeof long_text, 2), 0);
  EXPECT_EQ(strlen(long_text), 63u + 2u);
}

}  // namespace
