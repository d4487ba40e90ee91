# Sourced by the bench scripts that need a JACK server of their own. Given
# `name` (the script's name for its messages) and `work` (its folder):
#   startJackServer SERVER PERIOD   starts jackd as the MIDI server tests run
#                                   it (dummy backend, synchronous, PERIOD
#                                   frames at 48 kHz, named SERVER), exports
#                                   JACK_DEFAULT_SERVER for the clients and
#                                   waits until it runs (exit 2 if it does not)
#   stopJackServer                  stops it by its PID (`jackPid`) with SIGTERM
#                                   (SIGKILL would leave its entry in JACK's
#                                   registry) and removes the semaphores its
#                                   clients left
# Its clients are to be stopped before it.
jackPid=""
jackServer=""
startJackServer() {
  jackServer="$1"
  export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="$jackServer"
  jackd --no-realtime --sync --timeout 2000 --name "$jackServer" -d dummy -r 48000 -p "$2" \
    >"$work/jackd.log" 2>&1 &
  jackPid=$!
  if command -v jack_wait >/dev/null; then
    jack_wait -s "$jackServer" -w -t 10 >/dev/null 2>&1 || {
      echo "$name: the JACK server did not start:" >&2; cat "$work/jackd.log" >&2; exit 2; }
  fi
}
stopJackServer() {
  if [ -n "$jackPid" ] && kill -0 "$jackPid" 2>/dev/null; then
    kill -TERM "$jackPid" 2>/dev/null || true
    wait "$jackPid" 2>/dev/null || true
  fi
  jackPid=""
  [ -n "$jackServer" ] && rm -f /dev/shm/jack_sem.*_"${jackServer}"_* 2>/dev/null || true
}
