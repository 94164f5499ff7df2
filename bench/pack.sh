#!/usr/bin/env bash
# Packing benchmark: the extraction benchmark's payload (made there, or here
# when missing) packed into a ZIP archive by Info-ZIP's zip -q -r -6, by
# Python's zipfile (level 6) and by the packager's writer under Wine (pack.exe,
# on all cores and on one), in the same run; prints the times, their ratios
# to zip's, and the archive sizes with their ratios to zip's. Every archive is
# tested with unzip -tqq first.
#
#   bench/pack.sh [BUILD] [PAYLOAD ...]     payloads as bench/extract.sh (default: 5000)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/payloads.sh"
bench_arguments 5000 -- "$@"
bench_session

python_zip() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, sys, zipfile
folder, archive = sys.argv[1:3]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for path, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(folders) + sorted(files):
            full = os.path.join(path, name)
            z.write(full, os.path.relpath(full, folder))
PY
}

printf '%-10s %-18s %9s %7s %12s %10s  %s\n' payload packer seconds ratio bytes size_ratio memory
for payload in "${payloads[@]}"; do
  bench_archive "$payload"
  out="$dir/pack"
  rm -rf "$out"
  mkdir -p "$out"
  windows_payload="Z:${dir//\//\\}\\payload"
  windows_out="Z:${out//\//\\}"
  # Every packer reads the payload from the page cache.
  tar -C "$dir/payload" -cf - . >/dev/null
  sync

  start=$(now)
  (cd "$dir/payload" && zip -q -r -6 "$out/zip.zip" .)
  zip_s=$(calc "$(now) - $start")
  start=$(now)
  python_zip "$dir/payload" "$out/python.zip"
  python_s=$(calc "$(now) - $start")
  declare -A inside memory wall
  for threads in 0 1; do
    start=$(now)
    report=$(wine_run "$build/bench/pack.exe" "$windows_payload" "$windows_out\\ours$threads.zip" "$threads")
    inside[$threads]=$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' <<<"$report")
    memory[$threads]=$(sed -n 's/.*peak memory \([0-9.]* MB\).*/\1/p' <<<"$report")
    wall[$threads]=$(calc "$(now) - $start")
  done
  for archive in zip python ours0 ours1; do
    unzip -tqq "$out/$archive.zip" >/dev/null || { echo "$payload: $archive.zip does not test clean" >&2; exit 1; }
  done
  zip_bytes=$(stat -c %s "$out/zip.zip")
  row() { # packer seconds archive [memory]
    local bytes
    bytes=$(stat -c %s "$out/$3.zip")
    printf '%-10s %-18s %9.2f %7.2f %12s %10.4f  %s\n' "$payload" "$1" "$2" "$(calc "$2 / $zip_s")" "$bytes" \
      "$(calc "$bytes / $zip_bytes")" "${4:-}"
  }
  row "zip -6" "$zip_s" zip
  row "python zipfile" "$python_s" python
  row "ours, all cores" "${inside[0]}" ours0 "${memory[0]} (wine run ${wall[0]} s)"
  row "ours, 1 thread" "${inside[1]}" ours1 "${memory[1]} (wine run ${wall[1]} s)"
  rm -rf "$out"
done
