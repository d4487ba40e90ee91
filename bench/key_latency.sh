#!/usr/bin/env bash
# Key to MIDI in a real window: the time from a key's press to the message it
# causes arriving at the instrument. d50edit runs in a window under a private
# Xvfb, on a MIDI port of its own JACK server (the test command's kind:
# dummy backend, synchronous, 128 frames at 48 kHz, or LATENCY_JACK_PERIOD
# frames), against d50sim serving that port (--wire: its answers at 31,250
# baud, as a D-50's). Keys are pressed by the project's X test client
# (build/xkeypress, on XTest), which stamps each press on CLOCK_MONOTONIC just
# before it goes to the X server; d50sim --log stamps each incoming message
# on the same clock.
#
# Per editor screen (patch, tone, partial) a value key (Up and Down in turn,
# on a field whose value they change) to its DT1 at the simulator, and in the
# library a cursor key (Down and Up in turn) to its program change: median
# and slowest of LATENCY_PRESSES presses each (default 40). The presses are
# spaced so that none queues behind another (300 to 450 ms), the gaps
# stepping through the cursor's 151 ms blink so that presses land at every
# moment of it, some just after a turn. One table; exits 1 when a screen
# misses a goal (median at most 6 ms, slowest at most 10 ms, every press
# answered), 2 when something needed is missing or does not start.
#
#   bash bench/key_latency.sh [path/to/d50edit]     (d50sim and xkeypress beside it)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/d50edit}")"
built="$(dirname "$bin")"
presses="${LATENCY_PRESSES:-40}"
period="${LATENCY_JACK_PERIOD:-128}"
medianGoal=6    # ms
slowestGoal=10  # ms
name=key_latency
xTools=""       # keys come from xkeypress, not xdotool

for tool in jackd jack_wait; do
  command -v "$tool" >/dev/null || { echo "$name: $tool is missing (bash scripts/install-deps)" >&2; exit 2; }
done
[ -x "$built/d50sim" ] || { echo "$name: no d50sim beside $bin (build first: bash scripts/build)" >&2; exit 2; }
[ -x "$built/xkeypress" ] || {
  echo "$name: no X test client at $built/xkeypress (it needs libxtst-dev: bash scripts/build installs it)" >&2
  exit 2
}
case "$presses" in '' | *[!0-9]*) echo "$name: LATENCY_PRESSES must be a number" >&2; exit 2 ;; esac
case "$period" in '' | *[!0-9]*) echo "$name: LATENCY_JACK_PERIOD must be a number of frames" >&2; exit 2 ;; esac

# The tools, the work folder, a private Xvfb and its clean-up.
source "$root/bench/private_xvfb.sh"

# JACK of this run alone, named with this shell's PID.
source "$root/bench/private_jack.sh"
simPid="" keyPid=""
# Stopped in this order by their PIDs: the key client, the editor and the
# simulator (JACK's clients) before their server, then the X server.
stopAll() {
  exec 5>&- 2>/dev/null || true
  for pid in "$keyPid" "$editPid" "$simPid"; do
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  editPid=""
  stopJackServer
  cleanup
}
trap stopAll EXIT

startJackServer "d50latency$$" "$period"

