#!/bin/sh
# Builds the audio-thread tests and the host fixture with ThreadSanitizer
# (build-test/tsan) and runs them: the audio lock, the producer and the
# audio renderer on two threads, the host's audio callback, and a paced
# 400-frame run of the desktop host that changes the mixer volume on every
# frame while SDL's audio thread plays. Any race fails the run.
set -eu
cd "$(dirname "$0")/.."
dir=build-test/tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNAK_SANITIZE=thread
cmake --build "$dir" -j 4 --target foundation_tests apu_render_tests hostmain_tests hostmain_runner
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$dir" -j 4 --output-on-failure --timeout 600 \
  -R '^(ApuLock\.|AudioThreads\.|HostAudio\.|HostRun\.VolumeChangesWhileAudioPlays)'
echo "no race reported (ThreadSanitizer)"
