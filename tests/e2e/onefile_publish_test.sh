#!/usr/bin/env bash
# The sample product's one file as a maker publishes it: setup-pack signs it
# with a certificate made here and writes its package manager manifest.
# osslsigncode verifies the signature, the signed file installs the same tree
# as the shipment folder, the manifest read as YAML holds what that
# installation wrote (name, publisher, version, key) and the file's SHA-256;
# a byte changed after signing fails the signature and the setup alike.
#   onefile_publish_test.sh SOURCE BUILD
set -u
src=$(cd "$1" && pwd)
source "$src/tests/e2e/product.sh"
source "$src/tests/e2e/onefile_common.sh"
onefile_init "$1" "$2" onefile_publish

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ovalo Test Signing" \
  -keyout "$E2E_DIR/key.pem" -out "$E2E_DIR/cert.pem" >/dev/null 2>&1 || e2e_fail "openssl cannot make a certificate"
manifest="$E2E_DIR/manifest"
url=https://downloads.ovalo.example/fernleaf-notes-1.0.exe
pack_onefile --certificate "$E2E_DIR/cert.pem" --key "$E2E_DIR/key.pem" --manifest "$manifest" \
  --package-id Ovalo.FernleafNotes --installer-url "$url" --license Proprietary \
  --description "Fernleaf Notes keeps your notes at hand."
osslsigncode verify -CAfile "$E2E_DIR/cert.pem" "$onefile" >"$E2E_DIR/verify.log" 2>&1 ||
  e2e_fail "the signed one file does not verify: $(cat "$E2E_DIR/verify.log")"

# --- the signed file installs what the shipment folder installs
same_as_folder "the signed one file"

# --- the manifest against that installation
entry=$(uninstall_entry)
/usr/bin/python3 - "$manifest" "$(sha256sum "$onefile" | cut -d' ' -f1)" "$url" "$product_key" \
  "$(reg_query "$entry" DisplayName)" "$(reg_query "$entry" Publisher)" "$(reg_query "$entry" DisplayVersion)" \
  "$(reg_query "$entry" AppName)" <<'PY' || e2e_fail "the manifest does not hold what the installation wrote"
import sys, yaml
folder, sha, url, key, name, publisher, version, appname = sys.argv[1:]
def load(suffix):
    with open("%s/Ovalo.FernleafNotes.%s" % (folder, suffix), encoding="utf-8") as f:
        return yaml.safe_load(f)
version_m, installer_m, locale_m = load("yaml"), load("installer.yaml"), load("locale.en-US.yaml")
def expect(what, got, want):
    if got != want:
        sys.exit("%s is %r, expected %r" % (what, got, want))
for m, kind in ((version_m, "version"), (installer_m, "installer"), (locale_m, "defaultLocale")):
    expect("ManifestType", m["ManifestType"], kind)
    expect("ManifestVersion of the %s manifest" % kind, str(m["ManifestVersion"]), "1.10.0")
    expect("PackageIdentifier", m["PackageIdentifier"], "Ovalo.FernleafNotes")
    expect("PackageVersion", m["PackageVersion"], version)
expect("DefaultLocale", version_m["DefaultLocale"], "en-US")
# The sample product may be installed both ways: two installers of the one file.
installers = installer_m["Installers"]
expect("scopes of the installers", [i.get("Scope") for i in installers], ["machine", "user"])
# The package manager tells installers apart by these fields: no two may share them all.
expect("distinct installers", len({(i["Architecture"], i["InstallerType"], i["Scope"]) for i in installers}), 2)
switches = {"Silent": "/VERYSILENT", "SilentWithProgress": "/SILENT",
            "InstallLocation": '"/DIR:<INSTALLPATH>"', "Log": '"/LOGIT:<LOGPATH>"'}
for i in installers:
    scope = i["Scope"]
    for field, want in (("Architecture", "x86"), ("InstallerType", "exe"), ("InstallerUrl", url),
                        ("InstallerSha256", sha.upper()), ("InstallModes", ["interactive", "silent", "silentWithProgress"]),
                        ("UpgradeBehavior", "install"), ("ProductCode", key)):
        expect("%s of the %s installer" % (field, scope), i[field], want)
    expect("ElevationRequirement of the %s installer" % scope, i.get("ElevationRequirement"),
           "elevatesSelf" if scope == "machine" else None)
    want = dict(switches, Custom="/CURRENTUSER") if scope == "user" else switches
    expect("InstallerSwitches of the %s installer" % scope, i["InstallerSwitches"], want)
    codes = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in i["ExpectedReturnCodes"]}
    expect("ExpectedReturnCodes", codes, {1: "contactSupport", 2: "invalidParameter", 3: "contactSupport",
           4: "contactSupport", 5: "cancelledByUser", 6: "installInProgress", 7: "contactSupport",
           3010: "rebootRequiredToFinish"})
    expect("AppsAndFeaturesEntries of the %s installer" % scope, i["AppsAndFeaturesEntries"],
           [{"DisplayName": name, "Publisher": publisher, "DisplayVersion": version, "ProductCode": key}])
for field, want in (("PackageLocale", "en-US"), ("Publisher", publisher), ("PackageName", appname),
                    ("License", "Proprietary"), ("ShortDescription", "Fernleaf Notes keeps your notes at hand.")):
    expect(field, locale_m[field], want)
