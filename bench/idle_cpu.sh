#!/usr/bin/env bash
# What d50edit costs while it waits, in a real window under a private Xvfb:
# for every screen that waits for the user (the title's pause and key wait,
# the library, a prompt, the wait for a bulk dump, the library after a beep,
# the patch, tone and partial editors, and the left mouse button held on the
# library and in the editor)
# the share of one core (user + system time from /proc/PID/stat), the wake-ups
# a second (voluntary context switches of all the process's threads) and the
# resident memory, each over the same span of wall-clock time; then the
# resident memory of a headless run; then the library at rest on a JACK port
# (a JACK server of its own, d50sim --port on it), thread by thread: the
# program's own threads (main, SDL's, the port's input reader) apart from
# JACK's (the threads libjack starts for each client; its process thread
# runs every period). Prints one table; exits 1 when a figure is over its goal.
#
#   bash bench/idle_cpu.sh [path/to/d50edit]
#   IDLE_SPAN=10 bash bench/idle_cpu.sh        (seconds measured at each screen)
#   IDLE_CASES=jack bash bench/idle_cpu.sh     (only the JACK case; "window" only the rest)
#
# The editor runs against the built-in simulated D-50 (--midi sim), so the
# bulk dump's wait is the real one; the JACK case needs jackd and d50sim
# beside d50edit. Keys and the mouse come from xdotool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/d50edit}")"
span="${IDLE_SPAN:-10}"
cpuGoal="0.5"         # % of one core
wakeGoal="30"         # voluntary context switches a second
windowRssGoal="40"    # MB
headlessRssGoal="15"  # MB
jackCpuGoal="1"       # % of one core, the program's own threads on a JACK port
jackPeriod=128        # frames at 48 kHz, as the MIDI server tests run their server
cases="${IDLE_CASES:-window jack}"
name=idle_cpu
# The tools, the work folder, a private Xvfb and the clean-up at the end.
source "$root/bench/private_xvfb.sh"
# The JACK case's server and simulator, stopped by their PIDs (the simulator
# first, so no client is left behind by its server).
source "$root/bench/private_jack.sh"
simPid=""
stopJack() {
  if [ -n "$simPid" ] && kill -0 "$simPid" 2>/dev/null; then kill -TERM "$simPid" 2>/dev/null || true; wait "$simPid" 2>/dev/null || true; fi
  simPid=""
  stopJackServer
}
trap 'stopJack; cleanup' EXIT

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

# One line per thread of the process: TID, CPU ticks, voluntary context
# switches, name (last: it may hold blanks).
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    [ -r "$t/stat" ] || continue
    printf '%s %s %s %s\n' "${t##*/}" "$(sed 's/.*) //' "$t/stat" | awk '{print $12 + $13}')" \
      "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)" "$(cat "$t/comm" 2>/dev/null)"
  done
}
# The rows of one process over the next $span seconds, its threads in two
# kinds: the program's own (the main thread, SDL's, the JACK port's input
# reader "jack midi in") and JACK's (libjack's threads of each client: named
# "jack client" by the port, or unnamed as RtMidi's clients leave them).
measureThreads() {
  local what="$1" hz s0 s1 rss out
  kill -0 "$editPid" 2>/dev/null || { echo "idle_cpu: d50edit ended before \"$what\"" >&2; cat "$work/stderr" >&2; exit 2; }
  hz="$(getconf CLK_TCK)"
  threads "$editPid" >"$work/threads0"; s0="$(date +%s.%N)"
  sleep "$span"
  threads "$editPid" >"$work/threads1"; s1="$(date +%s.%N)"
  rss="$(rssKb "$editPid")"
  out="$(awk -v pid="$editPid" -v main="$(cat "/proc/$editPid/comm")" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
             -v what="$what" -v cg="$jackCpuGoal" -v wg="$wakeGoal" -v period="$jackPeriod" -v rss="$rss" '
  FNR == NR { t0[$1] = $2; c0[$1] = $3; next }
  {
    tid = $1; name = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", name)
    if (tid == pid) kind = "own"
    else if (name ~ /^SDL/ || name == "jack midi in") kind = "own"
    else if (name == "jack client" || name == main) kind = "jack"
    else kind = "own"
    ticks[kind] += $2 - t0[tid]; wakes[kind] += $3 - c0[tid]; count[kind]++
    names[kind] = names[kind] (names[kind] == "" ? "" : ", ") (tid == pid ? "main" : name)
  }
  END {
    s = s1 - s0; fps = 48000 / period
    ocpu = ticks["own"] / hz / s * 100; owake = wakes["own"] / s
    jcpu = ticks["jack"] / hz / s * 100; jwake = wakes["jack"] / s
    flag = (ocpu >= cg || owake > wg) ? "  over" : ""
    printf "%-44s %7.2f %9.1f%s\n", what ": the program'"'"'s threads", ocpu, owake, flag
    printf "%-44s %7.2f %9.1f   (%d thread(s); %.0f periods a second)\n", what ": JACK'"'"'s threads", jcpu, jwake, count["jack"], fps
    printf "%-44s %7.2f %9.1f %8.1f\n", what ": all threads", ocpu + jcpu, owake + jwake, rss / 1024
    printf "threads: %s | JACK'"'"'s: %s\n", names["own"], names["jack"] > "/dev/stderr"
  }' "$work/threads0" "$work/threads1")"
  while IFS= read -r row; do
    rows+=("$row")
    case "$row" in *over) failed=1 ;; esac
    echo "$row" >&2
  done <<<"$out"
}

