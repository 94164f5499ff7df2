#!/usr/bin/env bash
# Installation benchmark: the extraction benchmark's payload shipped as a
# product (setup.exe and its libraries from build/dist, a setup.cfg, the
# archive as setup.fil) and installed in one run four ways: unpacked by the
# host's unzip -qq, by setup.exe /VERYSILENT, by /SILENT (the small progress
# window) and through the wizard, driven by the project's window driver. Every
# installed tree is compared with unzip's. Then the same version once more over
# the installation, as an upgrade replaces every file: by unzip -o -qq and by
# /VERYSILENT, whose log tells how long looking for programs that hold the
# product's files took (with nothing running: no request per file).
#
#   bench/install.sh [--rounds N] [BUILD] [PAYLOAD ...]   payloads as bench/extract.sh (default: 5000)
#
# Each way runs N times (default 1), in turns, and its best time counts.
set -euo pipefail
rounds=1
if [[ ${1:-} == --rounds ]]; then
  rounds=$2
  shift 2
fi
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/payloads.sh"
bench_arguments 5000 -- "$@"
bench_session
eval "$(wine_run env)"
driver="$build/tests/windriver.exe"
[[ -f "$driver" ]] || { echo "no $driver: build everything first" >&2; exit 1; }

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The product of a payload in $product, installing into $target.
make_product() {
  product="$dir/product"
  target="$dir/installed"
  key="TarvikBench$payload"
  rm -rf "$product" "$target"
  mkdir -p "$product"
  cp "$build"/dist/setup.exe "$build"/dist/setup*.dll "$product"/
  ln -s ../archive.zip "$product/setup.fil"
  local folder
  folder=$(winpath "$target")
  printf 'AppName=Bench\nAppVersion=1.0\nIniKey=%s\nInstallPath=*%s\nStartmenuName=Bench\nNoFinalPopup=1\n' \
    "$key" "${folder//\\/\\\\}" >"$product/setup.cfg"
}

check_tree() {
  if ! diff -r -q "$dir/native" "$target" >/dev/null; then
    echo "$payload, $1: the installation differs from unzip's tree" >&2
    exit 1
  fi
}

# unattended_run SWITCH: the whole run of setup.exe, start to exit.
unattended_run() {
  forget_installation
  local start rc=0
  start=$(now)
  (cd "$product" && wine "$product/setup.exe" "$1" </dev/null >/dev/null 2>&1) || rc=$?
  elapsed=$(calc "$(now) - $start")
  [[ $rc -eq 0 ]] || { echo "$payload: setup.exe $1 failed with exit code $rc" >&2; exit 1; }
  check_tree "$1"
}

# upgrade_run: /VERYSILENT over the installation /VERYSILENT made (installed
# first when the way before was not that one), with a log; $inuse: the seconds
# from the destination to the start of the copy, the look for programs in use.
upgrade_run() {
  [[ -d "$target" ]] || unattended_run /VERYSILENT
  local start rc=0 log="$dir/upgrade.log"
  rm -f "$log"
  start=$(now)
  (cd "$product" && wine "$product/setup.exe" /VERYSILENT "/LOGIT:$(winpath "$log")" </dev/null >/dev/null 2>&1) ||
    rc=$?
  elapsed=$(calc "$(now) - $start")
  [[ $rc -eq 0 ]] || { echo "$payload: the upgrade failed with exit code $rc" >&2; exit 1; }
  check_tree upgrade
  inuse=$(tr -d '\r' <"$log" | awk '{ t = substr($1, 2, 7) } /SilentInstall destination/ { a = t }
    /FILESINUSE::Settle/ { b = t } END { printf "%.2f", b - a }')
  grep -q 'FILESINUSE::Settle no program holds' "$log" || { echo "$payload: the upgrade found programs in use" >&2; exit 1; }
}

unzip_over_run() {
  local start
  start=$(now)
  (cd "$dir/native" && unzip -o -qq ../archive.zip)
  elapsed=$(calc "$(now) - $start")
}

drv() { wine "$driver" --timeout 600 --process "$(winpath "$product")\\" "$@" </dev/null >/dev/null; }

# The wizard: from the click on Next of the destination page until Next of the
# copy page is enabled. What one driver run costs by itself (its start, finding
# the window, its end) is taken off: the click lands that much after the clock
# starts, and the last wait ends that much after it saw Next enabled.
wizard_run() {
  forget_installation
  local wizard="Setup - Bench" start alone
  (cd "$product" && exec wine "$product/setup.exe" </dev/null >/dev/null 2>&1) &
  local pid=$!
  drv wait-text "$wizard" top:10782 "Welcome"
  drv click "$wizard" top:10781
  drv wait-text "$wizard" top:10782 "Licence"
  drv check "$wizard" 241 1
  drv click "$wizard" top:10781
  drv wait-text "$wizard" top:10782 "Destination"
  start=$(now)
  drv query "$wizard" top:10781 enabled
  alone=$(calc "$(now) - $start")
  start=$(now)
  drv click "$wizard" top:10781
  drv wait-text "$wizard" top:10782 "Copying"
  drv wait-control "$wizard" top:10781 enabled
  elapsed=$(calc "$(now) - $start - $alone")
  drv click "$wizard" top:10781
  drv wait-text "$wizard" top:10782 "Shortcuts"
  drv click "$wizard" top:10781
  drv wait-text "$wizard" top:10782 "Complete"
  drv click "$wizard" top:2
  wait "$pid"
  check_tree wizard
}

for payload in "${payloads[@]}"; do
  bench_archive "$payload"
  make_product
  time=()
  # Round after round, so that a change in the machine's load meets every way alike.
  for ((round = 0; round < rounds; round++)); do
    measure unzip unzip_run
    measure verysilent unattended_run /VERYSILENT
    measure unzipover unzip_over_run
    measure upgrade upgrade_run
    measure silent unattended_run /SILENT
    measure wizard wizard_run
  done
  printf '\npayload %s: %s files, best of %s; load average %s\n' "$payload" "$files" "$rounds" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-18s %8s %9s %14s\n' way seconds "/ unzip" "/ verysilent"
  for way in unzip verysilent silent wizard unzipover upgrade; do
    label=$way
    case $way in
      unzip) label="unzip -qq" ;;
      verysilent) label="/VERYSILENT" ;;
      silent) label="/SILENT" ;;
      wizard) label="wizard copy page" ;;
      unzipover) label="unzip -o, again" ;;
      upgrade) label="/VERYSILENT, again" ;;
    esac
    printf '%-18s %8.2f %9.2f %14.2f\n' "$label" "${time[$way]}" "$(calc "${time[$way]} / ${time[unzip]}")" \
      "$(calc "${time[$way]} / ${time[verysilent]}")"
  done
  printf 'of the last upgrade, %s s looked for programs that hold the files\n' "$inuse"
  forget_installation
  rm -rf "$dir/native" "$product"
done
