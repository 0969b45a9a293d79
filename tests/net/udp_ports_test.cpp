// UDP port probes against real sockets held by the test, and the endpoint
// text helpers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "launcher/udp_ports.h"

namespace {

// A UDP socket bound to the wildcard address at port (0 picks one); -1 when
// the bind fails (the port is then held by someone else anyway).
int hold(int port, int *bound_port = nullptr) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  if (bound_port) *bound_port = ntohs(a.sin_port);
  return fd;
}

struct Held {
  std::vector<int> fds;
  Held(int first, int last) {
    for (int p = first; p <= last; p++) fds.push_back(hold(p));
  }
  ~Held() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};

TEST(UdpPorts, HeldPortIsTakenUntilClosed) {
  int port = 0;
  int fd = hold(0, &port);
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
    Held all(7778, 7809);
    strcpy(buf, "untouched");
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(launcher_udp_find_free_port(7778, 32), -1);
    // One port freed: it is the one chosen.
    close(all.fds[5]);
    all.fds[5] = -1;
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0.0.0.0:7783");
  }
  strcpy(buf, "untouched");
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 16), 0);
  EXPECT_EQ(strncmp(buf, "0.0.0.0:7", 9), 0) << buf;
}

TEST(UdpPorts, SearchStopsAtTheLastPort) {
  Held top(65530, 65535);
  // Probing 65536 would bind an ephemeral port (the number wraps to 0) and
  // report a port; the search must give up instead.
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
  close(top.fds[4]);
  top.fds[4] = -1;
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65534);
  // Defaults: a bad base becomes 7777, a bad span 32.
  Held base(7777, 7777);
  int p = launcher_udp_find_free_port(-5, 0);
  EXPECT_TRUE(p == -1 || (p >= 7778 && p <= 7808)) << p;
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
