#!/usr/bin/env bash
# typeset.exe or viewer.exe under wine against the Linux build's typeset: every corpus novel
# by a C:\ path, and one by a Japanese path with code page 932, must give a
# preview byte-identical apart from the time stamp, and the report must name
# the Documents known folder. Run by scripts/test-windows, with WINEPREFIX,
# LOCPATH (a ja_JP.UTF-8 locale) and the wine loader given.
#   typeset_corpus.sh WINE TYPESET_EXE|VIEWER_EXE LINUX_TYPESET CORPUS_DIR
set -euo pipefail
wine=$1 typeset_exe=$2 linux_typeset=$(realpath "$3") corpus=$4
drive_c=$WINEPREFIX/drive_c
user=$(id -un)
documents=$drive_c/users/$user/Documents
work=$(mktemp -d)
trap 'rm -rf "$work" "$drive_c/zem-corpus"' EXIT
mkdir -p "$work/profile/My Documents" "$drive_c/zem-corpus/原稿"

# The time stamp "(2026/12/16 7:03:17)" is the one part that differs.
without_time() { sed -E 's#\([0-9]{4}/[0-9]{1,2}/[0-9]{1,2} [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\)#(TIME)#' "$1"; }

# compare WINDOWS_NAME (under C:\zem-corpus, UTF-8) NOVEL
compare() {
  local name=$1 novel=$2 windows_path linux_name
  windows_path="C:\\zem-corpus\\${name//\//\\}"
  mkdir -p "$(dirname "$drive_c/zem-corpus/$name")"
  cp "$novel" "$drive_c/zem-corpus/$name"
  rm -f "$documents/Tosaqua.html"
  local report
  report=$(LC_ALL=ja_JP.UTF-8 "$wine" "$typeset_exe" "$windows_path" | iconv -f cp932 -t utf-8)
  if ! grep -q "書出先HTML: C:\\\\users\\\\$user\\\\Documents\\\\Tosaqua.html" <<<"$report"; then
    echo "FAIL $windows_path: the report does not name the Documents folder:"; echo "$report"; return 1
  fi
  # The same path on Linux: a file of that name (in Shift_JIS bytes) in the
  # current folder, the preview in $USERPROFILE/My Documents.
  linux_name=$(printf '%s' "$windows_path" | iconv -f utf-8 -t cp932)
  cp "$novel" "$work/$linux_name"
  (cd "$work" && USERPROFILE="$work/profile" PATH=/nonexistent "$linux_typeset" "$linux_name" >/dev/null)
  if ! cmp -s <(without_time "$work/profile/My Documents/Tosaqua.html") <(without_time "$documents/Tosaqua.html"); then
    echo "FAIL $windows_path: the preview differs from the Linux build's"; return 1
  fi
  echo "ok   $windows_path ($(stat -c %s "$documents/Tosaqua.html") bytes)"
}

status=0
for novel in "$corpus"/*.sjis.txt; do
  compare "$(basename "$novel")" "$novel" || status=1
done
compare "原稿/[芥川龍之介] 羅生門.txt" "$corpus/rashomon.sjis.txt" || status=1
exit $status
