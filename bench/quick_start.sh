#!/usr/bin/env bash
# Window to usable library: how long d50edit takes from its start (the window
# opens at once) to the library's first command line ("PATCH : L>oad, ..."),
# in a real window under a private Xvfb (started with -displayfd, stopped by
# its PID), as the transcript's program milliseconds show it. Three starts:
#   quick, no interface   --quick --midi none (the MPU-401 detection waits
#                         its 2 s for an interface that is not there)
#   quick, simulated D-50 --quick --midi sim (an interface answers at once)
#   full sequence         no --quick, Space pressed every 200 ms from the start
#                         (the title pages' 10 s pauses, the notices)
# Each is run RUNS times (default 3); the table shows the slowest. Exits 1
# when a quick start with an interface misses 2 s.
#
#   bash bench/quick_start.sh [path/to/d50edit]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/d50edit}")"
runs="${RUNS:-3}"
goalMs=2000
name=quick_start
# The tools, the work folder, a private Xvfb and the clean-up at the end.
source "$root/bench/private_xvfb.sh"
mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"   # no settings of the user's change the figures

# One start; prints the program ms of the library's first command line.
one() {
  local keys="$1"; shift
  local transcript="$work/transcript.txt" ms=""
  rm -f "$transcript"
  (cd "$work" && exec "$bin" --transcript "$transcript" "$@" >/dev/null 2>&1) &
  editPid=$!
  for _ in $(seq 1200); do   # at most 60 s
    ms=$(awk '/ msg PATCH : L>oad/ {print $1; exit}' "$transcript" 2>/dev/null || true)
    [ -n "$ms" ] && break
    if [ "$keys" = yes ]; then
      xdotool search --pid "$editPid" 2>/dev/null | head -1 | xargs -r -I{} xdotool key --window {} space 2>/dev/null || true
      sleep 0.2
    else
      sleep 0.05
    fi
  done
  kill -TERM "$editPid" 2>/dev/null || true
  wait "$editPid" 2>/dev/null || true
  editPid=""
  echo "${ms:-60000}"
}

slowest() {
  local keys="$1" worst=0 ms; shift
  for _ in $(seq "$runs"); do
    ms=$(one "$keys" "$@")
    [ "$ms" -gt "$worst" ] && worst=$ms
  done
  echo "$worst"
}

quickNone=$(slowest no --quick --midi none)
quickSim=$(slowest no --quick --midi sim)
full=$(slowest yes --midi none)
printf '%-28s %10s\n' "start" "library ms"
printf '%-28s %10s\n' "quick, no interface" "$quickNone"
printf '%-28s %10s\n' "quick, simulated D-50" "$quickSim"
printf '%-28s %10s\n' "full sequence, keys pressed" "$full"
[ "$quickSim" -le "$goalMs" ] || { echo "quick_start: a quick start with an interface took over $goalMs ms" >&2; exit 1; }
