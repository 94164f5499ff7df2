# Helpers of the removal tests (source after lib.sh and install_common.sh): a
# product installed by the installer with the values a product adds itself,
# a picture of everything it owns, the copy of the first stage, and the pages
# of the removal wizard.

REMOVER='Uninstall - Tool' # the removal wizard's title for AppName Tool
CHOICE_CAPTION='Uninstall - Ovalo' # the captions of the questions on the choice page
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# The shell folders of the prefix as the host sees them.
user_folder() { # NAME: a value of the user's Shell Folders key, as a host path
  local value
  value=$(e2e_reg_query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' "$1") ||
    e2e_fail "no shell folder $1"
  winepath -u "$value" 2>/dev/null | tr -d '\r' | sed 's:/*$::'
}
# uninstall_init: the folders above, once the Wine session is there (after e2e_init).
uninstall_init() {
  TEMP_HOST=$(winepath -u "$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null | tr -d '\r' | sed 's:/*$::')
  APPDATA_HOST=$(user_folder AppData)
  DESKTOP_HOST=$(user_folder Desktop)
  [[ -d $TEMP_HOST && -d $APPDATA_HOST && -d $DESKTOP_HOST ]] || e2e_fail "no TEMP, AppData or Desktop folder"
  COPY_PID=
  # A copy that a failed test leaves running is ended with it.
  trap 'uninstall_cleanup' EXIT
}

uninstall_cleanup() {
  [[ -n "${COPY_PID:-}" ]] && kill "$COPY_PID" 2>/dev/null
  e2e_cleanup
}

# run_installer: the installer of $E2E_PAYLOAD through all its pages with the defaults.
run_installer() {
  e2e_start_setup "$E2E_PAYLOAD"
  on_page "Welcome to the setup of Tool 1.5"
  drive click "$WIZARD" top:10781
  on_page "Licence Agreement"
  drive check "$WIZARD" 241 1
  drive click "$WIZARD" top:10781
  on_page "Destination Folder"
  drive click "$WIZARD" top:10781
  copy_to_finish
  drive click "$WIZARD" top:2
  drive answer "Setup - Ovalo Tool" ok >/dev/null
  e2e_wait_exit 60
  [[ $E2E_RC -eq 0 ]] || e2e_fail "installation from $E2E_PAYLOAD: exit code $E2E_RC"
}

# install_product KEY [LINE...]: installs Tool under KEY with the installer into
# $TARGET (the given setup.cfg lines first), with a start-menu link and a
# desktop link, the program copying itself for its removal; then adds what a
# product adds while it is used: an autostart value, settings in both hives,
# an application-data folder ($DATADIR) and a file of the user's ($TARGET/mine.txt).
install_product() {
  local key=$1
  shift
  install_payload "$key" "$@" \
    'CopyToDest=setup.exe|setupenglish.dll|setupgerman.dll|setupfrench.dll|setuphungarian.dll' \
    'StartmenuOpts=Program;program.txt;;|Desk;*program.txt;;' 'DesktopIcon=2'
  run_installer
  [[ -f "$TARGET/setup.exe" ]] || e2e_fail "installation of $key left no setup.exe in $TARGET"
  echo "mine" >"$TARGET/mine.txt"
  DATADIR="$APPDATA_HOST/Tool $key"
  mkdir -p "$DATADIR/sub"
  echo data >"$DATADIR/sub/settings.dat"
  wine reg add "$RUN_KEY" /v "$key" /d "$(winpath "$TARGET")\\program.exe" /f </dev/null >/dev/null 2>&1
  wine reg add "HKCU\\Software\\Ovalo\\$key" /v ApplicationDataDir /d "$(winepath -w "$DATADIR" | tr -d '\r')" /f \
    </dev/null >/dev/null 2>&1
  wine reg add "HKCU\\Software\\Ovalo\\$key\\Window" /v Left /d 10 /f </dev/null >/dev/null 2>&1
  wine reg add "HKLM\\Software\\Ovalo\\$key" /v Licence /d 1 /f </dev/null >/dev/null 2>&1
  STARTMENU_HOST=$(winepath -u "$(e2e_reg_query "$UNINSTALL\\$key" UninstallStartmenu)" 2>/dev/null | tr -d '\r')
  [[ -f "$STARTMENU_HOST/Program.lnk" || -f "$STARTMENU_HOST/Program.LNK" ]] || e2e_fail "no start-menu link in $STARTMENU_HOST"
  ls "$DESKTOP_HOST" | grep -qi '^Desk\.lnk$' || e2e_fail "no desktop link"
}

# state KEY: everything the product owns, one line each, for comparing before and after.
state() {
  local key=$1
  echo "folder:"
  [[ -d "$TARGET" ]] && (cd "$TARGET" && find . -mindepth 1 ! -name 'logit.log' ! -name 'hookcalls.txt' | sort)
  echo "entry: $(wine reg query "$UNINSTALL\\$key" </dev/null 2>/dev/null | tr -d '\r' | grep -c REG_)"
  echo "autostart: $(e2e_reg_query "$RUN_KEY" "$key")"
  echo "settings: $(e2e_reg_exists "HKCU\\Software\\Ovalo\\$key" && echo yes) $(e2e_reg_exists "HKLM\\Software\\Ovalo\\$key" && echo yes)"
  echo "data: $(find "$DATADIR" 2>/dev/null | wc -l)"
  echo "startmenu: $(ls "$STARTMENU_HOST" 2>/dev/null | tr '\n' ' ')"
  echo "desktop: $(ls "$DESKTOP_HOST" 2>/dev/null | grep -ci '^Desk\.lnk$')"
}

# expect_unchanged BEFORE KEY WHAT: the product's state is still BEFORE.
expect_unchanged() {
  local now
  now=$(state "$2")
  [[ "$now" == "$1" ]] || e2e_fail "$3 changed the product:"$'\n'"before:"$'\n'"$1"$'\n'"after:"$'\n'"$now"
}

copies() { ls -d "$TEMP_HOST"/setup-remove-* 2>/dev/null | sort; }
# new_copies BEFORE: the copies' folders that were not in BEFORE (a list of copies()).
new_copies() { comm -13 <(printf '%s\n' "$1") <(copies); }

# follow_copy BEFORE KEY: after the first stage ended, the driver follows the
# copy that it started: a folder below TEMP that was not in BEFORE (the list
# of copies() before), running the program with the quoted key and -final.
follow_copy() {
  local before=$1 key=$2 folder cmdline pid
  COPY_DIR=
  COPY_PID=
  for _ in $(seq 200); do
    for folder in $(new_copies "$before"); do
      for cmdline in /proc/[0-9]*/cmdline; do
        if tr '\0' ' ' <"$cmdline" 2>/dev/null | grep -qF "${folder##*/}\\setup.exe -remove $key -final"; then
          COPY_DIR=$folder
          pid=${cmdline#/proc/}
          COPY_PID=${pid%/cmdline}
        fi
      done
    done
    [[ -n "$COPY_PID" ]] && break
    sleep 0.1
  done
  [[ -n "$COPY_PID" ]] || e2e_fail "no copy of the program runs from a new folder below TEMP: $(copies)"
  e2e_log "copy: $COPY_DIR (pid $COPY_PID)"
  export WINDRIVER_PROCESS
  WINDRIVER_PROCESS=$(winepath -w "$COPY_DIR" | tr -d '\r')\\
}

# start_copy KEY: the first stage of the removal of KEY from $TARGET, answered
# Yes, has ended with 0; the driver follows the copy it started below TEMP.
start_copy() {
  local before
  before=$(copies)
  e2e_start_setup "$TARGET" -remove "$1"
  # A program on the prefix's own drive has a C:\ path, not the host's.
  e2e_follow "\\${TARGET##*/}\\"
  drive answer "=$REMOVER" yes >/dev/null
  e2e_wait_exit 30
  [[ $E2E_RC -eq 0 ]] || e2e_fail "exit code $E2E_RC of the first stage"
  follow_copy "$before" "$1"
}

# Waits until the followed copy has ended.
copy_ended() {
  for _ in $(seq 600); do
    kill -0 "$COPY_PID" 2>/dev/null || return 0
    sleep 0.1
  done
  e2e_fail "the copy did not end"
}

# expect_removal_state ID STATE VALUE: query of a control of the removal wizard is VALUE.
expect_removal_state() {
  local got
  drive_get got query "$REMOVER" "$1" "$2"
  [[ "$got" == "$3" ]] || e2e_fail "control $1 $2 is $got, expected $3"
}

# type_text TEXT: real key presses into the focused control of the removal wizard
# (a multi-line field reports changes only for typing).
type_text() {
  local w
  w=$(xdotool search --onlyvisible --name "^$REMOVER\$" 2>/dev/null | head -n 1)
  [[ -n "$w" ]] || e2e_fail "no window $REMOVER on the display"
  for _ in $(seq 10); do
    timeout 5 xdotool windowfocus --sync "$w" 2>/dev/null && break
    sleep 0.2
  done
  xdotool type --delay 20 "$1"
}

on_removal_page() { drive wait-text "$REMOVER" top:10782 "$1" >/dev/null; }

# through_removal keep|all: from the feedback page to the end of the wizard,
# keeping the user's data or removing everything (confirmed, no notice); the
# page's closing text in $REMOVAL_DONE_TEXT.
through_removal() {
  on_removal_page "Your Opinion"
  drive click "$REMOVER" top:10781
  on_removal_page "Your Data"
  if [[ $1 == all ]]; then
    drive check "$REMOVER" 222 1
    drive click "$REMOVER" top:10781
    drive answer "$CHOICE_CAPTION" yes >/dev/null
    drive answer "$CHOICE_CAPTION" no >/dev/null
  else
    drive click "$REMOVER" top:10781
  fi
  on_removal_page "Removal Complete"
  drive wait-control "$REMOVER" top:2 enabled
  drive_get REMOVAL_DONE_TEXT gettext "$REMOVER" 202
  drive click "$REMOVER" top:2
  drive gone "$REMOVER"
}
