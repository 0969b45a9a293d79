#!/bin/sh
# Runs a command under a private Xvfb server:
#   tests/support/xvfb_run.sh [-s "SERVER ARGS"] COMMAND [ARG...]
# Xvfb picks a free display number itself (-displayfd) and writes it to a
# pipe once it accepts clients, so tests started at the same moment never
# race for one display, as a scan for lock files can (xvfb-run -a). The
# command's exit status is the script's.
set -eu
server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = "-s" ]; then
  server_args=${2:?"-s needs the server arguments"}
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: xvfb_run.sh [-s SERVER-ARGS] COMMAND [ARG...]" >&2
  exit 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb_run.XXXXXX")
mkfifo "$dir/display"
# The server arguments are words on purpose (e.g. -screen 0 WxHxD).
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
display=$(head -n 1 "$dir/display" || true)
if [ -z "$display" ]; then
  echo "xvfb_run.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
