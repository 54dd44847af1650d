#!/usr/bin/env python3
"""Writes lang/english.ini, the English language file of KajuUnin and its
helper, from the texts the programs carry: the string tables of KajuUnin.rc
and of the helper's resources (with the files they include), then the
English texts built into the code for numbers no string table holds.
The file is UTF-16 with a byte-order mark, as the profile functions read it;
line breaks stay written as \\n, which the programs expand. Rerun after
adding or changing a text."""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
RC_FILES = ["shell/program/KajuUnin.rc", "helper/Sources/program/HelperResources.rc"]
# Code that holds English texts for numbers its string table may lack.
CODE_TABLES = ["uninstall/LeftoverTexts.cpp", "cleaners/BrowserTraceItems.cpp", "inventory/ProgramsViewTexts.cpp",
               "inventory/CDlgWinApps.cpp", "uninstall/CPageForcedUnBIn.cpp", "core/CDlgMainOptions.cpp",
               "cleaners/CleanerTexts.cpp", "core/RegEditHandOff.cpp"]
INFO = [("Language", "English"), ("Translator", "ZN Kaju Group"), ("WebLang", "ENG")]

STRING_LINE = re.compile(r'^\s*(\d+)\s*,?\s*"((?:[^"]|"")*)"\s*$')
CODE_ENTRY = re.compile(r'\{\s*(\d+)\s*,\s*L"((?:[^"\\]|\\.)*)"\s*\}')


def rc_text(raw):
    """An rc string literal's text: "" is a quote, octal escapes are
    code page 1252 letters; \\n stays as written."""
    raw = raw.replace('""', '"')
    return re.sub(r"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]).decode("cp1252"), raw)


def code_text(raw):
    """A C++ wide literal's text; \\n stays as written."""
    return re.sub(r'\\(["\\])', r"\1", raw)


def read_rc(path, texts, seen):
    full = os.path.join(ROOT, path)
    if full in seen or not os.path.exists(full):
        return
    seen.add(full)
    in_table = False
    with open(full, "rb") as f:
        data = f.read()
    # A file that says #pragma code_page(65001) is UTF-8; the others are 1252.
    encoding = "utf-8" if b"code_page(65001)" in data else "cp1252"
    for line in data.decode(encoding).splitlines():
        if True:
            include = re.match(r'\s*#include\s+"([^"]+\.rc)"', line)
            if include:
                read_rc(include.group(1), texts, seen)
                continue
            word = line.strip()
            if word == "STRINGTABLE":
                in_table = True
            elif in_table and word == "END":
                in_table = False
            elif in_table:
                entry = STRING_LINE.match(line)
                if entry:
                    texts.setdefault(int(entry.group(1)), rc_text(entry.group(2)))


def read_code(path, texts):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        for number, raw in CODE_ENTRY.findall(f.read()):
            texts.setdefault(int(number), code_text(raw))


def ini_value(text):
    # The profile functions trim spaces and drop one pair of enclosing
    # quotes: such a value goes in quotes.
    if text != text.strip() or (len(text) > 1 and text[0] == text[-1] and text[0] in "\"'"):
        return '"%s"' % text
    return text


def main():
    texts = {}
    seen = set()
    for rc in RC_FILES:
        read_rc(rc, texts, seen)
    for code in CODE_TABLES:
        read_code(code, texts)
    lines = ["[Info]"] + ["%s=%s" % pair for pair in INFO] + ["", "[Texts]"]
    lines += ["%d=%s" % (number, ini_value(texts[number])) for number in sorted(texts)]
    out = os.path.join(ROOT, "lang", "english.ini")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-16-le"))
    print("%s: %d texts" % (out, len(texts)), file=sys.stderr)


if __name__ == "__main__":
    main()
