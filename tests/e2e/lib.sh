# Shell helpers of the end-to-end tests; source this file, then call e2e_init.
#
#   source "$src/tests/e2e/lib.sh"
#   e2e_init SOURCE BUILD NAME     the Wine session (started here when no test run holds one),
#                                  its environment, and a fresh folder $E2E_DIR for this test
#   e2e_payload [NAME]             $E2E_PAYLOAD: a fresh folder below $E2E_DIR with setup.exe
#                                  and the language libraries of build/dist
#   e2e_pack SOURCE OUT [OPTIONS]  setup-pack (scripts/pack) makes the shipment OUT of the product
#                                  source folder SOURCE, in this test's prefix; its messages go
#                                  to the log, a failure ends the test
#   e2e_start [--cwd DIR] EXE [ARGS...]
#                                  starts EXE in the background, in EXE's folder (or DIR);
#                                  the driver then sees only windows of programs started
#                                  from EXE's folder
#   e2e_follow TEXT                the driver sees only windows of programs whose path holds
#                                  TEXT; "" for every program (the uninstaller restarts
#                                  itself from a copy below TEMP)
#   e2e_start_setup DIR [ARGS...]  the same for DIR/setup.exe
#   drive COMMAND ARGS...          runs the window driver (tests/driver/windriver.cpp, its
#                                  commands are listed there), prints what it prints; a
#                                  failure ends the test through e2e_fail
#   drive_get VAR COMMAND ARGS...  the same, with what it prints put into VAR
#   drive_rc COMMAND ARGS...       never fails: sets $E2E_DRIVE_RC, $E2E_DRIVE_OUT, $E2E_DRIVE_ERR
#   e2e_wait_exit [SECONDS]        waits for the started program; its exit code in $E2E_RC
#   e2e_reg_query KEY [VALUE]      the data of a registry value (the key's default without
#                                  VALUE); exit code 1 when it does not exist
#   e2e_reg_exists KEY             exit code 0 when the key exists
#   winpath PATH                   a host path as the Windows programs see it
#   e2e_fail MESSAGE               reports, saves a screenshot of the display as
#                                  $E2E_DIR/failure.png, ends the program and the test
#   e2e_pass                       reports success
#   e2e_again_in_win32             after a pass in the 64-bit prefix, the same script again
#                                  in a 32-bit prefix (TARVIK_WINEARCH=win32)
# Each test's log is $E2E_DIR/log.txt: every driver command, its output and the program's.
# e2e_init sets an EXIT trap; a script with a trap of its own calls e2e_cleanup from it.

winpath() { printf 'Z:%s' "${1//\//\\}"; }

e2e_log() { printf '%s\n' "$*" >>"$E2E_DIR/log.txt"; }

e2e_init() {
  E2E_SRC=$(cd "$1" && pwd)
  E2E_BUILD=$(cd "$2" && pwd)
  E2E_NAME=$3
  E2E_RUN="$E2E_SRC/scripts/wine-run"
  E2E_DRIVER="$E2E_BUILD/tests/windriver.exe"
  export TARVIK_WINEARCH=${TARVIK_WINEARCH:-win64}
  local state="$E2E_BUILD/wine"
  [[ $TARVIK_WINEARCH == win32 ]] && state="$E2E_BUILD/wine32"
  E2E_OWN_SESSION=0
  if [[ ! -f "$state/session" ]]; then
    "$E2E_RUN" "$E2E_BUILD" start
    E2E_OWN_SESSION=1
  fi
  eval "$("$E2E_RUN" "$E2E_BUILD" env)"
  E2E_DIR="$E2E_BUILD/e2e/$E2E_NAME-$TARVIK_WINEARCH"
  rm -rf "$E2E_DIR"
  mkdir -p "$E2E_DIR"
  : >"$E2E_DIR/log.txt"
  E2E_PID=
  E2E_RC=
  unset WINDRIVER_PROCESS
  trap e2e_cleanup EXIT
  [[ -f "$E2E_DRIVER" ]] || e2e_fail "no $E2E_DRIVER"
}

e2e_cleanup() {
  e2e_stop_program
  [[ ${E2E_OWN_SESSION:-0} -eq 1 ]] && "$E2E_RUN" "$E2E_BUILD" stop
  E2E_OWN_SESSION=0
}

e2e_stop_program() {
  if [[ -n "${E2E_PID:-}" ]] && kill -0 "$E2E_PID" 2>/dev/null; then
    kill "$E2E_PID" 2>/dev/null
    wait "$E2E_PID" 2>/dev/null
  fi
  E2E_PID=
}

e2e_fail() {
  echo "FAIL ($E2E_NAME, $TARVIK_WINEARCH prefix): $*"
  e2e_log "FAIL: $*"
  if [[ -n "${DISPLAY:-}" ]] && command -v import >/dev/null; then
    import -window root "$E2E_DIR/failure.png" 2>/dev/null && echo "screenshot: $E2E_DIR/failure.png"
  fi
  if [[ -n "${E2E_PID:-}" ]] && kill -0 "$E2E_PID" 2>/dev/null; then
    e2e_log "windows of the program:"
    wine "$E2E_DRIVER" list </dev/null >>"$E2E_DIR/log.txt" 2>&1
  fi
  echo "log: $E2E_DIR/log.txt"
  exit 1
}

