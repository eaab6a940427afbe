#!/usr/bin/env python3
"""The end of scripts/test.sh as scripts/test-summary.py prints it, from fixture results: what each
build's line and the last line count, above all the GoogleTest cases skipped inside a test program
that ctest counts as passed."""

import pathlib
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SUMMARY = HERE.parents[1] / "scripts" / "test-summary.py"
FIXTURES = HERE / "fixtures"


def summary(*arguments):
    run = subprocess.run([sys.executable, str(SUMMARY), *arguments], capture_output=True, text=True,
                         check=False)
    return run.stdout, run.returncode


class TestSummary(unittest.TestCase):
    maxDiff = None

    def test_skipped_counts_every_skipped_test_and_case_it_lists(self):
        # windows.xml: a plain test that passed; a program that passed 2 cases and skipped 1; one
        # that skipped both of its cases (so it is not counted as passed); a test ctest skipped; a
        # program that failed one case and skipped another.
        output, code = summary(f"windows={FIXTURES / 'windows.xml'}", "native=build-failed",
                               f"fuzz={FIXTURES / 'fuzz.txt'}")
        self.assertEqual(output, "\n".join([
            "=== summary ===",
            "windows      2 passed, 1 failed, 5 skipped (failed: face_tests)",
            "native       the build failed; its tests did not run",
            "fuzz         2 passed, 0 failed, 0 skipped",
            "The real ID database (../shared/data/version-1-5-97-0.bin) is not beside the project, so "
            "the tests that read it were skipped: windows database_tests: Database.Reads, "
            "windows database_tests: Database.Checks",
            "skipped: windows ini_tests: Ini.ReadOnly: this process may write read-only files",
            "skipped: windows plot.trace: python3-matplotlib is not installed (scripts/deps.sh installs it)",
            "skipped: windows face_tests: Face.Hooks: the processor has no AVX",
            "4 passed, 2 failed, 5 skipped",
            "",
        ]))
        self.assertEqual(code, 1)

    def test_a_run_without_failures_or_skips(self):
        output, code = summary(f"native={FIXTURES / 'passed.xml'}", f"fuzz={FIXTURES / 'fuzz.txt'}")
        self.assertEqual(output, "\n".join([
            "=== summary ===",
            "native       1 passed, 0 failed, 0 skipped",
            "fuzz         2 passed, 0 failed, 0 skipped",
            "3 passed, 0 failed, 0 skipped",
            "",
        ]))
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
