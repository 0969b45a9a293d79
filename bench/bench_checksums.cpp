// Checksum speed on a 2 MiB buffer (the size of the demo cartridge): our
// CRC-32 beside zlib's crc32, and our SHA-256 (the form this processor uses,
// and the portable form) beside the system's sha256sum. sha256sum runs as a
// child process over a temporary copy of the buffer named many times on its
// command line, so its start-up is spread over all of them; the file is
// removed afterwards. Each figure is the best of several runs, in MB/s
// (10^6 bytes per second); the two CRC-32 routines run in turn.
//   bench_checksums [repeats per run]
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/sha256.h"
#include "platform/platform.h"
#include "platform/posix_process.h"

namespace {

constexpr size_t kBufferBytes = 2u << 20;
constexpr int kRuns = 5;

std::string Hex(const uint8_t *d, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += kHex[d[i] >> 4];
    s += kHex[d[i] & 15];
  }
  return s;
}

// Throughput of one run of `repeats` calls of `work`, in MB/s.
template <typename Work>
double Rate(int repeats, Work work) {
  const uint64_t t0 = platform::now_ns();
  for (int i = 0; i < repeats; i++) work();
  const double seconds = double(platform::now_ns() - t0) * 1e-9;
  return double(kBufferBytes) * repeats / seconds / 1e6;
}

// Best throughput of kRuns runs of `repeats` calls of `work`, in MB/s.
template <typename Work>
double BestRate(int repeats, Work work) {
  double best = 0;
  for (int run = 0; run < kRuns; run++) best = std::max(best, Rate(repeats, work));
  return best;
}

// Best throughputs of two routines run in turn, twice as many runs each, so
// that a change in the machine's load falls on both alike.
template <typename WorkA, typename WorkB>
void BestRatesInTurn(int repeats, WorkA a, WorkB b, double *rate_a, double *rate_b) {
  *rate_a = *rate_b = 0;
  for (int run = 0; run < 2 * kRuns; run++) {
    *rate_a = std::max(*rate_a, Rate(repeats, a));
    *rate_b = std::max(*rate_b, Rate(repeats, b));
  }
}

// Writes the buffer to a new temporary file; "" on failure.
std::string WriteTempCopy(const std::vector<uint8_t> &buf) {
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_checksums_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = write(fd, buf.data() + done, buf.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  if (done != buf.size()) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

// Times sha256sum over `copies` mentions of the file; MB/s, 0 on failure.
// Checks that its first digest matches `expect`.
double Sha256sumRate(const std::string &tool, const std::string &file, int copies, const std::string &expect) {
  std::vector<std::string> args = {"sha256sum"};
  for (int i = 0; i < copies; i++) args.push_back(file);
  double best = 0;
  for (int run = 0; run < kRuns; run++) {
    std::string out;
    int code = -1;
    const uint64_t t0 = platform::now_ns();
    if (!platform::run_capture_stdout(tool, args, &out, &code) || code != 0) return 0;
    const double seconds = double(platform::now_ns() - t0) * 1e-9;
    if (out.compare(0, 64, expect) != 0) {
      fprintf(stderr, "bench_checksums: sha256sum printed a different digest\n");
      return 0;
    }
    const double rate = double(kBufferBytes) * copies / seconds / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 64;
  std::vector<uint8_t> buf(kBufferBytes);
  std::mt19937 rng(2026);
  for (auto &b : buf) b = uint8_t(rng());

  // Results first: the figures mean nothing if the routines disagree.
  const uint32_t ours_crc = crc32_compute(buf.data(), buf.size());
  const uint32_t zlib_crc = uint32_t(crc32(0L, buf.data(), uInt(buf.size())));
  uint8_t digest[32];
  sha256_compute(buf.data(), buf.size(), digest);
  const std::string ours_sha = Hex(digest, 32);
  if (ours_crc != zlib_crc) {
    fprintf(stderr, "bench_checksums: CRC-32 %08x differs from zlib's %08x\n", ours_crc, zlib_crc);
    return 1;
  }

  volatile uint32_t sink = 0;
  double crc_ours = 0, crc_zlib = 0;
  BestRatesInTurn(
      repeats * 4, [&] { sink = sink + crc32_compute(buf.data(), buf.size()); },
      [&] { sink = sink + uint32_t(crc32(0L, buf.data(), uInt(buf.size()))); }, &crc_ours, &crc_zlib);
  const double sha_ours = BestRate(repeats, [&] {
    sha256_compute(buf.data(), buf.size(), digest);
    sink = sink + digest[0];
  });
  const double sha_portable = BestRate(repeats / 4 > 0 ? repeats / 4 : 1, [&] {
    uint32_t st[8];
    for (int i = 0; i < 8; i++) st[i] = sha256_initial_state[i];
    sha256_blocks_portable(st, buf.data(), buf.size() / 64);
    sink = sink + st[0];
  });

  printf("bench_checksums: %zu-byte buffer, best of %d runs\n", kBufferBytes, kRuns);
  printf("  CRC-32  ours            %9.1f MB/s\n", crc_ours);
  printf("  CRC-32  zlib crc32      %9.1f MB/s   (ours / zlib = %.2f)\n", crc_zlib, crc_ours / crc_zlib);
  printf("  SHA-256 ours (%s) %9.1f MB/s\n", sha256_has_sha_instructions() ? "SHA-NI  " : "portable", sha_ours);
  printf("  SHA-256 portable form   %9.1f MB/s\n", sha_portable);

  int status = 0;
  const std::string tool = platform::find_in_path("sha256sum");
  if (tool.empty()) {
    printf("  SHA-256 sha256sum       not installed\n");
    return status;
  }
  const std::string file = WriteTempCopy(buf);
  if (file.empty()) {
    fprintf(stderr, "bench_checksums: cannot write a temporary file\n");
    return 1;
  }
  const double sha_tool = Sha256sumRate(tool, file, repeats, ours_sha);
  unlink(file.c_str());
  if (sha_tool > 0) {
    printf("  SHA-256 sha256sum       %9.1f MB/s   (ours / sha256sum = %.2f; %d copies in one process)\n", sha_tool,
           sha_ours / sha_tool, repeats);
  } else {
    fprintf(stderr, "bench_checksums: sha256sum did not run\n");
    status = 1;
  }
  return status;
}
