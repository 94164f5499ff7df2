#!/usr/bin/env bash
# Compression benchmark: a product shipped as the one-file setup, packed by
# setup-pack in its default mode (Zstandard blocks) and with --compression
# deflate, against what a maker would pick instead, in one run:
#   size    the one file less setup.exe, against 7-Zip's solid archive
#           (7zz a -t7z -mx9), Info-ZIP's zip -6 and xz -9 of a tar;
#   pack    setup-pack's wall time (all cores), against 7zz a -t7z -mx9 (all cores);
#   install /VERYSILENT from the one file, against unzip -qq of the zip -6 archive.
# Every installed tree is compared with unzip's.
#
#   bench/compression.sh [--rounds N] [BUILD] [PRODUCT ...]
# PRODUCT: windows (default: real Windows files of this machine, bench/make_product.sh),
# or a payload of the other benchmarks (500, 5000, 50000, 5000flat). Each way runs N
# times (default 1), in turns, and its best time counts.
set -euo pipefail
rounds=1
if [[ ${1:-} == --rounds ]]; then
  rounds=$2
  shift 2
fi
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/payloads.sh"
bench_arguments windows 5000 -- "$@"
bench_session
eval "$(wine_run env)"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The product's files in $dir/payload, its archive (zip -6) in $dir/archive.zip.
product_files() {
  if [[ $1 != windows ]]; then
    bench_archive "$1"
    return
  fi
  dir="$work/windows"
  if [[ ! -f "$dir/archive.zip" ]]; then
    rm -rf "$dir"
    "$top/bench/make_product.sh" "$dir/payload" >/dev/null
    (cd "$dir/payload" && zip -q -r -X -6 ../archive.zip .)
  fi
  files=$(find "$dir/payload" -type f | wc -l)
}

# The source folder setup-pack packs: setup.cfg and the files as product/.
make_source() {
  source="$dir/source"
  target="$dir/installed"
  key="TarvikBenchCompression$product"
  rm -rf "$source" "$target"
  mkdir -p "$source"
  ln -s ../payload "$source/product"
  local folder
  folder=$(winpath "$target")
  printf 'AppName=Bench\nAppVersion=1.0\nIniKey=%s\nInstallPath=*%s\nStartmenuName=Bench\nNoFinalPopup=1\n' \
    "$key" "${folder//\\/\\\\}" >"$source/setup.cfg"
}

# pack_run MODE: setup-pack writes the shipment and the one file $dir/MODE/setup.exe.
pack_run() {
  rm -rf "$dir/$1"
  mkdir -p "$dir/$1"
  local start
  start=$(now)
  wine "$build/dist/setup-pack.exe" "$(winpath "$source")" --out "$(winpath "$dir/$1/shipment")" \
    --onefile "$(winpath "$dir/$1/setup.exe")" --compression "$1" </dev/null >"$dir/$1.log" 2>&1 ||
    { echo "setup-pack --compression $1 failed: $(cat "$dir/$1.log")" >&2; exit 1; }
  elapsed=$(calc "$(now) - $start")
}

sevenzip_run() {
  rm -f "$dir/archive.7z"
  local start
  start=$(now)
  (cd "$dir/payload" && 7zz a -t7z -mx9 -bso0 -bsp0 "$dir/archive.7z" . >/dev/null)
  elapsed=$(calc "$(now) - $start")
}

# install_run MODE: /VERYSILENT from the one file of MODE, start to exit.
install_run() {
  forget_installation
  local start rc=0
  start=$(now)
  (cd "$dir/$1" && wine "$dir/$1/setup.exe" /VERYSILENT </dev/null >/dev/null 2>&1) || rc=$?
  elapsed=$(calc "$(now) - $start")
  [[ $rc -eq 0 ]] || { echo "$product: the one file of $1 failed with exit code $rc" >&2; exit 1; }
  if ! diff -r -q "$dir/native" "$target" >/dev/null; then
    echo "$product, $1: the installation differs from unzip's tree" >&2
    exit 1
  fi
}

program=$(stat -c %s "$build/dist/setup.exe")
for product in "${payloads[@]}"; do
  product_files "$product"
  make_source
  bytes=$(du -sb --apparent-size "$dir/payload" | cut -f1)
  tar -C "$dir/payload" -cf - . | xz -9 -T1 >"$dir/archive.tar.xz"
  time=()
  for ((round = 0; round < rounds; round++)); do
    measure pack_zstd pack_run zstd
    measure pack_deflate pack_run deflate
    measure sevenzip sevenzip_run
    measure unzip unzip_run
    measure install_zstd install_run zstd
    measure install_deflate install_run deflate
  done
  sevenzip=$(stat -c %s "$dir/archive.7z")
  printf '\n%s: %s files, %s bytes, best of %s; %s cores, load average %s\n' "$product" "$files" "$bytes" \
    "$rounds" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-34s %12s %9s\n' size bytes "/ 7zz"
  size_row() { printf '%-34s %12s %9.3f\n' "$1" "$2" "$(calc "$2 / $sevenzip")"; }
  size_row "one file less setup.exe, zstd" "$(($(stat -c %s "$dir/zstd/setup.exe") - program))"
  size_row "one file less setup.exe, deflate" "$(($(stat -c %s "$dir/deflate/setup.exe") - program))"
  size_row "7zz a -t7z -mx9" "$sevenzip"
  size_row "zip -6" "$(stat -c %s "$dir/archive.zip")"
  size_row "xz -9 of a tar" "$(stat -c %s "$dir/archive.tar.xz")"
  printf '%-34s %12s %9s\n' time seconds ratio
  printf '%-34s %12.2f %9.3f\n' "setup-pack, zstd / 7zz -mx9" "${time[pack_zstd]}" \
    "$(calc "${time[pack_zstd]} / ${time[sevenzip]}")"
  printf '%-34s %12.2f %9.3f\n' "setup-pack, deflate / 7zz -mx9" "${time[pack_deflate]}" \
    "$(calc "${time[pack_deflate]} / ${time[sevenzip]}")"
  printf '%-34s %12.2f\n' "7zz a -t7z -mx9" "${time[sevenzip]}"
  printf '%-34s %12.2f %9.3f\n' "/VERYSILENT, zstd / unzip -qq" "${time[install_zstd]}" \
    "$(calc "${time[install_zstd]} / ${time[unzip]}")"
  printf '%-34s %12.2f %9.3f\n' "/VERYSILENT, deflate / unzip -qq" "${time[install_deflate]}" \
    "$(calc "${time[install_deflate]} / ${time[unzip]}")"
  printf '%-34s %12.2f\n' "unzip -qq of the zip -6 archive" "${time[unzip]}"
  forget_installation
  rm -rf "$dir/native" "$dir/source" "$dir/zstd" "$dir/deflate" "$dir/archive.7z" "$dir/archive.tar.xz"
done
