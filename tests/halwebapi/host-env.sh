# Sourced by the halwebapi script tests (after wine-env.sh and pinpad-env.sh):
# the host and the library copied into C:\hal of the test's prefix, the
# check counter, and one request-reply exchange with the host coprocess.
#   hal_setup test-name halwebapi.exe hpinpad.dll
hal_setup() {
    pp_setup "$1" "$PP_DIR/cases/abecs" || return 1
    hal_dir=$WINEPREFIX/drive_c/hal
    mkdir -p "$hal_dir" "$WINEPREFIX/drive_c/trace"
    cp "$2" "$3" "$hal_dir/"
}

passed=0 failed=0
check() { # description expected actual
    if [ "$2" = "$3" ]; then passed=$((passed + 1)); else
        echo "FAIL: $1"; echo "  expected: $2"; echo "  actual:   $3"; failed=$((failed + 1)); fi
}

# Each request is written in one piece to the coprocess HOST and its reply
# read up to the closing brace at column 0.
ask() { # request -> the reply, blanks and line feeds removed
    local line reply=""
    printf '%s' "$1" >&"${HOST[1]}"
    while IFS= read -r -t 60 line <&"${HOST[0]}"; do
        reply+=$line
        [ "$line" = "}" ] && break
    done
    printf '%s' "$reply" | tr -d ' \r'
}
