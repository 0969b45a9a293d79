#!/bin/sh
# Builds and tests the project twice: Release, then Debug with
# AddressSanitizer and UBSan. Exit status is nonzero if anything fails.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)
for cfg in release asan; do
  dir="build-test/$cfg"
  if [ "$cfg" = release ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
  else
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNAK_SANITIZE=ON
  fi
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
done
echo "all tests passed (Release and Debug+ASan/UBSan)"
