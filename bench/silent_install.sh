#!/usr/bin/env bash
# Silent-install benchmark: the extraction benchmark's payload shipped as a
# product (setup.exe, its libraries, setup.cfg, the archive as setup.fil) and
# installed with /VERYSILENT under Wine, against the same archive unpacked by
# the host's unzip -qq in the same run. Both trees are compared first.
#
#   bench/silent_install.sh [BUILD] [PAYLOAD ...]   payloads as bench/extract.sh (default: 5000)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
shift || true
payloads=("$@")
[[ ${#payloads[@]} -eq 0 ]] && payloads=(5000)
source "$top/bench/payloads.sh"
bench_session
eval "$(wine_run env)"

printf '%-10s %8s %10s %10s %7s\n' payload files native_s install_s ratio
for payload in "${payloads[@]}"; do
  bench_archive "$payload"
  product="$dir/product"
  target="$dir/installed"
  rm -rf "$dir/native" "$product" "$target"
  mkdir -p "$dir/native" "$product"
  cp "$build"/dist/* "$product"/
  ln -s ../archive.zip "$product/setup.fil"
  windows_target=$(printf 'Z:%s' "${target//\//\\}")
  printf 'AppName=Bench\nAppVersion=1.0\nIniKey=TarvikBench%s\nInstallPath=*%s\nStartmenuName=Bench\n' \
    "$payload" "${windows_target//\\/\\\\}" >"$product/setup.cfg"
  wine reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvikBench$payload" /f \
    </dev/null >/dev/null 2>&1 || true
  sync
  start=$(now)
  (cd "$dir/native" && unzip -qq ../archive.zip)
  native=$(calc "$(now) - $start")
  start=$(now)
  (cd "$product" && wine "$product/setup.exe" /VERYSILENT </dev/null >/dev/null 2>&1) || {
    echo "$payload: the silent installation failed with exit code $?" >&2
    exit 1
  }
  install=$(calc "$(now) - $start")
  if ! diff -r -q "$dir/native" "$target" >/dev/null; then
    echo "$payload: the installation differs from unzip's tree" >&2
    exit 1
  fi
  printf '%-10s %8s %10.2f %10.2f %7.2f\n' "$payload" "$files" "$native" "$install" "$(calc "$install / $native")"
  wine reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvikBench$payload" /f \
    </dev/null >/dev/null 2>&1 || true
  rm -rf "$dir/native" "$product" "$target"
done
