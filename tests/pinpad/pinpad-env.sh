# Sourced by the pinpad script tests (after wine-env.sh): a PIN-pad simulator
# on a pty registered as a Wine COM port, and the runner of case files.
#
# A case file:
#   # title
#   drive: <pinpad_drive commands>      (may repeat; joined)
#   want: <line the driver must print>  (in this order; may repeat)
#   reject: <text that must not appear in the driver's output>
#   trace-want: <extended regex some line of the trace files in C:\trace matches>
#   trace-reject: <text that no trace file may hold>
#   without: <dll>                      (may repeat) Wine does not load that
#                                       system DLL into the driver
#   sim:
#   <simulator script lines, see ppsim.py>

PP_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PP_PORT=COM7

# Starts the simulator, registers its line as $PP_PORT and restarts the
# wineserver so that Wine sees the port.
pp_start_simulator() {   # [include-folder]
    PP_SIM=$KAJU_TEST_AREA/sim
    mkdir -p "$PP_SIM"
    python3 -B "$PP_DIR/ppsim.py" --serve "$PP_SIM" --log "$KAJU_TEST_OUT/simulator.log" \
        --include "${1:-$PP_DIR/cases}" &
    PP_SIM_PID=$!
    for _ in $(seq 100); do [ -e "$PP_SIM/ready" ] && break; sleep 0.1; done
    [ -e "$PP_SIM/ready" ] || { echo "simulator did not start" >&2; return 1; }
    wine reg add 'HKLM\Software\Wine\Ports' /v "$PP_PORT" /d "$(readlink -f "$PP_SIM/port")" /f \
        </dev/null >/dev/null 2>&1
    # The device link itself, too: Wine's mount manager writes it from the
    # value above only once a program has started, and a driver opening the
    # port before that would reach another line.
    ln -sfn "$(readlink -f "$PP_SIM/port")" \
        "$WINEPREFIX/dosdevices/$(echo "$PP_PORT" | tr 'A-Z' 'a-z')"
    kaju_wine_start_server
}

pp_stop_simulator() {
    [ -n "${PP_SIM:-}" ] && touch "$PP_SIM/stop"
    [ -n "${PP_SIM_PID:-}" ] && wait "$PP_SIM_PID" 2>/dev/null
}

# A fresh test prefix with the simulator serving $PP_PORT, and the driver
# installed when given; at exit the simulator stops and the prefix goes.
pp_setup() {   # test-name include-folder [driver.exe [hpinpad.dll]]
    kaju_wine_env "$1" || return 1
    trap 'pp_stop_simulator; kaju_wine_cleanup' EXIT
    if [ -n "${3:-}" ]; then
        pp_install_driver "$3" ${4:+"$4"} || return 1
    fi
    pp_start_simulator "$2"
}

# Copies the driver (and the DLL, when given) into the prefix.
pp_install_driver() {   # driver.exe [hpinpad.dll]
    mkdir -p "$WINEPREFIX/drive_c/tests"
    cp "$1" ${2:+"$2"} "$WINEPREFIX/drive_c/tests/" || return 1
    PP_DRIVER="C:\\tests\\$(basename "$1")"
}

# PP_OVERRIDES, when set, replaces the DLL overrides for the driver.
pp_drive() {            # commands...
    WINEDLLOVERRIDES=${PP_OVERRIDES:-$WINEDLLOVERRIDES} wine "$PP_DRIVER" "$@" </dev/null 2>/dev/null |
        tr -d '\r'
}

# Waits until a condition holds (polling it); fails after 60 s, a bound for
# a broken run only.
pp_wait_until() {       # description command...
    local what=$1 _; shift
    for _ in $(seq 1200); do "$@" && return 0; sleep 0.05; done
    echo "gave up waiting: $what" >&2
    return 1
}

# Hands a script to the simulator; pp_sim_result waits for its outcome.
# Fails when the simulator does not take the script up.
pp_sim_begin() {        # script-file
    rm -f "$PP_SIM/result" "$PP_SIM/started"
    echo "$1" >"$PP_SIM/next.tmp" && mv "$PP_SIM/next.tmp" "$PP_SIM/next"
    pp_wait_until "the simulator to take up $1" test -e "$PP_SIM/started"
}

pp_sim_result() {
    for _ in $(seq 600); do [ -e "$PP_SIM/result" ] && break; sleep 0.05; done
    [ -e "$PP_SIM/result" ] && cat "$PP_SIM/result" || echo "no result"
    rm -f "$PP_SIM/result"
}

# Checks that every wanted line appears in order. Prints what is missing.
pp_check_wants() {      # output-file wants-file
    awk -v out="$1" '
        BEGIN { n = 0; pos = 0; while ((getline line < out) > 0) lines[n++] = line }
        { want = $0; found = 0
          for (; pos < n; pos++) if (lines[pos] == want) { found = 1; pos++; break }
          if (!found) { print "missing: " want; bad = 1; exit } }
        END { exit bad }' "$2"
}

# Runs one case file; returns 0 when the driver printed what the case wants
# and the simulator's script passed.
pp_run_case() {         # case-file
    local case=$1 work sim_outcome ok=0 pattern text reject commands
    work=$(mktemp -d "$KAJU_TEST_AREA/case.XXXX")
    sed -n '/^sim:/,$p' "$case" | tail -n +2 >"$work/script"
    sed -n 's/^want: //p' "$case" >"$work/wants"
    sed -n 's/^reject: //p' "$case" >"$work/rejects"
    local commands
    commands=$(sed -n 's/^drive: //p' "$case" | tr '\n' ' ')
    if ! pp_sim_begin "$work/script"; then
        rm -rf "$work"
        return 1
    fi
    local traces=$WINEPREFIX/drive_c/trace
    rm -rf "$traces" && mkdir -p "$traces"
    # The commands keep their shell quoting ("" is an empty text).
    eval "set -- $commands"
    local dll PP_OVERRIDES=
    for dll in $(sed -n 's/^without: //p' "$case"); do
        PP_OVERRIDES="${PP_OVERRIDES:-$WINEDLLOVERRIDES};$dll=d"
    done
    pp_drive "$@" >"$work/output"
    sim_outcome=$(pp_sim_result)
    if [ "$sim_outcome" != ok ]; then
        echo "  simulator: $sim_outcome" >&2
        ok=1
    fi
    if ! pp_check_wants "$work/output" "$work/wants" >&2; then
        ok=1
    fi
    while IFS= read -r reject; do
        [ -n "$reject" ] && grep -qF -- "$reject" "$work/output" && {
            echo "  unexpected: $reject" >&2; ok=1; }
    done <"$work/rejects"
    cat "$traces"/* 2>/dev/null >"$work/traces"
    while IFS= read -r pattern; do
        grep -qE -- "$pattern" "$work/traces" || { echo "  trace lacks: $pattern" >&2; ok=1; }
    done < <(sed -n 's/^trace-want: //p' "$case")
    while IFS= read -r text; do
        grep -qF -- "$text" "$work/traces" && { echo "  trace holds: $text" >&2; ok=1; }
    done < <(sed -n 's/^trace-reject: //p' "$case")
    if [ $ok -ne 0 ]; then
        echo "  driver output:" >&2
        sed 's/^/    /' "$work/output" >&2
        [ -s "$work/traces" ] && { echo "  traces:" >&2; sed 's/^/    /' "$work/traces" >&2; }
    fi
    rm -rf "$work"
    return $ok
}
