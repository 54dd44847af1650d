#!/bin/bash
# Protected folders on every data drive: a fixed, removable or network drive
# gets the same protection as the system drive; a CD-ROM drive does not.
set -u
source "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env scanner_drives || exit 1
tools=$KAJU_BUILD/tests/scanner_engine
passed=0 failed=0

mkdir -p "$KAJU_TEST_AREA/disk-d" "$KAJU_TEST_AREA/disk-e" "$KAJU_TEST_AREA/disk-f"
ln -sfn "$KAJU_TEST_AREA/disk-d" "$WINEPREFIX/dosdevices/d:"
ln -sfn "$KAJU_TEST_AREA/disk-e" "$WINEPREFIX/dosdevices/e:"
ln -sfn "$KAJU_TEST_AREA/disk-f" "$WINEPREFIX/dosdevices/f:"
wine reg add 'HKLM\Software\Wine\Drives' /v 'd:' /t REG_SZ /d cdrom /f /reg:64 </dev/null >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Drives' /v 'e:' /t REG_SZ /d hd /f /reg:64 </dev/null >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Drives' /v 'f:' /t REG_SZ /d floppy /f /reg:64 </dev/null >/dev/null 2>&1
kaju_wine_start_server
cp "$tools/scanner_scan_tool.exe" "$tools/scanner_scan_tool_helper.exe" "$WINEPREFIX/drive_c/"

expect() {   # output line
    if grep -qxF "$2" <<<"$1"; then
        echo "PASS $2"; passed=$((passed + 1))
    else
        echo "FAIL $2"; echo "$1"; failed=$((failed + 1))
    fi
}

for tool in scanner_scan_tool.exe scanner_scan_tool_helper.exe; do
    out=$(timeout 120 wine "C:\\$tool" --allowed 0 \
        'C:\Program Files (x86)' 'D:\Program Files (x86)' 'E:\Program Files (x86)' 'F:\Program Files (x86)' \
        'E:\Program Files (x86)\Common Files\Vendor' 'D:\Program Files (x86)\Common Files\Vendor' \
        'E:\Program Files (x86)\Vendor' </dev/null 2>/dev/null | tr -d '\r')
    expect "$out" "DRIVES CEF"
    expect "$out" 'REFUSE C:\Program Files (x86)'
    expect "$out" 'ALLOW D:\Program Files (x86)'
    expect "$out" 'REFUSE E:\Program Files (x86)'
    expect "$out" 'REFUSE F:\Program Files (x86)'
    expect "$out" 'REFUSE E:\Program Files (x86)\Common Files\Vendor'
    expect "$out" 'ALLOW D:\Program Files (x86)\Common Files\Vendor'
    expect "$out" 'ALLOW E:\Program Files (x86)\Vendor'
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
