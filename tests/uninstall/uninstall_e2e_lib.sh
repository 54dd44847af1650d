# Sourced by the end-to-end uninstall tests: a prefix with the wizard driver,
# real NSIS programs built and installed, the wizard run with an Advanced
# scan and every found item checked and deleted for good, and snapshots of
# what must stay. The caller sources wine-env.sh first; e2e_start defines
#   fail <text>    records a failure (failed=1)
#   shot <name>    takes a screenshot of the desktop
# unless the caller has its own. Globals set here: bin (C:\kajutest), drive
# (drive_c), profile and win_profile (the user's profile, both ways), user,
# kept_rows, summary.

e2e_text_of() { kaju_wintool text "$1" "$2"; }
e2e_has_state() { kaju_wintool state "$1" "$2" 2>/dev/null | grep -qw "$3"; } # title id word
e2e_wait_state() { # title id word seconds
    local end=$((SECONDS + $4))
    while [ "$SECONDS" -lt "$end" ]; do
        e2e_has_state "$1" "$2" "$3" && return 0
        sleep 0.5
    done
    return 1
}

# A screenshot of the desktop; the screenshot tool has been seen waiting for
# ever on a window that went away while it was taken.
e2e_shot() { # file.png
    timeout 120 "$KAJU_HARNESS/screenshot.sh" "^$KAJU_WINE_DESKTOP - Wine desktop\$" "$1" 60 >/dev/null ||
        fail "no screenshot $(basename "$1")"
}

