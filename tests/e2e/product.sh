# Helpers for the sample product under Wine, shared by scripts/demo and the
# life-cycle test: its uninstall entry, registry values, Windows paths on the
# host, and a report of what is installed. Source it with the environment of
# `scripts/wine-run BUILD env` in place; TARVIK_WINEARCH=win32 for a 32-bit prefix.

product_key=FernleafNotes
product_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The uninstall entry as a 32-bit program's HKLM writes it: below Wow6432Node in a 64-bit prefix.
uninstall_entry() {
  local base='HKLM\Software'
  [[ ${TARVIK_WINEARCH:-win64} == win32 ]] || base+='\Wow6432Node'
  printf '%s\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s' "$base" "${1:-$product_key}"
}

# reg_values KEY: every value of the key as NAME=DATA lines; status 1 when the key is missing.
reg_values() {
  local out
  out=$(wine reg query "$1" 2>/dev/null) || return 1
  tr -d '\r' <<<"$out" | sed -nE 's/^    (.*)    REG_[A-Z_]+( {4}(.*))?$/\1=\3/p'
}

# reg_value KEY NAME: the data of one value; status 1 when it is missing.
reg_value() {
  local line
  line=$(reg_values "$1" | grep -m1 -iF -- "$2=") || return 1
  [[ ${line%%=*} == "$2" ]] || return 1
  printf '%s\n' "${line#*=}"
}

# A Windows path as the host sees it, and back.
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_path() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# host_file DIR NAME: DIR/NAME with the name's case as it is on disk (Windows ignores case).
host_file() {
  local found
  found=$(find -H "$1" -maxdepth 1 -iname "$2" -print -quit 2>/dev/null)
  printf '%s\n' "${found:-$1/$2}"
}

shell_folder() { # NAME [HKLM]: a folder of the shell, e.g. Desktop, Programs, Common Programs
  reg_value "${2:-HKCU}\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders" "$1"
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
  if ! folder=$(reg_value "$entry" UninstallPath); then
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
  menu=$(reg_value "$entry" UninstallStartmenu || true)
  echo "Start menu folder ${menu:-(none)}:"
  if [[ -n $menu ]]; then
    for item in "$(unix_path "$menu")"/*; do [[ -e $item ]] && show_link "$item"; done
  fi
  desktop=$(shell_folder Desktop)
  echo "Desktop $desktop:"
  IFS='|' read -ra items <<<"$(reg_value "$entry" UninstallDesktopFiles || true)"
  for item in "${items[@]}"; do
    [[ -n $item ]] && show_link "$(host_file "$(unix_path "$desktop")" "$item.lnk")"
  done
  return 0
}
