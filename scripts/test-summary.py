#!/usr/bin/env python3
"""Prints the end of scripts/test.sh: one line per build, every skipped test with its reason, and
a last line "N passed, N failed, N skipped".

    test-summary.py BUILD=RESULTS ...

RESULTS is ctest's JUnit file (--output-junit), a file of "PASS: NAME" / "FAIL: NAME" lines (the
fuzzers), or "build-failed" when the build did not get as far as its tests.

Passed and failed count tests as ctest runs them (a GoogleTest program is one test). Skipped counts
what did not run: each test ctest skipped, and each case a GoogleTest program skipped inside it
("[  SKIPPED ]"), though ctest counts the program as passed. A program that passed no case, having
skipped every one, counts only by its skipped cases, not as passed.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# The real ID database is read where it lies beside the project; when it is absent, every test that
# reads it skips, for this one reason, said once.
REAL_DATABASE = re.compile(r"version-1-5-97-0\.bin|shared/data")


def skip_reason(output):
    """The reason a skipped test printed: its "SKIPPED: ..." line, else its last line."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for line in lines:
        if line.startswith("SKIPPED: "):
            return line[len("SKIPPED: "):]
    return lines[-1] if lines else "no reason given"


def skipped_cases(output):
    """GoogleTest cases a program skipped, with the message printed after "Skipped"."""
    cases = []
    message = []
    in_message = False
    for line in output.splitlines():
        if re.search(r": Skipped$", line):
            in_message, message = True, []
        elif line.startswith("[  SKIPPED ] ") and " ms)" in line:
            name = line[len("[  SKIPPED ] "):].split(" (")[0]
            cases.append((name, " ".join(message) or "no reason given"))
            in_message = False
        elif in_message:
            message.append(line.strip())
    return cases


def passed_a_case(output):
    """Whether a GoogleTest program's output shows a case that passed ("[       OK ]")."""
    return re.search(r"^\[       OK \] ", output, re.MULTILINE) is not None


def read_junit(path):
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    skips = []  # (test name, reason)
    failures = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        output = case.findtext("system-out") or ""
        status = case.get("status")
        if status == "notrun" or case.find("skipped") is not None:
            counts["skipped"] += 1
            skips.append((name, skip_reason(output)))
            continue
        inner = skipped_cases(output)
        counts["skipped"] += len(inner)
        skips += [(f"{name}: {inner_name}", reason) for inner_name, reason in inner]
        if status == "fail" or case.find("failure") is not None:
            counts["failed"] += 1
            failures.append(name)
        elif not inner or passed_a_case(output):
            counts["passed"] += 1
    return counts, skips, failures


def read_plain(path):
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    failures = []
    with open(path, encoding="utf-8") as results:
        for line in results:
            if line.startswith("PASS: "):
                counts["passed"] += 1
            elif line.startswith("FAIL: "):
                counts["failed"] += 1
                failures.append(line[len("FAIL: "):].strip())
    return counts, [], failures


def main(arguments):
    total = {"passed": 0, "failed": 0, "skipped": 0}
    database_skips = []
    other_skips = []
    print("=== summary ===")
    for argument in arguments:
        build, results = argument.split("=", 1)
        if results == "build-failed":
            print(f"{build:<12} the build failed; its tests did not run")
            total["failed"] += 1
            continue
        try:
            counts, skips, failures = (read_junit if results.endswith(".xml") else read_plain)(results)
        except (OSError, ElementTree.ParseError) as error:
            print(f"{build:<12} no test results ({error})")
            total["failed"] += 1
            continue
        line = f"{build:<12} {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped"
        if failures:
            line += " (failed: " + ", ".join(failures) + ")"
        print(line)
        for key in total:
            total[key] += counts[key]
        for name, reason in skips:
            (database_skips if REAL_DATABASE.search(reason) else other_skips).append((build, name, reason))

    if database_skips:
        names = ", ".join(f"{build} {name}" for build, name, _ in database_skips)
        print("The real ID database (../shared/data/version-1-5-97-0.bin) is not beside the project, "
              f"so the tests that read it were skipped: {names}")
    for build, name, reason in other_skips:
        print(f"skipped: {build} {name}: {reason}")
    print(f"{total['passed']} passed, {total['failed']} failed, {total['skipped']} skipped")
    return 1 if total["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
