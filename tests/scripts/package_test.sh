#!/usr/bin/env bash
# The Debian package from the build tree BUILD (cpack -G DEB): lintian finds no
# error in it; unpacked into a scratch root with dpkg-deb -x: its dependencies,
# its files, its manual pages (man -l without a warning), its desktop entry and
# MIME types, a file named relative to where the launcher starts, and the
# installed launcher run
# headless in a new banks folder (D50_HOME): the folder is made, INITBANK.D50
# copied into it, the library screen shows that bank, and the recovery file
# of a quit (as the window's close button) after a patch was copied into bank
# 2 lands in the folder (the unchanged bank 1 is not written).
set -uo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD [RTMIDI ON|OFF]}" && pwd)
rtmidi=${2:-ON}   # a build with -DD50_RTMIDI=OFF links no RtMidi, so its package needs none
command -v dpkg-deb >/dev/null && command -v cpack >/dev/null || { echo "SKIP: no dpkg-deb or cpack"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/d50package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) \
  || { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$scratch"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { cat "$scratch/cpack.log"; fail "no .deb was made"; }
echo "package: $(basename "$deb")"
command -v lintian >/dev/null || fail "lintian is not installed (bash scripts/install-deps installs it)"
lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1 || { cat "$scratch/lintian.txt"; fail "lintian finds errors in the package"; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'libsdl2-2.0-0' <<<"$depends" || fail "the package does not depend on SDL2"
case "$rtmidi" in
  OFF|off|0|FALSE|false) ! grep -q 'librtmidi' <<<"$depends" || fail "a build without RtMidi depends on it" ;;
  *) grep -q 'librtmidi' <<<"$depends" || fail "the package does not depend on RtMidi" ;;
esac
# JACK comes through RtMidi, which takes either JACK library: nothing JACK1-only.
if grep -Eq '(^|[ ,])(libjack0|libjack-dev|jackd1)([ ,(]|$)' <<<"$depends"; then
  fail "the package depends on JACK1 alone: $depends"
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for f in usr/bin/d50edit usr/bin/d50sim usr/bin/d50bank usr/bin/d50edit-session \
         usr/share/d50edit/INITBANK.D50 usr/share/applications/d50edit.desktop \
         usr/share/icons/hicolor/scalable/apps/d50edit.svg usr/share/mime/packages/d50edit.xml \
         usr/share/doc/d50edit/copyright usr/share/doc/d50edit/changelog.gz \
         usr/share/man/man1/d50edit.1.gz usr/share/man/man1/d50sim.1.gz usr/share/man/man1/d50bank.1.gz \
         usr/share/man/man1/d50edit-session.1.gz; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
