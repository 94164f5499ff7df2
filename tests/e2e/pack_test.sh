#!/usr/bin/env bash
# setup-pack as a maker runs it, through scripts/pack from a folder of its own:
# relative and absolute paths; the sample product packed twice gives the same
# bytes in every file, with the files' own times and with SOURCE_DATE_EPOCH
# (then also from a source folder made anew at another time, and as the
# build packed it); a broken source folder gets its messages, exit code 1
# and no shipment; --progress on a large product streams its lines as they
# come; a wrong command line exit code 2.
#   pack_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/lib.sh"
e2e_init "$1" "$2" pack

pack() { TARVIK_BUILD_DIR="$E2E_BUILD" "$E2E_SRC/scripts/pack" "$@"; }
prepare() { "$E2E_SRC/examples/demo/prepare" "$E2E_BUILD/examples/demo/notes.exe" "$@" || e2e_fail "prepare $*"; }

# same A B: every file of shipment A is byte for byte the one of B, and neither has more.
same() {
  [[ $(cd "$1" && find . -type f | sort) == $(cd "$2" && find . -type f | sort) ]] ||
    e2e_fail "$1 and $2 hold different files"
  local file
  while IFS= read -r file; do
    cmp -s "$1/$file" "$2/$file" || e2e_fail "$file differs between $1 and $2"
  done < <(cd "$1" && find . -type f)
}

# entry_times ARCHIVE: the distinct times of its entries.
entry_times() {
  /usr/bin/python3 -c 'import sys, zipfile
print(" ".join(sorted({"%04d-%02d-%02d %02d:%02d" % i.date_time[:5] for i in zipfile.ZipFile(sys.argv[1]).infolist()})))' "$1"
}

cd "$E2E_DIR"
prepare fernleaf

# --- relative paths, from the test's own folder; then absolute ones
out=$(pack fernleaf --out one 2>&1) || e2e_fail "pack with relative paths: $out"
e2e_log "$out"
[[ $out == *"(0 errors, 0 warnings)"* ]] || e2e_fail "the sample product got messages: $out"
out=$(pack "$E2E_DIR/fernleaf" --out="$E2E_DIR/two" 2>&1) || e2e_fail "pack with absolute paths: $out"
same one two
for file in setup.exe setupenglish.dll setupgerman.dll setupfrench.dll setuphungarian.dll; do
  cmp -s one/$file "$E2E_BUILD/dist/$file" || e2e_fail "$file is not the build's"
done
# The files' own times: the entries carry the times the prepared files have.
TZ=UTC touch -d '2024-05-06 07:08:00' fernleaf/product/readme.txt
pack fernleaf --out three >/dev/null 2>&1 || e2e_fail "pack after touch"
[[ $(TZ=UTC unzip -Z -T three/setup.fil readme.txt | awk '{print $7}') == 20240506.0708* ]] ||
  e2e_fail "readme.txt does not keep its file's time: $(unzip -Z -T three/setup.fil readme.txt)"

# --- SOURCE_DATE_EPOCH: one time for every entry, the same bytes from a source made anew later
export SOURCE_DATE_EPOCH=1700000000 # 2023-11-14 22:13:20 UTC
pack fernleaf --out epoch1 >/dev/null 2>&1 || e2e_fail "pack with SOURCE_DATE_EPOCH"
sleep 1
prepare fernleaf-again
pack fernleaf-again --out epoch2 >/dev/null 2>&1 || e2e_fail "pack of the source made anew"
same epoch1 epoch2
for archive in setup.fil custom.fil; do
  times=$(entry_times epoch1/$archive)
  [[ $times == "2023-11-14 22:13" ]] || e2e_fail "$archive entries have the times $times"
done
[[ $(stat -c %Y epoch1/setup.cfg) == 1700000000 ]] || e2e_fail "setup.cfg does not have the fixed time"
unset SOURCE_DATE_EPOCH
# The build packs the demo with its fixed time: the same shipment.
pack fernleaf-again --out demo --time 1767268800 >/dev/null 2>&1 || e2e_fail "pack with --time"
same demo "$E2E_BUILD/demo/payload"

# --- a broken source folder: the messages, exit code 1, nothing written
cp -r fernleaf broken
sed -i 's/^StartmenuOpts=/StartmenuOpt=/; s/^ProtectedFiles=.*/ProtectedFiles=data\\\\usr.ini/' broken/setup.cfg
out=$(pack broken --out four 2>&1)
rc=$?
e2e_log "$out"
[[ $rc -eq 1 ]] || e2e_fail "a broken source: exit code $rc"
[[ -e four ]] && e2e_fail "a broken source wrote $(ls four)"
line=$(grep -n '^ProtectedFiles=' broken/setup.cfg | cut -d: -f1)
opts=$(grep -n '^StartmenuOpt=' broken/setup.cfg | cut -d: -f1)
expected="setup.cfg:$line: error: \`ProtectedFiles\` item \`data\\usr.ini\` is no file of the archives or of CopyToDest"
grep -qxF "$expected" <<<"$out" || e2e_fail "no message: $expected"$'\n'"got: $out"
expected="setup.cfg:$opts: warning: unknown key \`StartmenuOpt\`: did you mean \`StartmenuOpts\`?"
grep -qxF "$expected" <<<"$out" || e2e_fail "no message: $expected"$'\n'"got: $out"
grep -qxF "setup-pack: nothing written (1 error, 2 warnings)" <<<"$out" || e2e_fail "no summary: $out"

# --- --progress on a large product: the lines come while setup-pack runs, on
# standard output, and the messages on standard error
cp -r fernleaf large
mkdir large/product/many
base64 -w 76 /dev/urandom | head -c 24000000 | (cd large/product/many && split -b 3000 -a 4 --additional-suffix=.txt - f)
echo stray >large/LICENCE.TXT
pack large --out five --progress >progress.out 2>progress.err &
pid=$!
for _ in $(seq 2400); do
  grep -q '^setup.fil: 10% of' progress.out && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
grep -q '^setup.fil: 10% of' progress.out && kill -0 $pid 2>/dev/null ||
  e2e_fail "no progress line while setup-pack ran:"$'\n'"$(cat progress.out progress.err)"
wait $pid || e2e_fail "pack --progress: exit code $?:"$'\n'"$(cat progress.out progress.err)"
e2e_log "$(cat progress.out progress.err)"
[[ $(grep -c '^setup.fil: [0-9]*0% of ' progress.out) -eq 10 ]] || e2e_fail "not ten progress lines: $(cat progress.out)"
[[ $(tail -n 1 progress.out) == "setup-pack: shipment written to "*"(0 errors, 1 warning)" ]] ||
  e2e_fail "standard output does not end with the summary: $(cat progress.out)"
[[ $(cat progress.err) == 'LICENCE.TXT: warning: not shipped: did you mean `LICENSE.TXT`?' ]] ||
  e2e_fail "standard error is not the one warning: $(cat progress.err)"
rm -rf large five

# --- a wrong command line
out=$(pack fernleaf 2>&1)
rc=$?
[[ $rc -eq 2 && $out == *"no shipment folder: --out FOLDER"* ]] || e2e_fail "no --out: exit code $rc, $out"

e2e_pass
