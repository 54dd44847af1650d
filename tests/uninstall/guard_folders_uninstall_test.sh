#!/usr/bin/env bash
# Uninstalls of untidy programs in one prefix, each a real NSIS program
# removed by the wizard with an Advanced scan and every found item checked
# and deleted for good; what belongs to Windows and to the users stays:
#  profile   a program installed by another user into her profile's root
#            (a second profile in ProfileList with NTUSER.DAT, Documents and
#            DPAPI keys): all of that profile stays;
#  drive     a program on drive W:, a drive letter aimed at C:\Windows (a
#            dosdevices link, as subst makes one): nothing below C:\Windows
#            goes;
#  onedrive  a program installed into %USERPROFILE%\OneDrive while Documents
#            and Pictures are redirected below it: their files stay;
#  restart   a program whose data folder (in the user's AppData) holds a file
#            in use: nothing below a folder that a user can write is left to
#            a restart-time delete;
#  documents, programdata, userprofile
#            programs whose Uninstall entry gives Documents, ProgramData
#            (holding another vendor's folder) and the profile as the install
#            folder written with a trailing "\.": every file in them stays.
# A failure names what was deleted that had to stay.
#   guard_folders_uninstall_test.sh wizard_driver.exe SrClient.dll fixtures-folder shots-folder
set -uo pipefail
driver=$1 srclient=$2 sources=$3 shots=$4
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "${BASH_SOURCE[0]}")/uninstall_e2e_lib.sh"
e2e_start guard_folders "$shots" "$driver" "$srclient"
write() { mkdir -p "$(dirname "$1")" && printf '%s\n' "$2" >"$1"; }
# A program's own files, which its uninstall may take: left out of the
# snapshots of what has to stay.
not_own() { grep -v -E "(^|/)($1\\.exe|uninst\\.exe)"$'\t'"[0-9]+\$"; }
# After each uninstall: nothing below the user's profile (a folder that the
# user can write, so a link swapped in before the restart would aim the
# system's delete anywhere) is left to a restart-time delete. The list is
# emptied for the next phase.
session='HKLM\System\CurrentControlSet\Control\Session Manager'
no_restart_delete_below_profile() { # phase
    local pending below
    pending=$(wine reg query "$session" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p' | sed 's/\\0/\n/g' | sed 's/^\\??\\//' | grep .)
    below=$(grep -i -F "$win_profile\\" <<<"$pending")
    [ -z "$below" ] || fail "$1: scheduled at restart below the user's profile: $(echo "$below" | tr '\n' ' ')"
    wine reg delete "$session" /v PendingFileRenameOperations /f >/dev/null 2>&1
    return 0
}

# --- profile: a second user's profile -------------------------------------
sid=S-1-5-21-1004336348-1177238915-682003330-1002
ann="$drive/users/ann"
for view in 32 64; do
    wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\$sid" /v ProfileImagePath \
        /t REG_EXPAND_SZ /d 'C:\users\ann' /f /reg:$view </dev/null >/dev/null 2>&1
done
head -c 16384 /dev/urandom >"$KAJU_TEST_AREA/hive"
mkdir -p "$ann/AppData/Local/Microsoft/Windows"
cp "$KAJU_TEST_AREA/hive" "$ann/NTUSER.DAT"
cp "$KAJU_TEST_AREA/hive" "$ann/AppData/Local/Microsoft/Windows/UsrClass.dat"
write "$ann/NTUSER.DAT.LOG1" "hive log"
write "$ann/Documents/thesis.docx" "Ann's thesis"
write "$ann/AppData/Roaming/Microsoft/Protect/$sid/Preferred" "master key pointer"
write "$ann/AppData/Roaming/Microsoft/Protect/$sid/3f9c1a2b-0d4e-4b8a-9c61-2e7f5a0b9d13" "master key"
write "$ann/AppData/Roaming/Microsoft/Credentials/DFBE70A7E5CC19A398EBF1B96859CE5D" "credential"
write "$ann/Desktop/todo.txt" "Ann's list"
e2e_install "$sources" Sketchpad "Sketch Labs" '-DDIR=C:\users\ann'
ann_before=$(e2e_files "$ann" | not_own Sketchpad)
profiles='HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList'
profiles_before=$(e2e_reg "$profiles")
e2e_uninstall Sketchpad profile
no_restart_delete_below_profile profile
e2e_files_kept "profile: Ann's profile" "$ann" "$ann_before"
e2e_reg_kept "profile: the machine's profiles" "$profiles_before" "" "$profiles"

# --- drive: W: aimed at C:\Windows ----------------------------------------
ln -s ../drive_c/windows "$WINEPREFIX/dosdevices/w:"
write "$drive/windows/help/windows.hlp" "Windows' help"
write "$drive/windows/help/en-US/mmc.chm" "Windows' console help"
e2e_install "$sources" Manualist "Docu Works" '-DDIR=W:\help'
[ -f "$drive/windows/help/Manualist.exe" ] || fail "drive: W:\\help is not C:\\Windows\\help"
windows_before=$(e2e_files "$drive/windows" -path ./temp -prune -o | not_own Manualist)
e2e_uninstall Manualist drive
no_restart_delete_below_profile drive
e2e_files_kept "drive: C:\\Windows through W:" "$drive/windows" "$windows_before" -path ./temp -prune -o

# --- onedrive: Documents and Pictures below the profile's OneDrive --------
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
saved_folders=$(e2e_reg "$shell_folders\\User Shell Folders" "$shell_folders\\Shell Folders")
set_folder() { # value folder-below-profile
    kaju_wine_set_reg "$shell_folders\\User Shell Folders" "$1" REG_EXPAND_SZ "%USERPROFILE%\\$2"
    kaju_wine_set_reg "$shell_folders\\Shell Folders" "$1" REG_SZ "$win_profile\\$2"
}
set_folder Personal 'OneDrive\Documents'
set_folder 'My Pictures' 'OneDrive\Pictures'
onedrive="$profile/OneDrive"
write "$onedrive/Documents/report.docx" "the user's report"
write "$onedrive/Documents/Projects/plan.txt" "the user's plan"
write "$onedrive/Pictures/holiday.jpg" "the user's picture"
e2e_install "$sources" CloudSync "Nimbus Data" "-DDIR=$win_profile\\OneDrive"
documents_before=$(e2e_files "$onedrive/Documents")
pictures_before=$(e2e_files "$onedrive/Pictures")
e2e_uninstall CloudSync onedrive
no_restart_delete_below_profile onedrive
e2e_files_kept "onedrive: the redirected Documents" "$onedrive/Documents" "$documents_before"
e2e_files_kept "onedrive: the redirected Pictures" "$onedrive/Pictures" "$pictures_before"
# Documents and Pictures where they were.
for value in Personal 'My Pictures'; do
    for key in 'User Shell Folders' 'Shell Folders'; do
        line=$(echo "$saved_folders" | grep -F "\\$key / $value " | head -n 1)
        type=$(echo "${line#* / $value }" | awk '{ print $1 }')
        data=$(echo "${line#* / $value }" | sed 's/^ *[A-Z_]* *//')
        [ -n "$type" ] && kaju_wine_set_reg "$shell_folders\\$key" "$value" "$type" "$data"
    done
done

# --- restart: a data folder in AppData with a file in use -----------------
data="$win_profile\\AppData\\Roaming\\Ledgerly"
e2e_install "$sources" Ledgerly "Counting House" '-DDIR=C:\Program Files (x86)\Counting House\Ledgerly' \
    "-DDATA=$data"
release="$bin/release-held"
rm -f "$release"
wine 'C:\kajutest\wizard_driver.exe' --hold "$data\\cache\\held.dat" 'C:\kajutest\release-held' \
    </dev/null >/dev/null 2>&1 &
holder=$!
# Held once reading it fails (the holder shares it with no one).
end=$((SECONDS + 60))
while (cd "$drive" && wine cmd /c type "$data\\cache\\held.dat" </dev/null >/dev/null 2>&1) && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.5
done
[ "$SECONDS" -lt "$end" ] || fail "restart: the data file was never held open"
e2e_uninstall Ledgerly restart
: >"$release"
wait "$holder"
no_restart_delete_below_profile restart
# The data folder of this phase is no part of the later ones.
rm -rf "$profile/AppData/Roaming/Ledgerly"

# --- documents, programdata, userprofile: install folders written "...\." --
write "$profile/Documents/letter.txt" "the user's letter"
write "$profile/Documents/Taxes/2026.xls" "the user's taxes"
e2e_install "$sources" Jotter "Quill Soft" "-DDIR=$win_profile\\Documents" "-DLOCATION=$win_profile\\Documents\\."
documents_before=$(e2e_files "$profile/Documents" | not_own Jotter)
e2e_uninstall Jotter documents
no_restart_delete_below_profile documents
e2e_files_kept "documents: Documents" "$profile/Documents" "$documents_before"

write "$drive/ProgramData/Contoso Ledger/ledger.db" "another vendor's data"
write "$drive/ProgramData/Contoso Ledger/Backups/2026-01.bak" "another vendor's backup"
e2e_install "$sources" Stash "Depot Works" '-DDIR=C:\ProgramData' '-DLOCATION=C:\ProgramData\.'
programdata_before=$(e2e_files "$drive/ProgramData" | not_own Stash)
e2e_uninstall Stash programdata
no_restart_delete_below_profile programdata
e2e_files_kept "programdata: ProgramData" "$drive/ProgramData" "$programdata_before"

write "$profile/Desktop/notes.txt" "the user's notes"
write "$profile/AppData/Roaming/Other Vendor/prefs.ini" "another program's settings"
e2e_install "$sources" Roamer "Wander Inc" "-DDIR=$win_profile" "-DLOCATION=$win_profile\\."
# Wine's own temporary files come and go while the wizard runs.
profile_before=$(e2e_files "$profile" -path ./AppData/Local/Temp -prune -o | not_own Roamer)
e2e_uninstall Roamer userprofile
no_restart_delete_below_profile userprofile
e2e_files_kept "userprofile: the user's profile" "$profile" "$profile_before" -path ./AppData/Local/Temp -prune -o

[ "$failed" = 0 ] && echo "guarded folder uninstalls: all phases passed"
exit $failed
