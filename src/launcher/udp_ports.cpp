// UDP port probing over BSD sockets. Each probe opens an IPv4 datagram
// socket, binds it to the wildcard address at the port, and closes it at
// once: no socket option is set and nothing is sent, so a port held by any
// other program reads as taken. The endpoint helpers edit "address:port"
// texts, where the last colon separates the two.
#include "launcher/udp_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultPort = 7777;
constexpr int kDefaultSpan = 32;
constexpr int kGuestFirstPort = 7778;
constexpr int kGuestPortCount = 32;
// "0.0.0.0:65535" plus its terminator.
constexpr int kMinGuestBindText = 16;
constexpr size_t kAddressMax = 64;

int started = 0;
int guest_first_port = kGuestFirstPort;
int guest_port_count = kGuestPortCount;

bool valid_port(int port) { return port >= 1 && port <= 65535; }

bool bind_test(int port) {
  duv_net_startup();
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

// POSIX sockets need no start-up; the flag keeps the first-call answer.
int duv_net_startup(void) {
  if (started) return started;
  started = 1;
  return 0;
}

int launcher_udp_port_available(int port) { return valid_port(port) && bind_test(port) ? 1 : 0; }

int launcher_udp_find_free_port(int base_port, int span) {
  if (!valid_port(base_port)) base_port = kDefaultPort;
  if (span <= 0) span = kDefaultSpan;
  for (int i = 0; i < span && base_port + i <= 65535; i++)
    if (bind_test(base_port + i)) return base_port + i;
  return -1;
}

int launcher_udp_prepare_guest_bind(char *out, int out_size) {
  if (!out || out_size < kMinGuestBindText) return -1;
  int port = launcher_udp_find_free_port(guest_first_port, guest_port_count);
  if (port < 0) return -1;
  int n = snprintf(out, static_cast<size_t>(out_size), "0.0.0.0:%d", port);
  return n > 0 && n < out_size ? 0 : -1;
}

void launcher_udp_set_guest_ports(int first_port, int count) {
  bool keep = valid_port(first_port) && count > 0;
  guest_first_port = keep ? first_port : kGuestFirstPort;
  guest_port_count = keep ? count : kGuestPortCount;
}

int launcher_endpoint_port(const char *endpoint) {
  if (!endpoint || !*endpoint) return kDefaultPort;
  const char *colon = strrchr(endpoint, ':');
  if (!colon || !colon[1]) return kDefaultPort;
  int port = atoi(colon + 1);
  return valid_port(port) ? port : kDefaultPort;
}

int launcher_endpoint_set_port(char *endpoint, int size, int port) {
  if (!endpoint || size < 4 || !valid_port(port)) return -1;
  char address[kAddressMax];
  const char *colon = strrchr(endpoint, ':');
  size_t len = colon ? static_cast<size_t>(colon - endpoint) : strlen(endpoint);
  if (len > kAddressMax - 1) len = kAddressMax - 1;
  memcpy(address, endpoint, len);
  address[len] = '\0';
  if (!address[0]) snprintf(address, sizeof address, "0.0.0.0");
  int n = snprintf(endpoint, static_cast<size_t>(size), "%s:%d", address, port);
  return n >= 1 && n < size ? 0 : -1;
}
