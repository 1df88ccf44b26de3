#!/usr/bin/env bash
# Checks the Windows packages in a build folder: the zip and the NSIS installer each hold both
# programs, the programs need no DLL beside them (only Windows' own libraries), and each
# carries its manifest (aware of long paths) and its version information.
set -euo pipefail
build=$1
zip=$(ls "$build"/quorvane-*-win64.zip)
installer=$(ls "$build"/quorvane-*-win64.exe)
fail() { echo "windows package check: $*" >&2; exit 1; }
for program in Quorvane.exe quorvane-cli.exe; do
  7z l "$zip" | grep -q "bin[/\\]$program\$" || fail "$program missing from $zip"
  7z l "$installer" | grep -q "$program\$" || fail "$program missing from $installer"
  grep -q longPathAware "$build/$program" || fail "$program carries no manifest aware of long paths"
  strings -el "$build/$program" | grep -qx "$program" || fail "$program has no version information"
  # Every DLL it imports is one of the system's.
  for dll in $(x86_64-w64-mingw32-objdump -p "$build/$program" | awk '/DLL Name:/ {print tolower($3)}'); do
    case "$dll" in
      kernel32.dll|user32.dll|gdi32.dll|shell32.dll|ole32.dll|oleaut32.dll|advapi32.dll|\
      comdlg32.dll|imm32.dll|winmm.dll|ws2_32.dll|uxtheme.dll|dwmapi.dll|version.dll|\
      shlwapi.dll|netapi32.dll|userenv.dll|mpr.dll|d3d9.dll|d3d11.dll|dxgi.dll|dwrite.dll|\
      d2d1.dll|setupapi.dll|authz.dll|uuid.dll|msvcrt.dll|wtsapi32.dll|rpcrt4.dll|\
      api-ms-win-*|comctl32.dll|shcore.dll|bcrypt.dll|crypt32.dll|secur32.dll) ;;
      *) fail "$program imports $dll, which Windows does not ship" ;;
    esac
  done
done
# The licence and read-me beside the programs, the licence on the installer's page, the
# uninstall entry's icon a Windows path.
for document in LICENSE.txt README.txt; do
  7z l "$zip" | grep -q "[/\\]$document\$" || fail "$document missing from $zip"
  7z l "$installer" | grep -q "$document\$" || fail "$document missing from $installer"