e2e_pass() { echo "PASS ($E2E_NAME, $TARVIK_WINEARCH prefix)"; }

e2e_payload() {
  E2E_PAYLOAD=$(mktemp -d "$E2E_DIR/${1:-payload}.XXXXXX") || e2e_fail "cannot make a payload folder"
  cp "$E2E_BUILD"/dist/setup.exe "$E2E_BUILD"/dist/setup*.dll "$E2E_PAYLOAD"/ || e2e_fail "cannot copy build/dist"
}

e2e_pack() {
  local source=$1 out=$2 output
  shift 2
  e2e_log "pack: $source -> $out $*"
  output=$(TARVIK_BUILD_DIR="$E2E_BUILD" "$E2E_SRC/scripts/pack" "$source" --out "$out" "$@" 2>&1) ||
    e2e_fail "setup-pack refused $source:"$'\n'"$output"
  e2e_log "$output"
}

e2e_start() {
  local cwd=
  if [[ ${1:-} == --cwd ]]; then
    cwd=$2
    shift 2
  fi
  local exe=$1
  shift
  [[ -f "$exe" ]] || e2e_fail "no $exe"
  local folder
  folder=$(cd "$(dirname "$exe")" && pwd)
  e2e_log "start: $exe $* (in ${cwd:-$folder})"
  (cd "${cwd:-$folder}" && exec wine "$exe" "$@" </dev/null >>"$E2E_DIR/program.out" 2>&1) &
  E2E_PID=$!
  E2E_RC=
  # The program's own folder is unique to this test: windows of other tests' programs are ignored.
  e2e_follow "$(winpath "$folder")\\"
}

e2e_follow() {
  export WINDRIVER_PROCESS=$1
  e2e_log "following: ${1:-every program}"
}

e2e_start_setup() {
  local dir=$1
  shift
  e2e_start "$dir/setup.exe" "$@"
}

# Runs the driver in this shell (no subshell, so that the results stay):
# $E2E_DRIVE_RC, $E2E_DRIVE_OUT (stdout, line ends as the shell reads them), $E2E_DRIVE_ERR.
drive_rc() {
  local out="$E2E_DIR/driver.out" err="$E2E_DIR/driver.err"
  e2e_log "drive: $*"
  wine "$E2E_DRIVER" "$@" </dev/null >"$out" 2>"$err"
  E2E_DRIVE_RC=$?
  E2E_DRIVE_OUT=$(tr -d '\r' <"$out")
  E2E_DRIVE_ERR=$(tr -d '\r' <"$err")
  rm -f "$out" "$err"
  [[ -n "$E2E_DRIVE_OUT" ]] && e2e_log "$E2E_DRIVE_OUT"
  [[ -n "$E2E_DRIVE_ERR" ]] && e2e_log "$E2E_DRIVE_ERR"
  return 0
}

drive() {
  drive_rc "$@"
  [[ $E2E_DRIVE_RC -eq 0 ]] || e2e_fail "windriver $* (exit code $E2E_DRIVE_RC): $E2E_DRIVE_ERR"
  [[ -n "$E2E_DRIVE_OUT" ]] && printf '%s\n' "$E2E_DRIVE_OUT"
  return 0
}

# drive_get VAR COMMAND ARGS...: what the driver printed, into VAR.
drive_get() {
  local var=$1
  shift
  drive_rc "$@"
  [[ $E2E_DRIVE_RC -eq 0 ]] || e2e_fail "windriver $* (exit code $E2E_DRIVE_RC): $E2E_DRIVE_ERR"
  printf -v "$var" '%s' "$E2E_DRIVE_OUT"
}

e2e_wait_exit() {
  local seconds=${1:-60} waited=0
  [[ -n "${E2E_PID:-}" ]] || e2e_fail "no program was started"
  while kill -0 "$E2E_PID" 2>/dev/null; do
    if (( waited >= seconds * 10 )); then
      e2e_fail "the program did not end within $seconds s"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$E2E_PID"
  E2E_RC=$?
  E2E_PID=
  e2e_log "exit code: $E2E_RC"
  [[ -s "$E2E_DIR/program.out" ]] && e2e_log "$(cat "$E2E_DIR/program.out")"
  return 0
}

e2e_reg_query() {
  local key=$1 out
  if [[ $# -ge 2 ]]; then
    out=$(wine reg query "$key" /v "$2" </dev/null 2>/dev/null) || return 1
  else
    out=$(wine reg query "$key" /ve </dev/null 2>/dev/null) || return 1
  fi
  # "    NAME    REG_SZ    DATA": the data after the type.
  out=$(tr -d '\r' <<<"$out" | grep -E '^\s+\S.*\s+REG_[A-Z_]+(\s|$)' | head -n 1)
  [[ -n "$out" ]] || return 1
  sed -E 's/^.*\s(REG_[A-Z_]+)(\s+(.*))?$/\3/' <<<"$out"
}

e2e_reg_exists() { wine reg query "$1" </dev/null >/dev/null 2>&1; }

# After a pass in the 64-bit prefix, runs the calling script again in a 32-bit one.
e2e_again_in_win32() {
  [[ $TARVIK_WINEARCH == win64 ]] || return 0
  e2e_cleanup
  trap - EXIT
  TARVIK_WINEARCH=win32 exec bash "$0" "$E2E_SRC" "$E2E_BUILD"
}