PY
silent_remove

# --- the manifest's own switches filled in as the package manager fills them
# (a folder and a log path with blanks) and run as one raw command line through
# a batch file; then the entry's QuietUninstallString the same way, with a log
# switch in the form the README shows.
logs='C:\Manifest Logs'
elsewhere='C:\Fernleaf Elsewhere'
rm -rf "$(unix_path "$elsewhere")" "$(unix_path "$logs")"
mkdir -p "$(unix_path "$logs")"
# run_batch NAME LINE: LINE as the one command of NAME.bat, run by cmd /c; its exit code in $E2E_RC.
run_batch() {
  printf '@echo off\r\n%s\r\nexit /b %%errorlevel%%\r\n' "$2" >"$E2E_DIR/$1.bat"
  e2e_log "batch $1: $2"
  (cd "$E2E_DIR" && wine cmd /c "$(winpath "$E2E_DIR/$1.bat")" </dev/null >>"$E2E_DIR/program.out" 2>&1)
  E2E_RC=$?
  e2e_log "exit code: $E2E_RC"
}
# manifest_line SCOPE LOG [LOCATION]: the command line of the installer of SCOPE
# as the package manager makes it: silent, the custom switches, the log, the location.
manifest_line() {
  /usr/bin/python3 - "$manifest" "$(winpath "$onefile")" "$@" <<'PY'
import sys, yaml
folder, exe, scope, log = sys.argv[1:5]
location = sys.argv[5] if len(sys.argv) > 5 else None
with open("%s/Ovalo.FernleafNotes.installer.yaml" % folder, encoding="utf-8") as f:
    installer = [i for i in yaml.safe_load(f)["Installers"] if i["Scope"] == scope][0]
switches = installer["InstallerSwitches"]
words = ['"%s"' % exe, switches["Silent"]] + ([switches["Custom"]] if "Custom" in switches else [])
words.append(switches["Log"].replace("<LOGPATH>", log))
if location:
    words.append(switches["InstallLocation"].replace("<INSTALLPATH>", location))
print(" ".join(words))
PY
}
line=$(manifest_line machine "$logs\\manifest log.txt" "$elsewhere") || e2e_fail "cannot read the manifest's switches"
run_batch install "$line"
expect_equal "exit code of the manifest's command line $line" "$E2E_RC" 0
product_folder=$elsewhere
check_installed
[[ -s "$(unix_path "$logs")/manifest log.txt" ]] || e2e_fail "the manifest's log switch wrote no log"
line="$(reg_query "$(uninstall_entry)" QuietUninstallString) \"/LOGIT:$logs\\removal log.txt\""
run_batch remove "$line"
expect_equal "exit code of $line" "$E2E_RC" 0
check_removed keep
[[ -s "$(unix_path "$logs")/removal log.txt" ]] || e2e_fail "the removal's log switch wrote no log"

# --- the user installer's command line: the installation below HKCU and LocalAppData, removed by its own command
userentry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\FernleafNotes'
line=$(manifest_line user "$logs\\user log.txt") || e2e_fail "cannot read the user installer's switches"
run_batch user "$line"
expect_equal "exit code of the user installer's command line $line" "$E2E_RC" 0
userfolder=$(reg_query "$userentry" UninstallPath) || e2e_fail "the user installer made no entry below HKCU"
[[ -f "$(unix_path "$userfolder")/notes.exe" ]] || e2e_fail "the user installer installed nothing in $userfolder"
[[ ${userfolder,,} == "$(reg_query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' 'Local AppData' | tr 'A-Z' 'a-z')\programs\fernleaf notes" ]] ||
  e2e_fail "the user installer installed into $userfolder"
reg_exists "$(uninstall_entry)" && e2e_fail "the user installer made an entry below HKLM"
run_batch userremove "$(reg_query "$userentry" QuietUninstallString)"
expect_equal "exit code of the per-user QuietUninstallString" "$E2E_RC" 0
# A removal that keeps user data keeps the protected file and nothing else (once the first process has gone).
stayed() { (cd "$(unix_path "$userfolder")" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' '); }
for _ in $(seq 300); do [[ $(stayed) == "data data/user.ini " ]] && break; sleep 0.1; done
expect_equal "what the per-user removal left in $userfolder" "$(stayed)" "data data/user.ini "
reg_exists "$userentry" && e2e_fail "the per-user removal left its entry"
rm -rf "$(unix_path "$elsewhere")" "$(unix_path "$logs")" "$(unix_path "$userfolder")"

# --- a byte of the payload changed after signing
/usr/bin/python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(-5000, 2); b = f.read(1); f.seek(-1, 1); f.write(bytes([b[0] ^ 0x01]))' "$onefile" || e2e_fail "cannot change a byte"
osslsigncode verify -CAfile "$E2E_DIR/cert.pem" "$onefile" >"$E2E_DIR/verify.log" 2>&1 &&
  e2e_fail "a changed one file still verifies"
silent_install "$onefile"
expect_equal "exit code of /VERYSILENT of the changed signed one file" "$E2E_RC" 7
nothing_left "the changed signed one file"
reg_exists "$entry" && e2e_fail "the changed signed one file made an uninstall entry"

e2e_pass
