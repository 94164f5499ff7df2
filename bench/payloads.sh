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
