#!/bin/sh
# Prints the ten slowest build steps of a Ninja build directory, read from
# its .ninja_log (the latest run of each target), so a unit that suddenly
# takes minutes is seen when it lands.
#   tools/build_times.sh BUILD_DIR [COUNT]
set -eu
dir=${1:?usage: tools/build_times.sh BUILD_DIR [COUNT]}
count=${2:-10}
log="$dir/.ninja_log"
if [ ! -f "$log" ]; then
  echo "build_times: no .ninja_log in $dir (build it with Ninja first)" >&2
  exit 1
fi
# Columns: start ms, end ms, mtime, target, command hash. A target built
# again appears again; the last line for it is the one that counts.
awk -F '\t' '
  /^#/ { next }
  NF >= 4 { t[$4] = $2 - $1 }
  END { for (k in t) printf "%d\t%s\n", t[k], k }
' "$log" | sort -rn | head -n "$count" | awk -F '\t' '
  BEGIN { printf "%9s  %s\n", "seconds", "target" }
  { printf "%9.1f  %s\n", $1 / 1000.0, $2 }
'
