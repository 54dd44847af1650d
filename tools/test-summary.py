#!/usr/bin/env python3
"""Prints the test cases that were skipped, with their reasons, from ctest's
JUnit file. That file holds only the output ctest kept: tools/run-tests.sh
has it keep the whole output of passing tests too, whose skips may come late.

GoogleTest writes "file:line: Skipped", the reason, then "[  SKIPPED ] Name";
script tests write "SKIP: what (reason)" lines."""
import re
import sys
import xml.etree.ElementTree as ET

GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(")
GTEST_REASON_START = re.compile(r": Skipped$")
SCRIPT_SKIP = re.compile(r"^SKIP: (.*)$")


def skips_in(output):
    reason, collecting = [], False
    for line in output.splitlines():
        line = line.rstrip("\r")
        m = SCRIPT_SKIP.match(line)
        if m:
            yield m.group(1)
            continue
        if GTEST_REASON_START.search(line):
            reason, collecting = [], True
            continue
        m = GTEST_SKIPPED.match(line)
        if m:
            text = " ".join(part.strip() for part in reason if part.strip())
            yield f"{m.group(1)}: {text or '(no reason given)'}"
            reason, collecting = [], False
            continue
        if collecting and not line.startswith("["):
            reason.append(line)


def main(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as err:
        print(f"test summary: cannot read {path}: {err}")
        return
    found = []
    for case in root.iter("testcase"):
        out = "".join(node.text or "" for node in case.iter("system-out"))
        found += [f"{case.get('name')}: {s}" for s in skips_in(out)]
    if found:
        print(f"Skipped test cases ({len(found)}):")
        for line in found:
            print(f"  {line}")
    else:
        print("Skipped test cases: none")


if __name__ == "__main__":
    main(sys.argv[1])