for p in d50edit d50sim d50bank; do
  v=$("$root/usr/bin/$p" --version) || fail "$p --version failed"
  [[ "$v" =~ ^$p\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$p --version printed \"$v\""
done

# The manual pages render without a single groff warning.
for page in "$root"/usr/share/man/man1/*; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $(basename "$page"): $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' || fail "$(basename "$page") has no EXIT STATUS"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/d50edit.desktop" || fail "the desktop entry is not valid"
fi
grep -qx 'Exec=d50edit-session %F' "$root/usr/share/applications/d50edit.desktop" || fail "the desktop entry does not start d50edit-session with the files"
for type in application/x-roland-d50-bank audio/x-sysex; do
  grep -q "^MimeType=.*$type;" "$root/usr/share/applications/d50edit.desktop" || fail "the desktop entry does not take $type"
  grep -q "<mime-type type=\"$type\">" "$root/usr/share/mime/packages/d50edit.xml" || fail "the MIME package does not declare $type"
done
if command -v xmllint >/dev/null; then
  xmllint --noout "$root/usr/share/mime/packages/d50edit.xml" || fail "the MIME package is not well-formed XML"
fi

# The launcher in a banks folder that does not exist yet, started from elsewhere.
home="$scratch/home"
mkdir -p "$home"
folder="$home/My Banks/D50"
# No settings of the user's: the launcher's start is the quick one.
export XDG_CONFIG_HOME="$scratch/config"
cat >"$scratch/script.txt" <<'SCRIPT'
idle
snap library.png
key RIGHT
idle
key ENTER
idle
key DOWN
idle
key INS
idle
key INS
idle
quit
SCRIPT
(cd / && env HOME="$home" D50_HOME="$folder" "$root/usr/bin/d50edit-session" --headless \
   --script "$scratch/script.txt" --transcript "$scratch/transcript.txt" >"$scratch/out.txt" 2>&1)
code=$?
[ $code -eq 0 ] || { cat "$scratch/out.txt"; fail "the launcher's run ended with $code"; }
[ -d "$folder" ] || fail "the banks folder was not made"
cmp -s "$folder/INITBANK.D50" "$root/usr/share/d50edit/INITBANK.D50" || fail "INITBANK.D50 was not copied into the folder"
grep -q ' bank 1 INITBANK$' "$scratch/transcript.txt" || { cat "$scratch/transcript.txt"; fail "the library screen does not show the bank"; }
grep -q ' row 1  1\.Init Patch 01' "$scratch/transcript.txt" || fail "the library screen does not list the bank's patches"
[ -s "$folder/library.png" ] || fail "the picture was not written in the banks folder"
[ -s "$folder/RECOVER2.D50" ] || { cat "$scratch/out.txt"; fail "the recovery file RECOVER2.D50 is not in the banks folder"; }
[ ! -e "$folder/RECOVER1.D50" ] && [ ! -e "$folder/RECOVERE.SYX" ] || fail "an unchanged bank or edit buffer was written"
patch() { tail -c +$(( ($2 - 1) * 448 + 1 )) "$1" | head -c 448; }
cmp -s <(patch "$folder/RECOVER2.D50" 2) <(patch "$folder/INITBANK.D50" 1) &&
  cmp -s <(head -c 448 "$folder/RECOVER2.D50") <(patch "$folder/INITBANK.D50" 1) &&
  cmp -s <(tail -c +897 "$folder/RECOVER2.D50") <(tail -c +897 "$folder/INITBANK.D50") ||
  fail "RECOVER2.D50 is not the loaded bank with patch 1 copied into slot 2"

# A file named relative to where the launcher starts goes into bank 1.
cp "$root/usr/share/d50edit/INITBANK.D50" "$scratch/my bank.D50"
printf 'idle\nquit\n' >"$scratch/open.txt"
(cd "$scratch" && env HOME="$home" D50_HOME="$folder" "$root/usr/bin/d50edit-session" --headless \
   --script "$scratch/open.txt" --transcript "$scratch/open-transcript.txt" "my bank.D50" >"$scratch/out.txt" 2>&1) ||
  { cat "$scratch/out.txt"; fail "the launcher's run with a file failed"; }
grep -q ' bank 1 MY BANK$' "$scratch/open-transcript.txt" || { cat "$scratch/open-transcript.txt"; fail "the file given to the launcher is not in bank 1"; }

# A second start keeps the folder's own INITBANK.D50.
printf 'changed' >>"$folder/INITBANK.D50"
cp "$folder/INITBANK.D50" "$scratch/mine.D50"
(cd / && env HOME="$home" D50_HOME="$folder" "$root/usr/bin/d50edit-session" --version >/dev/null) || fail "the second start failed"
cmp -s "$folder/INITBANK.D50" "$scratch/mine.D50" || fail "the launcher replaced the folder's own INITBANK.D50"
# Without D50_HOME the folder is ~/D50.
(cd / && env -u D50_HOME HOME="$home" "$root/usr/bin/d50edit-session" --version >/dev/null) || fail "the start without D50_HOME failed"
[ -s "$home/D50/INITBANK.D50" ] || fail "without D50_HOME the banks folder is not ~/D50"
echo "ok: the package installs, its launcher works in its banks folder"
