#!/usr/bin/env bash
# viewer.exe under wine as a program file: a damaged copy (a byte of its code,
# a byte of its embedded data) is refused with one line and status 255 before
# anything is unpacked; a clean run (ZEM_GLOBAL_CLEAN) leaves nothing in the
# temp folder; the start-up times, cold (no cache) and warm, are printed, and
# a warm start writes no file of the cache again. Run by scripts/test-windows,
# with WINEPREFIX, LOCPATH and a persistent wineserver set up (scripts/wine-env).
#   viewer_program.sh WINE VIEWER_EXE SAMPLE_TXT
set -euo pipefail
wine=$1 viewer=$2 sample=$3
user=$(id -un)
drive_c=$WINEPREFIX/drive_c
temp=$drive_c/users/$user/Temp
work=$drive_c/zem-viewer-test
trap 'rm -rf "$work"' EXIT
rm -rf "$work"
mkdir -p "$work"
cp "$sample" "$work/sample.txt"
run() { LC_ALL=ja_JP.UTF-8 "$wine" "$@"; }
# The cache roots of this user, and what is in them.
cache_entries() { find "$temp" -mindepth 1 -path "$temp/zem-*" 2>/dev/null | sort; }
status=0

# A damaged launcher image, refused before anything is unpacked: a byte of
# its code (the damage guard catches the fault it causes) and a byte of the
# embedded runtime's data (the seal check finds it).
damage() {
  local what=$1 offset=$2
  cp "$viewer" "$work/damaged.exe"
  printf '\xcc' | dd of="$work/damaged.exe" bs=1 seek="$offset" conv=notrunc status=none
  local before said code
  before=$(cache_entries)
  set +e
  said=$(run "$work/damaged.exe" 'C:\zem-viewer-test\sample.txt' 2>&1 >/dev/null)
  code=$?
  set -e
  if [ "$code" -ne 255 ] || [ "$(printf '%s\n' "$said" | wc -l)" -ne 1 ] ||
     ! grep -q 'is damaged' <<<"$said" || [ "$(cache_entries)" != "$before" ]; then
    echo "FAIL damaged viewer.exe ($what): status $code, said:"; printf '%s\n' "$said"; status=1
  else
    echo "ok   damaged viewer.exe ($what) refused: $said"
  fi
}
damage "code" 4200
# The second DOS stub in the file is the embedded zem.exe's.
stub=$(grep -obUa 'This program cannot be run in DOS mode' "$viewer" | sed -n 2p | cut -d: -f1)
damage "embedded data" $((stub + 5))

# A clean run leaves no folder of its own behind (the cache root was made by
# the ordinary run before it).
run "$viewer" 'C:\zem-viewer-test\sample.txt' >/dev/null 2>&1 || true
before=$(cache_entries)
ZEM_GLOBAL_CLEAN=1 run "$viewer" 'C:\zem-viewer-test\sample.txt' >"$work/clean.out" 2>&1 || {
  echo "FAIL clean run: status $?"; cat "$work/clean.out"; status=1; }
left=$(comm -13 <(echo "$before") <(cache_entries))
if [ -n "$left" ]; then
  echo "FAIL clean run left:"; echo "$left"; status=1
else
  echo "ok   clean run left nothing behind"
fi

# Start-up: cold (no cache directory) and warm, one run each of a short text.
seconds() { local start end; start=$(date +%s.%N); run "$viewer" 'C:\zem-viewer-test\sample.txt' 'あ' >/dev/null 2>&1 || true; end=$(date +%s.%N); awk "BEGIN { printf \"%.2f\", $end - $start }"; }
rm -rf "$temp"/zem-*
cold=$(seconds)
touch "$work/mark"
warm=$(seconds)
warm2=$(seconds)
echo "start of viewer.exe under wine: cold ${cold}s, warm ${warm}s, ${warm2}s"
# A warm start reuses the cache: it writes none of its files again.
rewritten=$(find "$temp" -path '*/zem-*/cache-*' -type f -newer "$work/mark")
if [ -n "$rewritten" ]; then
  echo "FAIL warm start wrote again:"; echo "$rewritten"; status=1
else
  echo "ok   warm start wrote nothing again"
fi
exit $status
