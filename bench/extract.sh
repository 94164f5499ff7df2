#!/usr/bin/env bash
# Extraction benchmark: for each payload, makes it and its archive once (with
# Info-ZIP's zip), then extracts the same archive with the host's unzip -qq and
# through the Unzipper under Wine, checks that both trees are equal and prints
# both times and their ratio.
#
#   bench/extract.sh [BUILD] [PAYLOAD ...]     payloads: 500, 5000, 50000, 5000flat (default: all)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

source "$top/bench/payloads.sh"
bench_arguments 500 5000 50000 5000flat -- "$@"
bench_session

printf '%-10s %8s %10s %10s %10s %7s  %s\n' payload files native_s unzipper_s wine_run_s ratio memory
for payload in "${payloads[@]}"; do
  bench_archive "$payload"
  rm -rf "$dir/native" "$dir/wine"
  mkdir -p "$dir/native" "$dir/wine"
  sync
  start=$(now)
  (cd "$dir/native" && unzip -qq ../archive.zip)
  native=$(calc "$(now) - $start")
  start=$(now)
  out=$(wine_run "$build/bench/extract.exe" "Z:${dir//\//\\}\\archive.zip" "Z:${dir//\//\\}\\wine")
  wall=$(calc "$(now) - $start")
  inside=$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' <<<"$out")
  memory=$(sed -n 's/.*peak memory \([0-9.]* MB\).*/\1/p' <<<"$out")
  if ! diff -r -q "$dir/native" "$dir/wine" >/dev/null; then
    echo "$payload: the two extractions differ" >&2
    echo "$out" >&2
    exit 1
  fi
  printf '%-10s %8s %10.2f %10.2f %10.2f %7.2f  %s\n' "$payload" "$files" "$native" "$inside" "$wall" \
    "$(calc "$inside / $native")" "$memory"
  rm -rf "$dir/native" "$dir/wine"
done
