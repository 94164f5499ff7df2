# The sample product (examples/demo/) under Wine, for scripts/demo and the
# life-cycle tests, on top of lib.sh (sourced here; call e2e_init first): its
# uninstall entry and registry values in the view of a 32-bit program, Windows
# paths on the host, a report of what is installed, its wizards driven as a
# user would, and checks of what an installation or removal leaves.

product_key=FernleafNotes
product_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$product_here/lib.sh"

# The uninstall entry as a 32-bit program's HKLM writes it: below Wow6432Node in a 64-bit prefix.
uninstall_entry() {
  local base='HKLM\Software'
  [[ ${TARVIK_WINEARCH:-win64} == win32 ]] || base+='\Wow6432Node'
  printf '%s\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s' "$base" "${1:-$product_key}"
}

# The registry read in UTF-8, whatever the locale of the programs under test:
# reg.exe writes to a pipe in the console's code page (437 in the C locale).
reg_query() {
  local out
  out=$(LC_ALL=C e2e_reg_query "$@") || return 1
  iconv -f CP437 -t UTF-8 <<<"$out"
}
reg_exists() { LC_ALL=C e2e_reg_exists "$@"; }

# reg_values KEY: every value of the key as NAME=DATA lines; status 1 when the key is missing.
reg_values() {
  local out
  out=$(LC_ALL=C wine reg query "$1" </dev/null 2>/dev/null) || return 1
  tr -d '\r' <<<"$out" | LC_ALL=C sed -nE 's/^    (.*)    REG_[A-Z_]+( {4}(.*))?$/\1=\3/p' | iconv -f CP437 -t UTF-8
}

# A Windows path as the host sees it.
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# own_build BUILD NAME: a folder BUILD/NAME that scripts/wine-run and lib.sh
# take for a build of its own (its dist and driver are BUILD's): a Wine
# prefix, display and wineserver that no other test starts or stops.
own_build() {
  mkdir -p "$1/$2"
  ln -sfn ../dist "$1/$2/dist"
  ln -sfn ../tests "$1/$2/tests"
  printf '%s\n' "$1/$2"
}

# host_file DIR NAME: DIR/NAME with the name's case as it is on disk (Windows ignores case).
host_file() {
  local found
  found=$(find -H "$1" -maxdepth 1 -iname "$2" -print -quit 2>/dev/null)
  printf '%s\n' "${found:-$1/$2}"
}

shell_folder() { # NAME [HKLM]: a folder of the shell, e.g. Desktop, Programs, Common Programs
  reg_query "${2:-HKCU}\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders" "$1"
}

# link_fields FILE: what a .lnk or .url file holds, as field=value lines.
link_fields() { /usr/bin/python3 "$product_here/shelllink.py" "$1"; }

