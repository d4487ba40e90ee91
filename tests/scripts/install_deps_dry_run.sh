#!/usr/bin/env bash
# scripts/install-deps in a dry run (apt-get -s) on this machine: it must not
# remove any package; and the guard itself must work: asked for a package that
# could only come in by removing an installed one, the dry run fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v apt-get >/dev/null && command -v dpkg-query >/dev/null || { echo "SKIP: no apt-get here"; exit 77; }
out=$(bash "$root/scripts/install-deps" --dry-run 2>&1); rc=$?
echo "$out" | tail -5
[ $rc -eq 0 ] || { echo "FAIL: the dry run of install-deps failed (rc $rc)"; exit 1; }
grep -q '^Remv ' <<<"$out" && { echo "FAIL: install-deps would remove packages"; exit 1; }

# The two JACK libraries exclude each other: whichever is installed, the other
# one can only come in by removing it.
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if installed libjack0; then rival=libjack-jackd2-0
elif installed libjack-jackd2-0; then rival=libjack0
else echo "no JACK library installed: the removal guard is not exercised"; exit 0; fi
if out=$(bash "$root/scripts/install-deps" --dry-run "$rival" 2>&1); then
  echo "$out" | tail -5
  echo "FAIL: a dry run with $rival (which removes the installed JACK library) passed"; exit 1
fi
if grep -qi 'remove' <<<"$out"; then
  echo "ok: a dry run that would remove packages fails ($rival)"
else
  # Without package lists (apt-get update never ran) the rival cannot be found.
  echo "the removal guard is not exercised: $rival cannot be installed here at all:"
  echo "$out" | tail -3
fi