# Waits until `file` has a line containing `text` (at most `seconds`, default 30).
await() {
  local file="$1" text="$2" seconds="${3:-30}"
  for _ in $(seq $(( seconds * 10 ))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$name: \"$text\" never came in $(basename "$file")" >&2
  for f in "$work"/*.out "$work/stderr"; do [ -s "$f" ] && { echo "--- $f" >&2; tail -20 "$f" >&2; }; done
  exit 2
}

port="D-50"
"$built/d50sim" --port "$port" --api jack --wire --log "$work/sim.log" </dev/null >"$work/sim.out" 2>&1 &
simPid=$!
await "$work/sim.out" "serving"

cd "$work"
"$bin" --scale 1 --quick --midi "jack:$port" --transcript "$work/transcript" >/dev/null 2>"$work/stderr" &
editPid=$!
await "$work/transcript" "msg PATCH : L>oad"

# The key client reads its commands from a pipe this script keeps open.
mkfifo "$work/keys"
"$built/xkeypress" <"$work/keys" >"$work/stamps" 2>"$work/keys.out" &
keyPid=$!
exec 5>"$work/keys"
send() { printf '%s\n' "$@" >&5; }
send "window D-50 Editor"

# `presses` marked presses of `first` and `second` in turn, marked `screen`,
# then waits until the client has pressed the last one.
measureScreen() {
  local screen="$1" first="$2" second="$3" i gap key
  for ((i = 0; i < presses; i++)); do
    key="$first"; (( i % 2 )) && key="$second"
    gap=$(( 300 + (i * 53) % 151 ))
    send "key $key $screen" "sleep $(( gap - 40 ))"   # 40 ms: the key's hold
  done
  send "key Shift_L ${screen}-done"
  await "$work/stamps" "${screen}-done" $(( 30 + presses / 2 ))
}
# Keys that take the editor to its next screen; then a pause for it to fetch
# and draw what it shows.
goTo() {
  local k
  for k in "$@"; do send "key $k" "sleep 150"; done
  send "sleep 1500"
}

goTo Down Up                       # unmeasured: the first program changes of the run
measureScreen library Down Up
goTo space Right Right Right Right Right Right   # the patch editor, on a value field
measureScreen patch Up Down
goTo Left Left Left Left Left Left space Right Right Right Right Right Right   # the upper tone
measureScreen tone Up Down
goTo Left Left Left Left Left Left Right space   # upper partial 1, its first field
measureScreen partial Up Down
kill -0 "$editPid" 2>/dev/null || { echo "$name: d50edit ended early" >&2; cat "$work/stderr" >&2; exit 2; }

# Each marked press to the first message of its kind at the simulator after
# it and before the next press: a DT1 (F0 41 00 14 12) on the editor's
# screens, a program change (Cn) in the library.
echo
printf "%-10s %8s %10s %11s %7s\n" "screen" "presses" "median ms" "slowest ms" "missed"
failed=0
for screen in library patch tone partial; do
  row="$(awk -v screen="$screen" -v mg="$medianGoal" -v sg="$slowestGoal" '
    FNR == NR {
      if ($2 == screen) press[++n] = $1
      else if (n > 0 && !(1 in end) && $2 == screen "-done") end[1] = $1
      next
    }
    $2 == "in" && ((screen == "library" && $3 ~ /^C[0-9A-F]$/) || (screen != "library" && $3 $4 $5 $6 $7 == "F041001412")) {
      at[++m] = $1
    }
    END {
      if (n == 0) { printf "%-10s %8d %10s %11s %7s  over\n", screen, 0, "-", "-", "-"; exit }
      press[n + 1] = (1 in end) ? end[1] : 1e30
      j = 1; got = 0; missed = 0
      for (i = 1; i <= n; i++) {
        while (j <= m && at[j] < press[i]) j++
        if (j <= m && at[j] < press[i + 1]) { d[++got] = (at[j] - press[i]) / 1000; j++ }
        else missed++
      }
      # Sort the delays (insertion sort: a few dozen).
      for (i = 2; i <= got; i++) { v = d[i]; k = i - 1; while (k >= 1 && d[k] > v) { d[k + 1] = d[k]; k-- } d[k + 1] = v }
      median = got == 0 ? 0 : (got % 2 ? d[(got + 1) / 2] : (d[got / 2] + d[got / 2 + 1]) / 2)
      slowest = got == 0 ? 0 : d[got]
      over = (got == 0 || missed > 0 || median > mg || slowest > sg) ? "  over" : ""
      printf "%-10s %8d %10.2f %11.2f %7d%s\n", screen, n, median, slowest, missed, over
    }' "$work/stamps" "$work/sim.log")"
  echo "$row"
  case "$row" in *over) failed=1 ;; esac
done
echo "goals: median at most ${medianGoal} ms, slowest at most ${slowestGoal} ms, every press answered" \
     "(JACK: ${period} frames at 48 kHz)"
exit "$failed"
