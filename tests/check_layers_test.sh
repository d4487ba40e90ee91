#!/usr/bin/env bash
# scripts/check-layers on small trees of one file each: it must refuse an
# include that points up, one from app/ below app/, one into a folder that is
# not a layer, and pass the includes that point down or come from the folders
# beside app/.
set -uo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/scripts/check-layers"
failures=0
# file | included header | expected result (pass or fail)
cases=(
  "midi/notes.cpp|editor/keys.h|fail"
  "gfx/errors.cpp|app/recovery.h|fail"
  "platform/host/midihost.cpp|midi/d50sim.h|fail"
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
