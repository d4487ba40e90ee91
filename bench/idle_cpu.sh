#!/usr/bin/env bash
# Idle CPU of d50edit in a real window (under Xvfb) while it waits for a key:
# starts the editor, lets it reach the title screen's key wait, and reads the
# process's CPU time from /proc/PID/stat over a span of wall-clock time.
# Prints the share of one core; exits 1 above the 2% limit.
#
#   bash bench/idle_cpu.sh [path/to/d50edit]
#   IDLE_START=12 IDLE_SPAN=10 bash bench/idle_cpu.sh   (seconds before and during the measurement)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/d50edit}")"
start="${IDLE_START:-12}"   # the title screen shows its first page for 10 s, then waits for a key
span="${IDLE_SPAN:-10}"
limit="2.0"
[ -x "$bin" ] || { echo "idle_cpu: no program at $bin (build first: bash scripts/build)" >&2; exit 2; }
if [ "${IDLE_CPU_INNER:-}" != 1 ] && ! command -v xvfb-run >/dev/null; then
  echo "idle_cpu: xvfb-run is missing (bash scripts/install-deps)" >&2
  exit 2
fi

# The measurement runs inside a private X server: the script calls itself there.
if [ "${IDLE_CPU_INNER:-}" != 1 ]; then
  IDLE_CPU_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$bin"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -f "$root/INITBANK.D50" ]; then cp "$root/INITBANK.D50" "$work/"; fi

measure() {
  cd "$work"
  SDL_AUDIODRIVER=dummy "$bin" --scale 1 >/dev/null 2>"$work/stderr" &
  local pid=$!
  sleep "$start"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle_cpu: d50edit ended before the measurement:" >&2
    cat "$work/stderr" >&2
    return 2
  fi
  local hz t0 t1
  hz="$(getconf CLK_TCK)"
  # Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks
  # (the command name in field 2 is cut off first, it may hold blanks).
  t0="$(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')"
  sleep "$span"
  t1="$(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')"
  kill -TERM "$pid"
  wait "$pid" || true
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$span" -v lim="$limit" 'BEGIN {
    share = (b - a) / hz / s * 100
    printf "idle CPU while waiting for a key: %.2f%% of one core over %d s (limit %.1f%%)\n", share, s, lim
    exit (share > lim) ? 1 : 0
  }'
}
measure
