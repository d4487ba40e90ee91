# Sourced by the bench scripts that run d50edit in a real window. Given
# `name` (the script's name for its messages), `root` and `bin`: checks the
# program and the tools, makes the work folder with INITBANK.D50 in it, starts
# a private Xvfb on a display number of its own choosing (-displayfd) and
# exports DISPLAY. The X tools it checks for are Xvfb and `xTools` (default
# xdotool, which presses the keys). At the end the editor (`editPid`, when the script set it)
# and the X server are stopped by their PIDs and the folder is removed.
[ -x "$bin" ] || { echo "$name: no program at $bin (build first: bash scripts/build)" >&2; exit 2; }
for tool in Xvfb ${xTools-xdotool}; do
  command -v "$tool" >/dev/null || { echo "$name: $tool is missing (bash scripts/install-deps)" >&2; exit 2; }
done

work="$(mktemp -d)"
xvfbPid=""
editPid=""
cleanup() {
  if [ -n "$editPid" ] && kill -0 "$editPid" 2>/dev/null; then kill -TERM "$editPid" 2>/dev/null || true; wait "$editPid" 2>/dev/null || true; fi
  if [ -n "$xvfbPid" ]; then kill -TERM "$xvfbPid" 2>/dev/null || true; wait "$xvfbPid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$root/INITBANK.D50" "$work/"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfbPid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "$name: Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$(head -1 "$work/display")"