# show_link FILE: one line: the link's name, its target with arguments, or its web address.
show_link() {
  local fields name
  fields=$(link_fields "$1") || { echo "  ${1##*/}: unreadable"; return; }
  name=${1##*/}
  if [[ $name == *.[uU][rR][lL] ]]; then
    echo "  $name -> $(sed -n 's/^url=//p' <<<"$fields")"
    return
  fi
  local target args icon
  target=$(sed -n 's/^target=//p' <<<"$fields")
  args=$(sed -n 's/^arguments=//p' <<<"$fields")
  icon=$(sed -n 's/^icon=//p' <<<"$fields")
  echo "  $name -> $target${args:+ $args}${icon:+  (icon $icon,$(sed -n 's/^iconindex=//p' <<<"$fields"))}"
}

# show_installation: the folder tree, the uninstall entry and the links of the sample product.
show_installation() {
  local entry folder host menu desktop item
  entry=$(uninstall_entry)
  if ! folder=$(reg_query "$entry" UninstallPath); then
    echo "Fernleaf Notes is not installed (no uninstall entry $entry)."
    return
  fi
  host=$(unix_path "$folder")
  echo "Installation folder $folder:"
  if [[ -d $host ]]; then
    (cd "$host" && find . -mindepth 1 -printf '%y %P %s\n' | sort -k2 |
      awk '{ if ($1 == "d") printf "  %s/\n", $2; else printf "  %-36s %9d bytes\n", $2, $3 }')
  else
    echo "  (missing)"
  fi
  echo
  echo "Uninstall entry $entry:"
  reg_values "$entry" | sed 's/^/  /; s/=/ = /'
  echo
  menu=$(reg_query "$entry" UninstallStartmenu || true)
  echo "Start menu folder ${menu:-(none)}:"
  if [[ -n $menu ]]; then
    for item in "$(unix_path "$menu")"/*; do [[ -e $item ]] && show_link "$item"; done
  fi
  desktop=$(shell_folder Desktop)
  echo "Desktop $desktop:"
  IFS='|' read -ra items <<<"$(reg_query "$entry" UninstallDesktopFiles || true)"
  for item in "${items[@]}"; do
    [[ -n $item ]] && show_link "$(host_file "$(unix_path "$desktop")" "$item.lnk")"
  done
  return 0
}

# The texts of a language library as its source has them (UTF-8):
# lang_string LANG ID gives string ID, lang_text LANG NAME a dialog text macro.
lang_source() { printf '%s/../../setup/lang/%s.rc' "$product_here" "$1"; }
lang_string() { printf '%b' "$(sed -nE "s/^  $2 \"(.*)\"\r?$/\1/p" "$(lang_source "$1")" | sed 's/""/"/g')"; }
lang_text() { sed -nE "s/^#define $2 \"(.*)\"\r?$/\1/p" "$(lang_source "$1")" | sed 's/""/"/g'; }

# ---- The sample product's wizards driven as a user would ----

# product_lang and product_version name the language and the version being
# installed; with product_screens set, every page is pictured there.
product_lang=english
product_version=1.0
product_screens=
product_shot=0
product_codepage=CP1252

# product_locale LANG DIR: the Windows locale, and so the language and the code
# page, of every program started after it. Wine takes both from the host's
# locale, which is compiled once into DIR (a locale only named is not enough:
# Wine then misreads non-ASCII arguments).
product_locale() {
  local name
  case $1 in
    english) name=en_US ;; german) name=de_DE ;; french) name=fr_FR ;; hungarian) name=hu_HU ;;
    *) echo "no locale for language $1" >&2; return 1 ;;
  esac
  if [[ ! -d $2/$name.UTF-8 ]]; then
    mkdir -p "$2"
    localedef -i "$name" -f UTF-8 "$2/$name.UTF-8.$$" && mv -T "$2/$name.UTF-8.$$" "$2/$name.UTF-8" 2>/dev/null
    rm -rf "$2/$name.UTF-8.$$"
    [[ -d $2/$name.UTF-8 ]] || return 1
  fi
  export LOCPATH=$2
  # This shell cannot take the compiled locale itself, and says so; its children can.
  { export LC_ALL=$name.UTF-8; } 2>/dev/null
  product_lang=$1
  product_codepage=CP1252
  [[ $1 == hungarian ]] && product_codepage=CP1250
  return 0
}

# start_installed WINPATH ARGS...: e2e_start for a program on the prefix's own
# drive; its process has the Windows path, and that is what the driver matches.
start_installed() {
  local program=$1
  shift
  e2e_start "$(unix_path "$program")" "$@"
  WINDRIVER_PROCESS=${program%\\*}\\
}

# drive_text VAR COMMAND ARGS...: drive_get with the text turned from the programs' code page into UTF-8.
drive_text() {
  local var=$1 raw
  shift
  drive_get raw "$@"
  printf -v "$var" '%s' "$(iconv -f "$product_codepage" -t UTF-8 <<<"$raw")"
}

# cfg_value FILE KEY: the value a setup.cfg-style file of the sample product
# gives KEY in product_lang (its language variant, else the plain key), with
# the file's escapes undone.
cfg_value() {
  local file=$product_here/../../examples/demo/$1 suffix
  suffix=$(lang_string "$product_lang" 2980)
  awk -v plain="$2" -v variant="$2$suffix" '
    { key = tolower(substr($0, 1, index($0, "=") - 1)); value = substr($0, index($0, "=") + 1) }
    key == tolower(variant) { found = value } key == tolower(plain) { fallback = value }
    END { v = (found != "" ? found : fallback); gsub(/\\\\/, "\\", v); print v }' "$file"
}

product_title() { printf 'Fernleaf Notes %s' "$product_version"; }
install_window() { printf '=%s' "$(lang_string "$product_lang" 2900 | sed 's/Ovalo/Fernleaf Notes/g')"; }
removal_window() { printf '=%s' "$(lang_string "$product_lang" 2901 | sed 's/Ovalo/Fernleaf Notes/g')"; }

# snap TITLE NAME: a picture of the visible window with this title as NAME.png in product_screens.
snap() {
  [[ -n $product_screens ]] || return 0
  local pattern w
  pattern=$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"${1#=}")
  w=$(xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null | tail -n 1)
  [[ -n $w ]] || return 0
  product_shot=$((product_shot + 1))
  import -window "$w" "$product_screens/$(printf '%02d' "$product_shot")-$2.png" 2>/dev/null || true
}

# expect_equal WHAT ACTUAL EXPECTED
expect_equal() { [[ $2 == "$3" ]] || e2e_fail "$1 is '$2', expected '$3'"; }

# page WINDOW TITLE NAME: waits until the wizard shows the page whose header
# title holds TITLE, checks the frame's buttons are in the language, pictures
# it (unless NAME is empty).
page() {
  local button id name text
  drive wait-text "$1" top:10782 "$2" >/dev/null
  for button in 10780:T_FRAME_BACK 10781:T_FRAME_NEXT 2:T_FRAME_CANCEL; do
    id=${button%:*} name=${button#*:}
    drive_text text gettext "$1" "top:$id"
    expect_equal "button $id on page '$2'" "$text" "$(lang_text "$product_lang" "$name")"
  done
  [[ -z $3 ]] || snap "$1" "$3"
}

expect_state() { # WINDOW ID STATE(enabled|visible|checked) 1|0 WHAT
  local value
  drive_get value query "$1" "$2" "$3"
  [[ $value == "$4" ]] || e2e_fail "$5: control $2 $3 is $value, expected $4"
}

# scope_page WINDOW NAME: InstallScope=both asks for whom before anything is
# installed; an administrator (Wine's user) is offered all users, which Next takes.
scope_page() {
  page "$1" "$(lang_string "$product_lang" 3040)" "$2"
  expect_state "$1" 222 checked 1 "scope page"
  expect_state "$1" 221 enabled 1 "scope page"
  drive click "$1" top:10781
}

# install_wizard MODE [ANSWERS] [FOLDER]: setup.exe has been started; walks
# its pages as a user would for installation mode MODE (0 new, 1 the same
# version again, 2 over an older one), answering the replace questions of
# the copy page in order with ANSWERS ("FILE:yes FILE:no", each question
# must name its FILE), typing FOLDER as the
# destination when given. Checks each page's state on the way; leaves the
# chosen installation folder in product_folder.
install_wizard() {
  local mode=$1 answers=${2:-} folder=${3:-} w text
  w=$(install_window)
  drive wait "$w" >/dev/null

  [[ $mode == 0 ]] && scope_page "$w" scope
  page "$w" "$(lang_string "$product_lang" 2912)$(product_title)" welcome
  drive_text text gettext "$w" top:10783
  expect_equal "welcome message" "$text" "$(cfg_value setup.cfg WelcomeMsg)"
  expect_state "$w" $((221 + mode)) checked 1 "welcome page, mode $mode"
  case $mode in
    0) expect_state "$w" 222 enabled 0 "first installation"; expect_state "$w" 223 enabled 0 "first installation" ;;
    1) expect_state "$w" 223 enabled 0 "same version" ;;
    2) expect_state "$w" 222 enabled 0 "older version installed" ;;
  esac
  drive click "$w" top:10781

  if [[ $mode != 1 ]]; then
    page "$w" "$(lang_string "$product_lang" 2904)" licence
    expect_state "$w" top:10781 enabled 0 "licence page before the box is ticked"
    local licence=LICENSE.TXT first
    case $(lang_string "$product_lang" 2984) in 49) licence=LIZENZ.TXT ;; 12) licence=LICENSEFR.TXT ;; esac
    first=$(head -n 1 "$product_here/../../examples/demo/$licence" | sed "s/\$PROGRAM/$(product_title)/")
    drive_text text gettext "$w" 201
    [[ ${text%%$'\n'*} == "$first"* ]] || e2e_fail "the licence page does not show $licence: ${text:0:120}"
    drive check "$w" 241 1
    drive wait-control "$w" top:10781 enabled
    drive click "$w" top:10781
  fi

  page "$w" "$(lang_string "$product_lang" 2902)" destination
  if [[ $mode == 0 ]]; then
    expect_state "$w" 201 enabled 1 "destination of a new installation"
    [[ -n $folder ]] && drive settext "$w" 201 "$folder"
  else
    expect_state "$w" 201 enabled 0 "destination of an earlier installation"
  fi
  drive_text product_folder gettext "$w" 201
  drive click "$w" top:10781

  page "$w" "$(lang_string "$product_lang" 2906)" ""
  local answer replace=$(lang_string "$product_lang" 2993)
  for answer in $answers; do
    drive_text text answer "=$replace" "${answer#*:}"
    [[ $text == *"${answer%:*}"* ]] || e2e_fail "the replace question names another file than ${answer%:*}: $text"
  done
  drive --timeout 120 wait-control "$w" top:10781 enabled
  drive_text text gettext "$w" 201
  expect_equal "copy page text" "$text" "$(lang_string "$product_lang" 2911)"
  snap "$w" copy
  drive click "$w" top:10781

  page "$w" "$(lang_string "$product_lang" 2916)" shortcuts
  if [[ $mode == 1 ]]; then
    expect_state "$w" 223 checked 1 "shortcuts page, same version"
    expect_state "$w" 241 checked 0 "desktop box, same version"
  else
    expect_state "$w" 221 checked 1 "shortcuts page"
    expect_state "$w" 241 checked 1 "desktop box (DesktopIcon=2)"
  fi
  drive click "$w" top:10781

  page "$w" "$(lang_string "$product_lang" 2914 | sed 's/\$PROG/Fernleaf Notes/g')" advertisement
  drive_text text gettext "$w" 101
  expect_equal "advertised address" "$text" "$(cfg_value advert.cfg Url)"
  drive click "$w" top:10781

  drive wait-text "$w" top:10782 "$(lang_string "$product_lang" 2918)" >/dev/null
  drive wait-control "$w" top:2 visible
  drive_text text gettext "$w" 281
  expect_equal "finish page text" "$text" "$(cfg_value setup.cfg FinishMsg)"
  snap "$w" finish
  drive click "$w" top:2

  local caption
  caption="=$(lang_string "$product_lang" 2900) Fernleaf Notes"
  drive wait "$caption" >/dev/null
  snap "$caption" closing-message
  drive_text text answer "$caption" ok
  expect_equal "closing message" "$text" "$(lang_string "$product_lang" 2994 | sed 's/\$PROGRAM/Fernleaf Notes/g')"
}

# remove_wizard everything|keep: starts the product's UninstallString as the
# system's list of programs would, confirms the question, and walks the remove
# wizard of the copy that the first stage starts, keeping the user's data or
# removing everything (confirmed, no notice mail).
remove_wizard() {
  local choice=$1 command exe w text
  command=$(reg_query "$(uninstall_entry)" UninstallString) || e2e_fail "no UninstallString in $(uninstall_entry)"
  exe=${command#\"}
  exe=${exe%%\"*}
  expect_equal UninstallString "$command" "\"$exe\" -remove \"$product_key\""
  start_installed "$exe" -remove "$product_key"
  w=$(removal_window)
  drive wait "$w" >/dev/null
  snap "$w" remove-question
  drive_text text answer "$w" yes
  expect_equal "removal question" "$text" "$(lang_string "$product_lang" 2989 | sed 's/\$PROGRAM/Fernleaf Notes/g')"
  e2e_wait_exit 60
  expect_equal "exit code of the first stage" "$E2E_RC" 0

  # The copy runs from a fresh folder below TEMP.
  export WINDRIVER_PROCESS
  WINDRIVER_PROCESS=$(wine cmd /c echo %TEMP% </dev/null | tr -d '\r')\\
  page "$w" "$(lang_string "$product_lang" 2932)" remove-feedback
  drive click "$w" top:10781

  page "$w" "$(lang_string "$product_lang" 2934)" remove-choice
  expect_state "$w" 221 checked 1 "choice page"
  if [[ $choice == everything ]]; then
    local caption
    caption="=$(lang_string "$product_lang" 2901)"
    drive check "$w" 222 1
    drive click "$w" top:10781
    drive wait "$caption" >/dev/null
    snap "$caption" remove-confirm
    drive_text text answer "$caption" yes
    expect_equal "complete-removal question" "$text" "$(lang_string "$product_lang" 2999 | sed 's/\$PROGRAM/Fernleaf Notes/g')"
    drive wait "$caption" >/dev/null
    snap "$caption" remove-notice-offer
    drive_text text answer "$caption" no
    expect_equal "notice offer" "$text" "$(lang_string "$product_lang" 3004 | sed 's/\$PROGRAM/Fernleaf Notes/g')"
  else
    drive click "$w" top:10781
  fi

  drive --timeout 120 wait-text "$w" top:10782 "$(lang_string "$product_lang" 2938)" >/dev/null
  drive wait-control "$w" top:2 enabled
  drive_text text gettext "$w" top:2
  expect_equal "final button" "$text" "$(lang_string "$product_lang" 3000)"
  if [[ $choice == everything ]]; then
    # A folder that was there before the installation stays, and the page names it.
    local expected
    expected=$(lang_string "$product_lang" 2939)
    if [[ -d $(unix_path "$product_folder") ]]; then
      expected=$(lang_string "$product_lang" 2971)
      expected=${expected/"%s"/"$product_folder"}
    fi
    drive_text text gettext "$w" 202
    expect_equal "text after a complete removal" "$text" "$expected"
  fi
  snap "$w" remove-done
  drive click "$w" top:2
  drive gone "$w"
  unset WINDRIVER_PROCESS
}

# ---- What an installation of the sample product leaves (product_payload: the folder installed from) ----
product_payload=
product_date=$(date +%Y%m%d) # the day the run began: InstallDate is one of it and today
product_made_folder=1 # 0 once installed into a folder that was there before
copy_to_dest="setup.exe|setupenglish.dll|setupgerman.dll|setupfrench.dll|setuphungarian.dll"

# The installed-files list the entry must carry: every entry of both archives
# in archive order, then the files copied beside them.
expected_files() {
  /usr/bin/python3 -c 'import sys, zipfile
print("|".join([n for a in sys.argv[1:] for n in zipfile.ZipFile(a).namelist()] + ["'"$copy_to_dest"'"]))' \
    "$product_payload/setup.fil" "$product_payload/custom.fil"
}

# file_size_crc FILE: its size and CRC-32 (hexadecimal), as a ZIP archive lists them.
file_size_crc() {
  /usr/bin/python3 -c 'import sys, zlib
data = open(sys.argv[1], "rb").read()
print("%d %08x" % (len(data), zlib.crc32(data)))' "$1"
}

same_text() { [[ ${1,,} == "${2,,}" ]]; } # Windows paths: case is not significant

# expect_link DIR FILE TARGET ARGS WORKDIR ICON INDEX: the link file in DIR
# (host path) points at TARGET, which exists, with these arguments, working
# folder and icon (ICON empty: the link has none of its own).
expect_link() {
  local path fields value
  path=$(host_file "$1" "$2")
  [[ -f $path ]] || e2e_fail "no link $2 in $1"
  fields=$(link_fields "$path") || e2e_fail "link $path cannot be read"
  value=$(sed -n 's/^target=//p' <<<"$fields")
  same_text "$value" "$3" || e2e_fail "link $2 points at '$value', expected '$3'"
  [[ -e $(unix_path "$value") ]] || e2e_fail "the target of link $2 does not exist: $value"
  expect_equal "arguments of link $2" "$(sed -n 's/^arguments=//p' <<<"$fields")" "$4"
  value=$(sed -n 's/^workdir=//p' <<<"$fields")
  same_text "$value" "$5" || e2e_fail "link $2 starts in '$value', expected '$5'"
  value=$(sed -n 's/^icon=//p' <<<"$fields")
  same_text "$value" "$6" || e2e_fail "link $2 has the icon '$value', expected '$6'"
  [[ -z $6 ]] || expect_equal "icon index of link $2" "$(sed -n 's/^iconindex=//p' <<<"$fields")" "$7"
}

# check_links: the start-menu folder holds a link for every StartmenuOpts item
# of the language and the uninstall link, the desktop the "*" item; the entry
# lists them.
check_links() {
  local entry folder menu hostmenu desktop item name target args icon names=()
  entry=$(uninstall_entry)
  folder=$(reg_query "$entry" UninstallPath)
  menu=$(reg_query "$entry" UninstallStartmenu) || e2e_fail "the entry names no start-menu folder"
  same_text "$menu" "$(shell_folder Programs)\\Fernleaf Notes" || e2e_fail "start-menu folder $menu"
  hostmenu=$(unix_path "$menu")
  IFS='|' read -ra items <<<"$(cfg_value setup.cfg StartmenuOpts)"
  for item in "${items[@]}"; do
    IFS=';' read -r name target args icon <<<"$item"
    target=${target#\*}
    names+=("$name")
    if [[ $target == http://* ]]; then
      expect_equal "address of $name.URL" "$(link_fields "$(host_file "$hostmenu" "$name.URL")" | sed -n 's/^url=//p')" "$target"
    else
      expect_link "$hostmenu" "$name.LNK" "$folder\\$target" "$args" "$folder" "${icon:+$folder\\${icon%%:*}}" "${icon##*:}"
    fi
  done
  name=$(lang_string "$product_lang" 2998 | sed 's/\$PROGRAM/Fernleaf Notes/g')
  names+=("$name")
  expect_link "$hostmenu" "$name.LNK" "$folder\\setup.exe" "-remove \"$product_key\"" "$folder" "$folder\\setup.exe" 1
  expect_equal UninstallStartmenuFiles "$(reg_query "$entry" UninstallStartmenuFiles)" "$(IFS='|'; echo "${names[*]}")"

  expect_equal UninstallDesktopFiles "$(reg_query "$entry" UninstallDesktopFiles)" "Fernleaf Notes"
  desktop=$(unix_path "$(shell_folder Desktop)")
  expect_link "$desktop" "Fernleaf Notes.LNK" "$folder\\notes.exe" /welcome "$folder" "" ""
}

# check_installed [KEPT...]: the uninstall entry, in the registry view of a
# 32-bit program, with every value; every file of the archives and the copied
# files in the installation folder with the content shipped, except the files
# named (which the user changed and the installer kept); DeleteAfterExtract
# files gone; the links.
check_installed() {
  local entry folder host name value line files item
  entry=$(uninstall_entry)
  reg_exists "$entry" || e2e_fail "no uninstall entry $entry"
  if [[ ${TARVIK_WINEARCH:-win64} == win64 ]]; then
    wine reg query "${entry/\\Wow6432Node/}" /reg:64 </dev/null >/dev/null 2>&1 &&
      e2e_fail "the uninstall entry is in the 64-bit view of HKLM too"
  fi
  folder=$(reg_query "$entry" UninstallPath)
  same_text "$folder" "$product_folder" || e2e_fail "UninstallPath is $folder, expected $product_folder"
  files=$(expected_files)
  local expected=(
    "DisplayName=Fernleaf Notes"
    "DisplayVersion=$product_version"
    "DisplayIcon=$folder\\notes.exe"
    "Publisher=Ovalo Software"
    "AppName=Fernleaf Notes"
    "Version=$product_version"
    "UninstallString=\"$folder\\Setup.exe\" -remove \"$product_key\""
    "UninstallFiles=$files"
    "UninstallProtect=data\\user.ini"
    "UninstallEmail=feedback@ovalo.example;mail.ovalo.example"
    "InstallLocation=$folder"
    "QuietUninstallString=\"$folder\\Setup.exe\" -remove \"$product_key\" /SILENT"
    "NoModify=0x1"
    "NoRepair=0x1"
    "UninstallFolderCreated=$product_made_folder"
  )
  for line in "${expected[@]}"; do
    value=$(reg_query "$entry" "${line%%=*}") || e2e_fail "the uninstall entry lacks ${line%%=*}"
    expect_equal "${line%%=*}" "$value" "${line#*=}"
  done
  reg_query "$entry" URLInfoAbout >/dev/null || e2e_fail "the uninstall entry lacks URLInfoAbout"
  value=$(reg_query "$entry" InstallDate)
  [[ $value == "$product_date" || $value == "$(date +%Y%m%d)" ]] || e2e_fail "InstallDate is $value"

  host=$(unix_path "$folder")
  [[ -e $host/unpack.tmp ]] && e2e_fail "unpack.tmp (DeleteAfterExtract) is still there"
  local archive name size crc
  for archive in setup.fil custom.fil; do
    # By the size and CRC-32 the archive lists: ZIP tools list Zstandard entries, but do not extract them.
    while IFS=$'\t' read -r name size crc; do
      [[ $name == */ || $name == unpack.tmp ]] && continue
      [[ -f $host/$name ]] || e2e_fail "$name was not installed"
      [[ " $* " == *" $name "* ]] && continue
      [[ $(file_size_crc "$host/$name") == "$size $crc" ]] || e2e_fail "$name differs from the one in $archive"
    done < <(/usr/bin/python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist(): print("%s\t%d\t%08x" % (i.filename, i.file_size, i.CRC))' \
      "$product_payload/$archive")
  done
  IFS='|' read -ra items <<<"$copy_to_dest"
  for item in "${items[@]}"; do
    cmp -s "$product_payload/$item" "$host/$item" || e2e_fail "$item was not copied into the installation folder"
  done
  # The software list's size: KiB of the installed files (the one deleted after the wizard was there then).
  local bytes=0 kib
  IFS='|' read -ra items <<<"$files"
  for item in "${items[@]}"; do
    [[ -f $host/$item ]] && bytes=$((bytes + $(stat -c %s "$host/$item")))
  done
  kib=$(( $(reg_query "$entry" EstimatedSize) ))
  (( kib >= bytes / 1024 && kib <= bytes / 1024 + 2 )) || e2e_fail "EstimatedSize is $kib KiB for $bytes bytes"
  check_links
}

