#!/usr/bin/env python3
"""Every printf-style call of the programs takes its format from a string
literal of the program: text from outside (a folder's name, a feed's value)
passed as a format reads its own "%s" as a request for an argument that is
not there, and the program crashes or writes out its memory.

Walks the sources of the programs, finds each call of a function that takes a
printf-style format (the C library's, Windows', and the programs' own log and
trace functions) and checks that its format argument is a string literal (or
a constant array initialised with one in the same file). The few functions
that pass their own format on to a va_list formatter are listed by name.

    format_literals_test.py source-root
Prints each offending call with its file and line; fails when there is one.
"""
import os
import re
import sys

# Function name -> index of its format argument.
FORMAT_FUNCTIONS = {
    'printf': 0, 'wprintf': 0, 'vprintf': 0, 'vwprintf': 0,
    'fprintf': 1, 'fwprintf': 1, 'vfprintf': 1, 'vfwprintf': 1,
    'sprintf': 1, 'vsprintf': 1, 'wsprintfA': 1, 'wsprintfW': 1, 'wsprintf': 1,
    'wvsprintfA': 1, 'wvsprintfW': 1, 'wvsprintf': 1, 'sscanf': 1, 'swscanf': 1,
    'snprintf': 2, '_snprintf': 2, 'vsnprintf': 2, '_vsnprintf': 2,
    'swprintf': 2, 'vswprintf': 2, '_snwprintf': 2, '_vsnwprintf': 2,
    'StringCchPrintfA': 2, 'StringCchPrintfW': 2, 'StringCbPrintfA': 2, 'StringCbPrintfW': 2,
    'StringCchVPrintfA': 2, 'StringCchVPrintfW': 2, 'StringCbVPrintfA': 2, 'StringCbVPrintfW': 2,
    # The programs' own.
    'LogPrint': 3, 'LogPrintLine': 3, 'LogError': 2,
    'TRACE_Write': 3, 'TRACE_WriteV': 3, 'TRACE_Format': 2, 'TRACE_FormatV': 2,
    'tlx_trace': 2, 'AppendLogLine': 0, 'EMV_TRACE': 1,
}

# Forwarders: (file, function called, format argument) that hand a format
# they were given on to the formatter; each is itself checked at its callers.
FORWARDERS = {
    ('core/LogFile.cpp', '_vsnwprintf', 'format ? format : L""'),
    ('core/LogFile.h', 'LogPrintLine', 'format'),
    ('scanner/ScanDeps.h', 'LogPrint', 'format'),
    ('pinpad/pptrace.c', 'TRACE_FormatV', 'format'),
    ('pinpad/pptrace.c', 'TRACE_WriteV', 'format'),
    ('pinpad/pptlx.c', 'TRACE_WriteV', 'format'),
    ('qrdsobre/LogFile.cpp', 'vsnprintf', 'format'),
    ('helper/Sources/CabinetLayout.cpp', 'swprintf', 'format'),
}

SOURCE_FOLDERS = ['core', 'inventory', 'scanner', 'uninstall', 'shell', 'cleaners', 'helper', 'pinpad',
                  'halwebapi', 'qrdsobre', 'ui', 'standins']
EXTENSIONS = ('.c', '.cpp', '.h')

LITERAL = re.compile(r'(?:L|u8|u|U)?"(?:[^"\\\n]|\\.)*"')


def blank_comments(text):
    """The text with comments replaced by spaces (line breaks kept) and
    string and character literals kept as they are."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def call_arguments(text, start):
    """The top-level arguments of the call whose '(' is at start, and the
    position after its ')'; None when the call does not close."""
    depth, args, current, i = 0, [], [], start
    while i < len(text):
        c = text[i]
        if c in '"\'':
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            current.append(text[i:j + 1])
            i = j + 1
            continue
        if c in '([{':
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                args.append(''.join(current).strip())
                return args, i + 1
        elif c == ',' and depth == 1:
            args.append(''.join(current).strip())
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    return None


def is_literal(argument, constants):
    rest = argument.strip()
    if not rest:
        return False
    if rest in constants:
        return True
    # condition ? "one" : "other"
    choice = re.match(r'^[^?"]+\?(.+):(.+)$', rest)
    if choice and is_literal(choice.group(1), constants) and is_literal(choice.group(2), constants):
        return True
    while rest:
        match = LITERAL.match(rest)
        if not match:
            return False
        rest = rest[match.end():].strip()
    return True


def literal_constants(text):
    """Names of arrays initialised with a string literal in this file."""
    return set(re.findall(r'\b(?:const\s+)?(?:wchar_t|char|WCHAR|CHAR)\s+(?:const\s+)?(\w+)\s*\[\s*\w*\s*\]\s*=\s*'
                          r'(?:L|u8)?"', text))


def macro_lines(text):
    """Numbers of the lines that belong to a #define (continued lines too)."""
    lines, inside = set(), False
    for number, line in enumerate(text.split('\n'), 1):
        if inside or line.lstrip().startswith('#define'):
            lines.add(number)
            inside = line.rstrip().endswith('\\')
    return lines


def check_file(root, relative, forwarders_seen):
    with open(os.path.join(root, relative), encoding='utf-8', errors='replace') as f:
        text = blank_comments(f.read())
    constants = literal_constants(text)
    in_macro = macro_lines(text)
    problems = []
    checked = 0
    names = '|'.join(sorted(FORMAT_FUNCTIONS, key=len, reverse=True))
    for match in re.finditer(r'(?<![\w.>])(?:[\w:]+::)?(' + names + r')\s*\(', text):
        line_start = text.rfind('\n', 0, match.start()) + 1
        line = text.count('\n', 0, match.start()) + 1
        if line in in_macro:
            continue  # a macro's own definition: its uses are checked
        name = match.group(1)
        parsed = call_arguments(text, match.end() - 1)
        if parsed is None:
            continue
        args, _ = parsed
        # A declaration or definition names types, not arguments.
        before = text[line_start:match.start()].strip()
        if re.search(r'\b(?:void|int|BOOL|bool|static|inline|extern|std::wstring|size_t)\s*\*?\s*$', before):
            continue
        index = FORMAT_FUNCTIONS[name]
        if index >= len(args):
            continue
        argument = ' '.join(args[index].split())
        checked += 1
        if is_literal(argument, constants):
            continue
        forwarder = (relative.replace(os.sep, '/'), name, argument)
        if forwarder in FORWARDERS:
            forwarders_seen.add(forwarder)
            continue
        problems.append(f'{relative}:{line}: {name}(...) takes its format from {argument!r}')
    return problems, checked


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
    problems, forwarders_seen, calls = [], set(), 0
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    relative = os.path.relpath(os.path.join(directory, name), root)
                    found, checked = check_file(root, relative, forwarders_seen)
                    problems += found
                    calls += checked
    # A forwarder that is gone must leave the list, so that the list never
    # excuses a call that is not one.
    for stale in sorted(FORWARDERS - forwarders_seen):
        problems.append(f'{stale[0]}: the listed forwarder {stale[1]}({stale[2]!r}) is no longer there')
    for problem in problems:
        print('FAIL: ' + problem)
    if problems:
        print(f'{len(problems)} calls take a format that is not a literal of the program')
        return 1
    print(f'every format of {calls} calls is a literal of the program')
    return 0


if __name__ == '__main__':
    sys.exit(main())