# The library at rest on a JACK port: a JACK server of this run alone (the
# dummy backend, a name of its own, synchronous as the MIDI server tests run
# it), d50sim serving a port on it, and d50edit in the window on that port.
jackCase() {
  local sim portName
  sim="$(dirname "$bin")/d50sim"
  if ! command -v jackd >/dev/null || [ ! -x "$sim" ]; then
    rows+=("$(printf '%-44s %s' "library on a JACK port" "not measured (jackd or $sim missing)")")
    return
  fi
  portName="D50 idle $$"
  startJackServer "idlecpu$$" "$jackPeriod"
  "$sim" --port "$portName" --api jack </dev/null >"$work/sim.out" 2>"$work/sim.err" &
  simPid=$!
  for _ in $(seq 200); do grep -q "serving MIDI port" "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
  grep -q "serving MIDI port" "$work/sim.out" || {
    echo "idle_cpu: d50sim did not serve a JACK port" >&2; cat "$work/sim.err" "$work/jackd.log" >&2; exit 2; }
  : >"$work/transcript"
  "$bin" --scale 1 --quick --midi "jack:$portName" --transcript "$work/transcript" >/dev/null 2>"$work/stderr" &
  editPid=$!
  await "msg PATCH : L>oad"
  xdotool mousemove 1000 760
  sleep 2
  measureThreads "JACK port, library"
  kill -TERM "$editPid"
  wait "$editPid" 2>/dev/null || true
  editPid=""
  stopJack
}

cd "$work"
if [[ " $cases " == *" window "* ]]; then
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
await "msg LOAD ? T>arget"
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
fi

if [[ " $cases " == *" jack "* ]]; then jackCase; fi

echo
printf "%-44s %7s %9s %8s\n" "screen (each over ${span} s)" "CPU %" "wake-ups/s" "RSS MB"
for row in "${rows[@]}"; do echo "$row"; done
if [[ " $cases " == *" window "* ]]; then
  awk -v w="$windowRss" -v h="$headlessKb" -v wg="$windowRssGoal" -v hg="$headlessRssGoal" 'BEGIN {
    printf "%-44s %26.1f%s\n", "peak resident memory, window", w / 1024, (w / 1024 >= wg) ? "  over" : ""
    printf "%-44s %26.1f%s\n", "peak resident memory, headless", h / 1024, (h / 1024 >= hg) ? "  over" : ""
    exit (w / 1024 >= wg || h / 1024 >= hg) ? 1 : 0
  }' || failed=1
  echo "goals: CPU below ${cpuGoal}% of one core, at most ${wakeGoal} wake-ups a second, resident memory below ${windowRssGoal} MB in a window and ${headlessRssGoal} MB headless"
fi
if [[ " $cases " == *" jack "* ]]; then
  echo "goal on a JACK port: the program's own threads below ${jackCpuGoal}% of one core and at most ${wakeGoal} wake-ups a second" \
       "(JACK's threads wake once a period for each client, shown apart)"
fi
exit "$failed"
