#!/usr/bin/env bash
# Idle CPU of d50edit in a real window (under Xvfb) while it waits for a key:
# starts the editor, lets it reach the title screen's key wait, and reads the
# process's CPU time from /proc/PID/stat over a span of wall-clock time; then
# presses keys (xdotool) on to the library screen and measures its key wait
# the same way. Prints the share of one core for each; exits 1 above the 2%
# limit.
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

# CPU ticks (user + system) of a process: fields 14 and 15 of /proc/PID/stat
# (the command name in field 2 is cut off first, it may hold blanks).
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# Share of one core the process used over the next $span seconds; prints a
# line naming `what`, answers 1 above the limit.
share_over_span() {
  local pid="$1" what="$2" hz t0 t1
  hz="$(getconf CLK_TCK)"
  t0="$(ticks "$pid")"
  sleep "$span"
  t1="$(ticks "$pid")"
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$span" -v lim="$limit" -v what="$what" 'BEGIN {
    share = (b - a) / hz / s * 100
    printf "idle CPU %s: %.2f%% of one core over %d s (limit %.1f%%)\n", what, share, s, lim
    exit (share > lim) ? 1 : 0
  }'
}

# A key into the editor's window (xdotool; without it the library screen is
# not reached and only the title screen is measured).
press_space() {
  local win
  win="$(xdotool search --name "D-50 Editor" 2>/dev/null | head -1)"
  [ -n "$win" ] || return 1
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --window "$win" space
}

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
  local failed=0
  share_over_span "$pid" "while the title screen waits for a key" || failed=1

  # On to the library screen: the first page's key, the second page's 10 s
  # and its key, the set-up screen's 4 s, the interface probe and the
  # demonstration notice's 5 s; then the command cycle waits for a key.
  if command -v xdotool >/dev/null && [ -f "$work/INITBANK.D50" ] && press_space; then
    sleep 11
    press_space || true
    sleep "${LIBRARY_START:-14}"
    if grep -q "FILE DOES NOT EXIST" "$work/stderr" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; then
      echo "idle_cpu: d50edit ended before the library screen" >&2
      failed=1
    else
      share_over_span "$pid" "at the library screen waiting for a key" || failed=1
    fi
  else
    echo "idle_cpu: xdotool or INITBANK.D50 missing: the library screen is not measured" >&2
  fi
  kill -TERM "$pid"
  wait "$pid" || true
  return "$failed"
}
measure