# product_clean: takes away what an interrupted earlier run may have left of
# the product in the prefix, so that every run starts from nothing.
product_clean() {
  local folder programs
  programs=$(reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)
  for folder in "$programs" "$(shell_folder Programs)" "$(shell_folder AppData)"; do
    [[ -n $folder ]] && rm -rf "$(unix_path "$folder\\Fernleaf Notes")"
  done
  find -H "$(unix_path "$(shell_folder Desktop)")" -maxdepth 1 -iname 'Fernleaf Notes.lnk' -delete
  wine reg delete "$(uninstall_entry)" /f </dev/null >/dev/null 2>&1
  wine reg delete 'HKCU\Software\Ovalo\FernleafNotes' /f </dev/null >/dev/null 2>&1
  return 0
}

# check_removed keep|everything [LEFT...]: no entry, no links; the installed
# files and the folders they left empty gone but the protected file and the
# user's own files kept, or the folder (holding only LEFT, given when the
# folder was there before the installation), the user's application data and
# the maker's per-product key gone as well.
check_removed() {
  local entry host name menu
  entry=$(uninstall_entry)
  reg_exists "$entry" && e2e_fail "the uninstall entry is still there"
  menu=$(unix_path "$(shell_folder Programs)\\Fernleaf Notes")
  [[ -e $menu ]] && e2e_fail "the start-menu folder is still there: $(ls "$menu")"
  [[ -n $(find -H "$(unix_path "$(shell_folder Desktop)")" -maxdepth 1 -iname 'Fernleaf Notes.lnk') ]] &&
    e2e_fail "the desktop link is still there"
  host=$(unix_path "$product_folder")
  if [[ $1 == keep ]]; then
    [[ -f $host/data/user.ini ]] || e2e_fail "the protected data\\user.ini went with the removal"
    IFS='|' read -ra names <<<"$(expected_files)"
    for name in "${names[@]}"; do
      [[ $name == */ && -d $host/$name && -z $(ls -A "$host/$name") ]] && e2e_fail "the empty folder $name stayed"
      [[ $name == */ || $name == data/user.ini ]] && continue
      [[ -e $host/$name ]] && e2e_fail "$name is still there after the removal"
    done
  elif (( $# > 1 )); then
    expect_equal "what stayed in the installation folder" "$(cd "$host" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')" \
      "$(printf '%s\n' "${@:2}" | sort | tr '\n' ' ')"
    reg_exists 'HKCU\Software\Ovalo\FernleafNotes' && e2e_fail "the maker's per-product key is still there"
  else
    [[ -e $host ]] && e2e_fail "the installation folder is still there: $(find "$host" | head)"
    reg_exists 'HKCU\Software\Ovalo\FernleafNotes' && e2e_fail "the maker's per-product key is still there"
  fi
  return 0
}