# The frame of a test script: a display, failures counted, screenshots named
# by the test, and the prefix of e2e_prefix.
e2e_start() { # area-name shots-folder wizard_driver.exe SrClient.dll
    [ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
    E2E_SHOTS=$2/${1//_/-}
    mkdir -p "$2"
    failed=0
    fail() { echo "FAIL: $*" >&2; failed=1; }
    shot() { e2e_shot "$E2E_SHOTS-$1.png"; }
    e2e_prefix "$1" "$3" "$4"
}

# A prefix of the test's own with the wizard driver in C:\kajutest, the
# wizard set to scan in Advanced mode with every leftover checked, deleted
# for good (no Recycle Bin) and without questions.
e2e_prefix() { # area-name wizard_driver.exe SrClient.dll
    kaju_wine_env "$1" || exit 1
    bin="$WINEPREFIX/drive_c/kajutest"
    drive="$WINEPREFIX/drive_c"
    mkdir -p "$bin"
    cp "$2" "$3" "$bin/"
    export KAJU_SRCLIENT_LOG='C:\kajutest\srclient.log'
    profile=$(find "$drive/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
    user=$(basename "$profile")
    win_profile="C:\\users\\$user"
    head -c 50000 /dev/zero | tr '\0' 'p' >"$KAJU_TEST_AREA/payload.exe"
    local settings='HKCU\Software\ZN Kaju Group\Kaju Uninstaller'
    kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 0
    kaju_wine_set_reg "$settings\\Uninstaller" "Select leftovers by default" REG_DWORD 1
    kaju_wine_set_reg "$settings\\Uninstaller" "DelToBin" REG_DWORD 0
    kaju_wine_set_reg "$settings\\Uninstaller" "NTUninstall Mode" REG_DWORD 2
    kaju_wine_set_reg "$settings\\General" "Skip Warn" REG_DWORD 1
    kaju_wine_use_desktop || exit 1
}

# Builds the program NAME from fixtures/guard_program.nsi with the defines
# given (-DDIR=... at least) and installs it.
e2e_install() { # fixtures-folder NAME PUBLISHER -Ddefine...
    local sources=$1 name=$2 publisher=$3
    shift 3
    makensis -V1 "-DNAME=$name" "-DPUBLISHER=$publisher" "-DOUTFILE=$bin/setup-$name.exe" \
        "-DPAYLOAD=$KAJU_TEST_AREA/payload.exe" "$@" "$sources/guard_program.nsi" ||
        { echo "FAIL: makensis $name" >&2; exit 1; }
    wine "C:\\kajutest\\setup-$name.exe" </dev/null >/dev/null 2>&1 || { echo "FAIL: install $name" >&2; exit 1; }
    wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name" /v DisplayName /reg:32 \
        >/dev/null 2>&1 || { echo "FAIL: $name wrote no Uninstall entry" >&2; exit 1; }
}

# Both leftover pages of the wizard that shows "$1": everything found is
# checked and deleted, then the wizard ends. The files page's rows that stay after Delete go to kept_rows,
# the end summary's text to summary (empty when none was shown: nothing was
# refused and nothing waits for a restart).
e2e_delete_everything() { # wizard shot-prefix
    local wizard=$1 p=$2 page= end
    kept_rows= summary=
    end=$((SECONDS + 600))
    while [ "$SECONDS" -lt "$end" ] && [ -z "$page" ]; do
        e2e_has_state "$wizard" 5235 visible && page=registry
        e2e_has_state "$wizard" 5239 visible && page=files
        kaju_wintool wait "$wizard" 0 >/dev/null 2>&1 || page=gone
        [ -n "$page" ] || sleep 0.5
    done
    echo "$p: after the scan: ${page:-still scanning}"
    # The leftover pages come on a timer, after the key was handled.
    [ "$page" = gone ] && fail "$p: the wizard ended while it scanned: $(cat "$bin/result.txt" 2>/dev/null)"
    if [ "$page" = registry ]; then
        e2e_wait_state "$wizard" 5245 enabled 30 || fail "$p: Next disabled on the registry page"
        echo "$p: registry page: $(e2e_text_of "$wizard" 5235) keys, $(e2e_text_of "$wizard" 5237) values"
        shot "$p-registry-page"
        kaju_wintool click "$wizard" Delete >/dev/null
        # The page stays while something is listed (a refused item among it).
        end=$((SECONDS + 120))
        until e2e_has_state "$wizard" 5239 visible || { e2e_has_state "$wizard" 5245 enabled &&
            e2e_has_state "$wizard" 5235 visible && [ "$(e2e_text_of "$wizard" 5130)" = "Select All" ]; } ||
            ! kaju_wintool wait "$wizard" 0 >/dev/null 2>&1 || [ "$SECONDS" -ge "$end" ]; do sleep 0.5; done
        if ! kaju_wintool wait "$wizard" 0 >/dev/null 2>&1; then
            # The scan found no files to offer (a protected install folder
            # is no folder to list): the registry page was the last, and the
            # wizard went on by itself once it had deleted everything.
            echo "$p: no files page: the wizard ended after the registry page"
            page=none
        elif e2e_has_state "$wizard" 5235 visible && [ "$(e2e_text_of "$wizard" 5245)" = Finish ]; then
            shot "$p-registry-after-delete"
            echo "$p: no files page"
            kaju_wintool click "$wizard" Finish >/dev/null
            page=none
        else
            shot "$p-registry-after-delete"
            e2e_has_state "$wizard" 5235 visible && kaju_wintool click "$wizard" "Next>>" >/dev/null
            e2e_wait_state "$wizard" 5239 visible 60 && page=files || fail "$p: no files page after the registry page"
        fi
    fi
    if [ "$page" = files ]; then
        e2e_wait_state "$wizard" 5245 enabled 30 || fail "$p: Finish disabled on the files page"
        echo "$p: files page: $(e2e_text_of "$wizard" 5239) folders, $(e2e_text_of "$wizard" 5241) files"
        shot "$p-files-page"
        e2e_wait_deleted "$wizard" "$p"
    fi
    # The wizard ends, with an end summary when something was protected or
    # waits for a restart. A files page that kept rows waits for Finish; one
    # that kept none goes on by itself. Finish is clicked only once the page
    # has stood still, without a message of the wizard, for two looks in a
    # row: a message holds the wizard, yet a posted click would reach it.
    local finished=0 still=0 box rows
    end=$((SECONDS + 120))
    while [ ! -s "$bin/result.txt" ] && [ "$SECONDS" -lt "$end" ]; do
        if kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null 2>&1; then
            box=$(e2e_text_of "Kaju Uninstaller" 65535)
            echo "$p: end summary: $box"
            summary=${summary:+$summary; }$box
            shot "$p-end-summary"
            kaju_wintool click "Kaju Uninstaller" OK >/dev/null
            still=0
        elif [ "$page" = files ] && [ "$finished" = 0 ] && e2e_has_state "$wizard" 5245 enabled &&
            [ "$(e2e_text_of "$wizard" 5205 2>/dev/null)" = "Found leftover files and folders" ]; then
            rows=$(kaju_wintool list "$wizard" 5133 | sed -n 's/^rows \([0-9]*\) .*/\1/p')
            still=$((still + 1))
            if [ -n "$rows" ] && [ "$rows" != 0 ] && [ "$still" -ge 2 ] &&
                ! kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null 2>&1; then
                kept_rows=$rows
                echo "$p: rows kept on the files page: $kept_rows"
                shot "$p-files-after-delete"
                kaju_wintool click "$wizard" Finish >/dev/null
                finished=1
            fi
        fi
        sleep 0.5
    done
    [ "$(tr -d '\r' <"$bin/result.txt" 2>/dev/null)" = "result 5" ] ||
        fail "$p: wizard result '$(cat "$bin/result.txt" 2>/dev/null)'"
}

# Clicks Delete on the files page and waits until the deleting has ended:
# the wizard went on, or the page's list changed (deleted rows go, refused
# ones say so), or the "Deleting files" window came and went, or a message
# of the wizard tells what stays.
e2e_wait_deleted() { # wizard shot-prefix
    local rows seen=0 end=$((SECONDS + 600))
    rows=$(kaju_wintool list "$1" 5133 2>/dev/null)
    kaju_wintool click "$1" Delete >/dev/null
    while [ "$SECONDS" -lt "$end" ]; do
        [ -s "$bin/result.txt" ] && return 0
        kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null 2>&1 && return 0
        if kaju_wintool wait "Deleting files" 0 >/dev/null 2>&1; then
            seen=1
        elif [ "$seen" = 1 ] || [ "$(kaju_wintool list "$1" 5133 2>/dev/null)" != "$rows" ]; then
            return 0
        fi
        sleep 0.5
    done
    fail "$2: the deleting did not end"
}

# The whole uninstall of an installed program: the wizard, its uninstaller,
# the Advanced scan, both leftover pages deleted.
e2e_uninstall() { # NAME shot-prefix
    local wizard="Uninstalling $1"
    rm -f "$bin/result.txt"
    kaju_wine_start_gui 'C:\kajutest\wizard_driver.exe' "$1" 'C:\kajutest\result.txt'
    local driver_pid=$KAJU_GUI_PID
    kaju_wintool wait "$wizard" 120 >/dev/null || { fail "$2: no wizard for $1"; kill "$driver_pid"; return 1; }
    e2e_wait_state "$wizard" 5245 enabled 180 || fail "$2: Scan never enabled"
    kaju_wintool click "$wizard" Scan >/dev/null
    e2e_delete_everything "$wizard" "$2"
    wait "$driver_pid"
}

# What a tree holds: "relative-path<TAB>size" of every file, one a line.
e2e_files() { # folder [find-args...]
    local folder=$1
    shift
    [ -d "$folder" ] || return 0
    (cd "$folder" && find . "$@" -type f -printf '%P\t%s\n' | LC_ALL=C sort)
}

# Fails naming each file of the snapshot that is gone or changed in size:
# what was deleted (or overwritten) that had to stay.
e2e_files_kept() { # what folder snapshot [find-args...]
    local what=$1 folder=$2 before=$3 lost count
    shift 3
    lost=$(LC_ALL=C comm -23 <(echo "$before") <(e2e_files "$folder" "$@") | cut -f1 | grep .)
    [ -d "$folder" ] || what="$what (the folder itself is gone)"
    [ -z "$lost" ] && [ -d "$folder" ] && return 0
    count=$(echo "$lost" | wc -l)
    fail "$what: deleted or changed below ${folder#$drive/}: $(echo "$lost" | head -n 12 | sed 's/$/;/' | tr '\n' ' ')$(
        [ "$count" -gt 12 ] && echo "... ($count in all)")"
}

# The registry below keys in both views, "view key / value-line" one a
# line, read by one Wine process. A key that is missing lists
# "view MISSING key".
e2e_reg() { # key...
    local key view script=$bin/reg-$$.cmd
    printf '@echo off\r\n' >"$script"
    for key in "$@"; do
        for view in 32 64; do
            printf 'echo @view %s\r\n' "$view" >>"$script"
            printf 'reg query "%s" /s /reg:%s >nul 2>&1 || echo MISSING %s\r\n' "$key" "$view" "$key" >>"$script"
            printf 'reg query "%s" /s /reg:%s 2>nul\r\n' "$key" "$view" >>"$script"
        done
    done
    (cd "$drive" && wine cmd /c "C:\\kajutest\\reg-$$.cmd" 2>/dev/null </dev/null) | tr -d '\r' | awk '
        /^@view / { view = $2; next }
        /^HKEY_/ { key = $0; next }
        /^MISSING / { print view " " $0; next }
        /^ *$/ { next }
        { sub(/^ +/, ""); print view " " key " / " $0 }' | LC_ALL=C sort -u
    rm -f "$script"
}

# Fails naming every registry line of the snapshot that is gone, other than
# those matching the pattern (the program's own items).
e2e_reg_kept() { # what snapshot own-pattern key...
    local what=$1 before=$2 own=$3 lost
    shift 3
    lost=$(LC_ALL=C comm -23 <(echo "$before") <(e2e_reg "$@"))
    [ -n "$own" ] && lost=$(echo "$lost" | grep -v -i -E -e "$own")
    lost=$(echo "$lost" | grep .)
    [ -z "$lost" ] ||
        fail "$what: deleted from the registry: $(echo "$lost" | head -n 12 | tr '\n' ';')$(
            [ "$(echo "$lost" | wc -l)" -gt 12 ] && echo "... ($(echo "$lost" | wc -l) lines in all)")"
}
