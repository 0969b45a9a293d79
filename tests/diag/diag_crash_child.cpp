// A program that installs the host's crash handlers the way start-up does
// and then fails in the way its argument names. For page faults it prints
// the address of its PROT_NONE page first, so the test knows where the
// fault hit.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_report.h"

namespace {

constexpr size_t kOffset = 0x40;

char *NoAccessPage() {
  void *p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    perror("diag_crash_child: mmap");
    exit(2);
  }
  printf("page %p\n", p);
  fflush(stdout);
  return (char *)p;
}

volatile bool g_stop_recursion;  // never set: the recursion runs away

__attribute__((noinline)) int Recurse(int depth) {
  if (g_stop_recursion) return 0;
  volatile char pad[512];
  pad[depth % 512] = (char)depth;
  return Recurse(depth + 1) + pad[(depth + 1) % 512];
}

}  // namespace

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "exit";
  host_report_install_crash_handlers();
  host_report_breadcrumb("crash child: %s", mode);
  if (!strcmp(mode, "write")) {
    *(volatile char *)(NoAccessPage() + kOffset) = 1;
  } else if (!strcmp(mode, "read")) {
    char c = *(volatile char *)(NoAccessPage() + kOffset);
    printf("%d\n", c);
  } else if (!strcmp(mode, "execute")) {
    ((void (*)(void))(NoAccessPage() + kOffset))();
  } else if (!strcmp(mode, "recurse")) {
    printf("%d\n", Recurse(0));
  } else if (!strcmp(mode, "abort")) {
    abort();
  }
  return 0;
}
