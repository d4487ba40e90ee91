#!/usr/bin/env bash
# What d50edit costs while it waits, in a real window under a private Xvfb:
# for every screen that waits for the user (the title's pause and key wait,
# the library, a prompt, the wait for a bulk dump, the library after a beep,
# the patch, tone and partial editors, and the left mouse button held on the
# library and in the editor)
# the share of one core (user + system time from /proc/PID/stat), the wake-ups
# a second (voluntary context switches of all the process's threads) and the
# resident memory, each over the same span of wall-clock time; then the
# resident memory of a headless run. Prints one table; exits 1 when a figure
# is over its goal.
#
#   bash bench/idle_cpu.sh [path/to/d50edit]
#   IDLE_SPAN=10 bash bench/idle_cpu.sh        (seconds measured at each screen)
#
# The editor runs against the built-in simulated D-50 (--midi sim), so the
# bulk dump's wait is the real one. Keys and the mouse come from xdotool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/d50edit}")"
span="${IDLE_SPAN:-10}"
cpuGoal="0.5"         # % of one core
wakeGoal="30"         # voluntary context switches a second
windowRssGoal="40"    # MB
headlessRssGoal="15"  # MB
name=idle_cpu
# The tools, the work folder, a private Xvfb and the clean-up at the end.
source "$root/bench/private_xvfb.sh"

# CPU ticks (user + system) of the whole process: fields 14 and 15 of
# /proc/PID/stat (the command name in field 2 is cut off first, it may hold blanks).
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# Voluntary context switches of every thread: each is the process going to
# sleep, so each is one wake-up.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {s += $2} END {print s + 0}'; }
rssKb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

failed=0
rows=()
# One row of the table: `what` measured over the next $span seconds.
measure() {
  local what="$1" hz t0 t1 c0 c1 s0 s1 rss
  kill -0 "$editPid" 2>/dev/null || { echo "idle_cpu: d50edit ended before \"$what\"" >&2; cat "$work/stderr" >&2; exit 2; }
  hz="$(getconf CLK_TCK)"
  t0="$(ticks "$editPid")"; c0="$(switches "$editPid")"; s0="$(date +%s.%N)"
  sleep "$span"
  t1="$(ticks "$editPid")"; c1="$(switches "$editPid")"; s1="$(date +%s.%N)"
  rss="$(rssKb "$editPid")"
  local row
  row="$(awk -v a="$t0" -v b="$t1" -v c="$c0" -v d="$c1" -v s0="$s0" -v s1="$s1" -v hz="$hz" \
             -v rss="$rss" -v what="$what" -v cg="$cpuGoal" -v wg="$wakeGoal" -v mg="$windowRssGoal" 'BEGIN {
    s = s1 - s0; cpu = (b - a) / hz / s * 100; wake = (d - c) / s; mb = rss / 1024
    flag = (cpu >= cg || wake > wg || mb >= mg) ? "  over" : ""
    printf "%-44s %7.2f %9.1f %8.1f%s", what, cpu, wake, mb, flag
  }')"
  rows+=("$row")
  case "$row" in *over) failed=1 ;; esac
  echo "$row" >&2
}

# Waits until the run's transcript has a line containing `text` (at most 60 s).
await() {
  for _ in $(seq 600); do
    grep -qF -- "$1" "$work/transcript" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "idle_cpu: the editor never showed \"$1\"" >&2
  exit 2
}
window() { xdotool search --name "D-50 Editor" 2>/dev/null | head -1; }
press() {
  local win
  win="$(window)"
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --window "$win" "$@"
}
# Emulated pixel (x, y) of the 640 x 350 picture in the 640 x 480 window.
pointAt() { xdotool mousemove --window "$(window)" "$1" "$(( $2 * 480 / 350 ))"; }

cd "$work"
# The audio as a user has it (no dummy driver): a beep starts it, its
# silence must stop it again.
"$bin" --scale 1 --midi sim --transcript "$work/transcript" >/dev/null 2>"$work/stderr" &
editPid=$!
for _ in $(seq 100); do [ -n "$(window)" ] && break; sleep 0.1; done
[ -n "$(window)" ] || { echo "idle_cpu: no window appeared" >&2; cat "$work/stderr" >&2; exit 2; }
# Off the picture, so the pointer stays out of the way of what is measured.
xdotool mousemove 1000 760

sleep 1
measure "title, first page's pause (a Delay)"
sleep $(( span >= 9 ? 1 : 10 - span ))   # the pause is 10 s, then the key wait
measure "title, waiting for a key"
press space
sleep 11
press space
await "msg PATCH : L>oad"
sleep 2
measure "library, waiting for a key"

press q
await "msg  Exit ?"
sleep 1
measure "prompt (Exit ? Y>es, N>o)"
press n
sleep 1

press l
await "msg LOAD FROM ?"
press t
await "msg Select Bulk Dump on D-50"
sleep 1
measure "waiting for a bulk dump"
press Escape
await "msg CANCELLED  By User !"
sleep 4
measure "library, after the cancel's beep"

pointAt 324 77          # bank 1, a row of the list
sleep 1
xdotool mousedown 1
sleep 1
measure "library, left button held on a row"
xdotool mouseup 1
xdotool mousemove 1000 760
sleep 1

press space             # the patch editor
sleep 3
measure "patch editor, waiting for a key"
pointAt 188 273         # the first field (key shift upper): a drag
sleep 1
xdotool mousedown 1
sleep 1
measure "patch editor, left button held on a field"
xdotool mouseup 1
xdotool mousemove 1000 760
sleep 1

press space             # field 0: the upper tone
sleep 3
measure "tone editor, waiting for a key"
press Right
sleep 1
press space             # door 1: upper partial 1
sleep 3
measure "partial editor, waiting for a key"
windowRss="$(awk '/^VmHWM/ {print $2}' "/proc/$editPid/status")"
press Escape Escape Escape
sleep 2
kill -TERM "$editPid"
wait "$editPid" 2>/dev/null || true
editPid=""

# Headless: the library screen on the virtual clock; the peak resident set.
printf 'idle\nkey SPACE\nidle\nkey SPACE\nidle\nwait 20000\nidle\nquit\n' >"$work/script"
/usr/bin/time -f '%M' -o "$work/headless-kb" "$bin" --headless --script "$work/script" >/dev/null 2>&1 || true
headlessKb="$(tail -1 "$work/headless-kb")"

echo
printf "%-44s %7s %9s %8s\n" "screen (each over ${span} s)" "CPU %" "wake-ups/s" "RSS MB"
for row in "${rows[@]}"; do echo "$row"; done
awk -v w="$windowRss" -v h="$headlessKb" -v wg="$windowRssGoal" -v hg="$headlessRssGoal" 'BEGIN {
  printf "%-44s %26.1f%s\n", "peak resident memory, window", w / 1024, (w / 1024 >= wg) ? "  over" : ""
  printf "%-44s %26.1f%s\n", "peak resident memory, headless", h / 1024, (h / 1024 >= hg) ? "  over" : ""
  exit (w / 1024 >= wg || h / 1024 >= hg) ? 1 : 0
}' || failed=1
echo "goals: CPU below ${cpuGoal}% of one core, at most ${wakeGoal} wake-ups a second, resident memory below ${windowRssGoal} MB in a window and ${headlessRssGoal} MB headless"
exit "$failed"
