# Shared by the archive benchmarks (source it): the build's Wine session, a
# clock, and the payloads of make_payload.py with their archives, made once.
#   bench_arguments DEFAULT... [BUILD] [PAYLOAD ...]: sets $build and $payloads
#                            (the DEFAULT payloads when none is given); "--" ends the defaults
#   bench_session BUILD      starts the session (stopped at exit), sets $work
#   bench_archive PAYLOAD    500, 5000, 50000 or 5000flat: sets $dir (with $dir/archive.zip) and $files

wine_run() { "$top/scripts/wine-run" "$build" "$@"; }
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

bench_arguments() {
  local defaults=()
  while [[ $# -gt 0 && $1 != -- ]]; do defaults+=("$1"); shift; done
  shift
  build=$(cd "${1:-$top/build}" && pwd)
  shift || true
  payloads=("$@")
  if [[ ${#payloads[@]} -eq 0 ]]; then payloads=("${defaults[@]}"); fi
}

bench_session() {
  work="$build/bench-extract"
  mkdir -p "$work"
  wine_run start >/dev/null
  trap 'wine_run stop >/dev/null' EXIT
}

bench_archive() {
  local payload=$1 flag=
  files=${payload%flat}
  [[ $payload == *flat ]] && flag=--flat
  dir="$work/$payload"
  if [[ ! -f "$dir/archive.zip" ]]; then
    rm -rf "$dir"
    /usr/bin/python3 "$top/bench/make_payload.py" "$dir/payload" "$files" 200 $flag
    (cd "$dir/payload" && zip -q -r -X ../archive.zip .)
  fi
}

# Shared by the installation benchmarks, which set $dir, $key (the uninstall entry) and $target:
#   forget_installation    removes the installation and its uninstall entry
#   unzip_run              unzip -qq of $dir/archive.zip into $dir/native, timed into $elapsed
#   measure WAY RUN [ARG]  one run of RUN; the best time of WAY so far in ${time[WAY]}
forget_installation() {
  wine reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$key" /f \
    </dev/null >/dev/null 2>&1 || true
  rm -rf "$target"
  sync
}

unzip_run() {
  rm -rf "$dir/native"
  mkdir -p "$dir/native"
  sync
  local start
  start=$(now)
  (cd "$dir/native" && unzip -qq ../archive.zip)
  elapsed=$(calc "$(now) - $start")
}

declare -A time
measure() {
  local way=$1
  "$2" ${3:-}
  if [[ -z "${time[$way]:-}" ]] || awk "BEGIN { exit !($elapsed < ${time[$way]}) }"; then time[$way]=$elapsed; fi
}