done
script=$(ls "$build"/_CPack_Packages/*/NSIS/project.nsi)
grep -q 'MUI_PAGE_LICENSE ".*LICENSE.txt"' "$script" || fail "the installer shows no licence"
grep -A1 'Push "DisplayIcon"' "$script" | grep -qF 'Push "$INSTDIR\bin\Quorvane.exe"' ||
  fail "the uninstall entry's icon is no Windows path"
# The programs' icon: 16, 24, 32, 48 and 256 px images (256 is written 0), each in full colour.
ico="$(dirname "$0")/../resources/pictures/MAINICON.ico"
sizes=""
for i in $(seq 0 $(( $(od -An -tu2 -j4 -N2 "$ico") - 1 ))); do
  width=$(od -An -tu1 -j$((6 + 16 * i)) -N1 "$ico" | tr -d ' ')
  bits=$(od -An -tu2 -j$((6 + 16 * i + 6)) -N2 "$ico" | tr -d ' ')
  [ "$bits" = 32 ] || fail "the icon's ${width} px image has $bits bits a pixel"
  sizes="$sizes ${width/#0/256}"
done
[ "$sizes" = " 16 24 32 48 256" ] || fail "the icon holds images of$sizes px"
# A 64-bit installer; the Start menu entry, and the desktop one when its box is ticked, both
# removed by the uninstaller.
x86_64-w64-mingw32-objdump -f "$installer" | grep -q 'pei-x86-64' || fail "the installer is not a 64-bit program"
grep -qF "CreateShortCut '\$DESKTOP\\Quorvane.lnk'" "$script" || fail "the installer makes no desktop shortcut"
grep -B1 -F "CreateShortCut '\$DESKTOP\\Quorvane.lnk'" "$script" | grep -qF "StrCmp '\$INSTALL_DESKTOP' '1'" ||
  fail "the desktop shortcut does not follow its box"
grep -qF "Delete '\$DESKTOP\\Quorvane.lnk'" "$script" || fail "the uninstaller leaves the desktop shortcut"
# The shortcuts name no working folder (the program then leaves the system's folder for
# Documents); the options page spells the program's name; no installer-system branding.
grep -B1 -F "CreateShortCut '\$SMPROGRAMS\\\$STARTMENU_FOLDER\\Quorvane.lnk'" "$script" |
  grep -qxF "  StrCpy \$OUTDIR ''" || fail "the Start menu shortcut starts in the installation folder"
grep -qx "BrandingText ' '" "$script" || fail "the installer shows the installer system's branding"
options=$(dirname "$script")/NSIS.InstallOptions.ini
grep -q "Quorvane" "$options" && ! grep -q "quorvane" "$options" ||
  fail "the options page does not spell Quorvane as it is spelled"
# Where Wine is given: a silent install, its Start menu entry, and a silent uninstall that
# takes both away.
if [ -n "${WINE:-}" ]; then
  prefix=${WINEPREFIX:?}
  target='C:\QuorvaneCheck'
  folder="$prefix/drive_c/QuorvaneCheck"
  rm -rf "$folder"
  timeout 300 "$WINE" "$installer" /S "/D=$target" </dev/null >/dev/null 2>&1 || fail "the installer failed under Wine"
  [ -f "$folder/bin/Quorvane.exe" ] && [ -f "$folder/bin/quorvane-cli.exe" ] || fail "the installer put no programs in $target"
  link=$(find "$prefix/drive_c" -path '*Start Menu/Programs/Quorvane/Quorvane.lnk' 2>/dev/null | head -1)
  [ -n "$link" ] || fail "the installer made no Start menu entry"
  timeout 300 "$WINE" "$folder/Uninstall.exe" /S "_?=$target" </dev/null >/dev/null 2>&1 || fail "the uninstaller failed under Wine"
  [ ! -e "$folder/bin/Quorvane.exe" ] || fail "the uninstaller left the program"
  [ ! -e "$link" ] || fail "the uninstaller left the Start menu entry"
  vendor=$(sed -n 's/.*MUI_STARTMENUPAGE_REGISTRY_KEY "\(Software\\[^\\"]*\)\\.*/\1/p' "$script" | head -1)
  [ -n "$vendor" ] || fail "no publisher's key found in the installer's script"
  ! "$WINE" reg query "HKLM\\$vendor" </dev/null >/dev/null 2>&1 || fail "the uninstaller left HKLM\\$vendor"
  # The PATH option, as the options page leaves it chosen for the current user (a silent
  # install takes the page's default): the uninstaller takes the program's folder out of
  # the user's PATH and leaves the rest exactly; a PATH that held only it goes.
  key=$(sed -n 's/.*"\(Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\[^"\\]*\)".*/\1/p' "$script" | head -1)
  for before in "" 'C:\Tools;%SystemRoot%\Extra'; do
    timeout 300 "$WINE" "$installer" /S "/D=$target" </dev/null >/dev/null 2>&1 || fail "the installer failed under Wine"
    "$WINE" reg add "HKLM\\$key" /v AddToPathCurrentUser /d 1 /f </dev/null >/dev/null 2>&1
    "$WINE" reg add "HKCU\\Environment" /v PATH /t REG_EXPAND_SZ /d "${before:+$before;}$target\\bin" /f </dev/null >/dev/null 2>&1
    timeout 300 "$WINE" "$folder/Uninstall.exe" /S "_?=$target" </dev/null >/dev/null 2>&1 || fail "the uninstaller failed under Wine"
    after=$({ "$WINE" reg query "HKCU\\Environment" /v PATH </dev/null 2>/dev/null || true; } |
            tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p')
    [ "$after" = "$before" ] || fail "the uninstaller left PATH \"$after\" where it was \"$before\""
    if [ -z "$before" ]; then
      ! "$WINE" reg query "HKCU\\Environment" /v PATH </dev/null >/dev/null 2>&1 || fail "the uninstaller left an empty PATH"
    fi
  done
  # Started as Programs and Features starts it (no _?=), the uninstaller runs a copy of itself
  # from a folder of the temporary folder, which cannot go while it runs: that copy and its
  # folder go at the next restart (here Wine's).
  server=$(dirname "$WINE")/wineserver
  temp=$(find "$prefix/drive_c/users" -mindepth 2 -maxdepth 2 -type d -name Temp | head -1)
  rm -rf "$temp"/~nsu*.tmp
  timeout 300 "$WINE" "$installer" /S "/D=$target" </dev/null >/dev/null 2>&1 || fail "the installer failed under Wine"
  timeout 300 "$WINE" "$folder/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed under Wine"
  "$server" -w
  [ ! -e "$folder/bin/Quorvane.exe" ] || fail "the uninstaller's copy left the program"
  "$server" -k 2>/dev/null || true
  "$server" -w
  "$WINE" wineboot -r </dev/null >/dev/null 2>&1 || true
  "$server" -w
  ! ls -d "$temp"/~nsu*.tmp >/dev/null 2>&1 || fail "the uninstaller's temporary copy stays after a restart"
  rm -rf "$folder"
  echo "windows package check: the installer installs and uninstalls under wine64"
fi
echo "windows package check: $(basename "$zip") and $(basename "$installer") hold both programs"
