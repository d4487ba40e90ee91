#!/usr/bin/env bash
# scripts/check-layers on small trees of one file each: it must refuse an
# include that points up, one from app/ below app/, one into a folder that is
# not a layer, a device's include of a host, the harness or the machine, a
# host's of the other host, and pass the includes that point down or come from
# the folders beside app/ or from the machine.
set -uo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/scripts/check-layers"
failures=0
# file | included header | expected result (pass or fail)
cases=(
  "midi/notes.cpp|editor/keys.h|fail"
  "gfx/errors.cpp|app/recovery.h|fail"
  "host/midihost.cpp|midi/d50sim.h|fail"
  "platform/clock.cpp|host/sdlhost.h|fail"
  "platform/keyboard.cpp|harness/harness.h|fail"
  "platform/graph.cpp|machine/machine.h|fail"
  "editor/screens.cpp|host/png.h|fail"
  "midi/simport.cpp|harness/harness.h|fail"
  "app/main.cpp|host/sdlhost.h|fail"
  "harness/harness.cpp|host/png.h|fail"
  "host/sdlhost.cpp|harness/harness.h|fail"
  "host/sdlhost.cpp|model/bank.h|fail"
  "machine/machine.cpp|host/sdlhost.h|pass"
  "machine/machine.cpp|harness/harness.h|pass"
  "app/main.cpp|machine/machine.h|pass"
  "host/sdlhost.cpp|host/present.h|pass"
  "host/sdlhost.cpp|platform/mouse.h|pass"
  "harness/harness.cpp|platform/clock.h|pass"
  "tests/test_window.cpp|host/present.h|pass"
  "model/bank.h|gfx/screen.h|fail"
  "editor/screens.cpp|app/libops.h|fail"
  "collection/collection.cpp|app/collectview.h|fail"
  "editor/screens.cpp|collection/collection.h|fail"
  "app/collectview.cpp|collection/collection.h|pass"
  "collection/collection.cpp|editor/initbank.h|pass"
  "graphs/envelope.cpp|tests/support.h|fail"
  "editor/keys.cpp|midi/notes.h|pass"
  "app/librarian.cpp|editor/screens.h|pass"
  "platform/mpu401.cpp|platform/midibytes.h|pass"
  "bench/bench_librarian.cpp|app/librarian.h|pass"
  "tools/d50bank_main.cpp|app/bankfiles.h|pass"
  "editor/keys.cpp|generate/generate.h|fail"
  "generate/generate.cpp|editor/catalogue.h|pass"
  "app/mainbody.cpp|generate/editkeys.h|pass"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file header expected <<<"$c"
  tree=$(mktemp -d)
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <cstdint>\n\n#include "%s"\n' "$header" >"$tree/$file"
  if bash "$check" "$tree" >"$tree.out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $file including $header: expected $expected, got $got"
    cat "$tree.out"
    failures=$((failures + 1))
  fi
  rm -rf "$tree" "$tree.out"
done
[ "$failures" -eq 0 ] && echo "check-layers: ${#cases[@]} cases as expected"
exit "$failures"
