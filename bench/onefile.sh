#!/usr/bin/env bash
# One-file benchmark: the extraction benchmark's payload shipped as a product
# (setup.exe, its libraries, setup.cfg, the archive as setup.fil), installed
# with /VERYSILENT from the folder and from the one file that holds the same
# files (tests/e2e/onefile.py writes it), in turns in the same run; both
# installed trees are compared with the archive's. Also the one file's size
# against the files it holds.
#
#   bench/onefile.sh [BUILD] [PAYLOAD] [ROUNDS]   payload as bench/extract.sh (default: 5000), 3 rounds
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
payload=${2:-5000}
rounds=${3:-3}
source "$top/bench/payloads.sh"
bench_session
eval "$(wine_run env)"
bench_archive "$payload"

product="$dir/product"
download="$dir/download"
target="$dir/installed"
key="TarvikBenchOneFile$payload"
rm -rf "$product" "$download" "$target" "$dir/native"
mkdir -p "$product" "$download" "$dir/native"
cp "$build/dist/setup.exe" "$build"/dist/setup*.dll "$product"/
cp "$dir/archive.zip" "$product/setup.fil"
windows_target=$(printf 'Z:%s' "${target//\//\\}")
printf 'AppName=Bench\r\nAppVersion=1.0\r\nIniKey=%s\r\nInstallPath=*%s\r\nStartmenuName=Bench\r\n' \
  "$key" "${windows_target//\\/\\\\}" >"$product/setup.cfg"
/usr/bin/python3 "$top/tests/e2e/onefile.py" "$product" "$download/setup.exe"
(cd "$dir/native" && unzip -qq ../archive.zip)

held=$(du -cb "$product"/* | tail -n 1 | cut -f1)
onefile=$(stat -c %s "$download/setup.exe")

clean() {
  wine reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$key" /f </dev/null >/dev/null 2>&1 || true
  rm -rf "$target"
}

# install FOLDER: the seconds a /VERYSILENT installation from FOLDER's setup.exe takes.
install() {
  clean
  sync
  local start
  start=$(now)
  (cd "$1" && wine "$1/setup.exe" /VERYSILENT </dev/null >/dev/null 2>&1) || {
    echo "the silent installation from $1 failed with exit code $?" >&2
    exit 1
  }
  local seconds
  seconds=$(calc "$(now) - $start")
  if ! diff -r -q "$dir/native" "$target" >/dev/null; then
    echo "the installation from $1 differs from unzip's tree" >&2
    exit 1
  fi
  echo "$seconds"
}

best_folder=
best_onefile=
printf '%-6s %10s %10s\n' round folder_s onefile_s
for round in $(seq "$rounds"); do
  a=$(install "$product")
  b=$(install "$download")
  printf '%-6s %10.2f %10.2f\n' "$round" "$a" "$b"
  best_folder=$(calc "${best_folder:-$a} < $a ? ${best_folder:-$a} : $a")
  best_onefile=$(calc "${best_onefile:-$b} < $b ? ${best_onefile:-$b} : $b")
done
clean
rm -rf "$product" "$download" "$dir/native"

printf '\n%-10s %8s %10s %10s %7s\n' payload files folder_s onefile_s ratio
printf '%-10s %8s %10.2f %10.2f %7.3f\n' "$payload" "$files" "$best_folder" "$best_onefile" \
  "$(calc "$best_onefile / $best_folder")"
printf '\n%-12s %12s %7s\n' held_bytes onefile_bytes ratio
printf '%-12s %12s %7.4f\n' "$held" "$onefile" "$(calc "$onefile / $held")"
