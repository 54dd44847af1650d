#!/usr/bin/env bash
# Uninstalls of programs whose registry data sits beside Windows' own, in one
# prefix, each a real NSIS program removed by the wizard with an Advanced scan
# and every found item checked and deleted for good:
#  telephony, timezones
#            programs named like Windows' keys below SOFTWARE\Microsoft
#            ("Telephony", "Time Zones") by a vendor whose name is a common
#            word ("Network"): Windows' keys of those names (every time zone,
#            reached through a registry link), Telephony, Internet Settings,
#            Setup and another program's Uninstall entry stay; the programs'
#            own keys go;
#  textfiles a program that offers itself for text files (a verb on Windows'
#            txtfile, its ProgID in .txt\OpenWithProgids) and names its
#            plug-in in a value of the Windows service Spooler: txtfile, .txt,
#            the service's key and its registration stay; the program's own
#            verb and OpenWithProgids value go.
# A failure names what was deleted that had to stay (or what of the program
# stayed).
#   guard_registry_uninstall_test.sh wizard_driver.exe SrClient.dll fixtures-folder shots-folder
set -uo pipefail
driver=$1 srclient=$2 sources=$3 shots=$4
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "${BASH_SOURCE[0]}")/uninstall_e2e_lib.sh"
e2e_start guard_registry "$shots" "$driver" "$srclient"
hklm_current='HKLM\Software\Microsoft\Windows\CurrentVersion'
uninstall="$hklm_current\\Uninstall"
own_gone() { # what key...
    local key
    for key in "${@:2}"; do
        for view in 32 64; do
            wine reg query "$key" /reg:$view >/dev/null 2>&1 && fail "$1: the program's own $key stays (view $view)"
        done
    done
}

# --- telephony, timezones: programs named like Windows' keys --------------
# Another program, installed before, whose Uninstall entry must stay.
wine reg add "$uninstall\\ContosoLedger" /v DisplayName /d "Contoso Ledger" /f /reg:32 >/dev/null 2>&1
wine reg add "$uninstall\\ContosoLedger" /v UninstallString /d 'C:\Program Files\Contoso\Ledger\uninst.exe' /f \
    /reg:32 >/dev/null 2>&1
windows_keys=("$hklm_current\\Telephony" "$hklm_current\\Setup" "$hklm_current\\Time Zones"
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Time Zones'
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings' "$uninstall\\ContosoLedger")
for name in Telephony "Time Zones"; do
    e2e_install "$sources" "$name" Network "-DDIR=C:\\Program Files (x86)\\Network\\$name"
done
windows_before=$(e2e_reg "${windows_keys[@]}")
grep -q 'Time Zones\\' <<<"$windows_before" || fail "timezones: no time zones in the prefix: the phase shows nothing"
for name in Telephony "Time Zones"; do
    phase=$(echo "$name" | tr -d ' ' | tr 'A-Z' 'a-z')
    e2e_uninstall "$name" "$phase"
    e2e_reg_kept "$phase: Windows' keys" "$windows_before" "" "${windows_keys[@]}"
    own_gone "$phase" "HKLM\\Software\\Network\\$name" "HKCU\\Software\\Network\\$name"
done

# --- textfiles: a handler of text files with a value in a service's key ---
# .txt as Windows registers it (Wine has none of its own).
for view in 32 64; do
    wine reg add 'HKLM\Software\Classes\.txt' /ve /d txtfile /f /reg:$view >/dev/null 2>&1
    wine reg add 'HKLM\Software\Classes\.txt' /v "Content Type" /d text/plain /f /reg:$view >/dev/null 2>&1
    wine reg add 'HKLM\Software\Classes\.txt' /v PerceivedType /d text /f /reg:$view >/dev/null 2>&1
done
spooler='HKLM\System\CurrentControlSet\Services\Spooler'
class_keys=('HKLM\Software\Classes\txtfile' 'HKLM\Software\Classes\.txt' "$spooler")
e2e_install "$sources" Scribe "Inkwell Labs" '-DDIR=C:\Program Files (x86)\Inkwell Labs\Scribe' -DTEXTFILES \
    -DSERVICE=Spooler
classes_before=$(e2e_reg "${class_keys[@]}")
for item in 'txtfile\shell\EditWithScribe' 'OpenWithProgids / Scribe.Text' 'Spooler / ScribePlugin'; do
    grep -q -F "$item" <<<"$classes_before" || fail "textfiles: the program wrote no $item: the phase shows nothing"
done
e2e_uninstall Scribe textfiles
# Windows' own: everything but the program's verb, ProgID entry and value.
e2e_reg_kept "textfiles: Windows' classes and service" "$classes_before" \
    'txtfile\\shell\\EditWithScribe|OpenWithProgids / Scribe\.Text|Spooler / ScribePlugin ' "${class_keys[@]}"
classes_after=$(e2e_reg "${class_keys[@]}")
for item in 'txtfile\shell\EditWithScribe' 'OpenWithProgids / Scribe.Text'; do
    grep -q -F "$item" <<<"$classes_after" && fail "textfiles: the program's own $item stays"
done
own_gone textfiles 'HKLM\Software\Classes\Scribe.Text'
# Registered still for the service manager as it starts afresh, which reads
# the services from the registry.
kaju_wine_start_server || fail "textfiles: the Wine session did not boot again"
(cd "$drive" && wine sc query Spooler </dev/null >"$bin/spooler.txt" 2>/dev/null) ||
    fail "textfiles: the Spooler service is no longer registered: $(tr -d '\r' <"$bin/spooler.txt" | head -n 3)"

[ "$failed" = 0 ] && echo "guarded registry uninstalls: all phases passed"
exit $failed
