#!/usr/bin/env python3
"""Lists the tests that skipped in a CTest run, each with why.

    scripts/skipped_tests.py JUNIT_FILE

reads the JUnit file that "ctest --output-junit" wrote and prints a line
for each test that reported a skip (a skip return code, or GoogleTest's
skip), followed by the reasons the test gave: its "SKIPPED: ..." lines
(tests/example/test_support.sh) or GoogleTest's skip message. Prints
nothing when no test skipped. Tests that did not run for another cause (a
failed fixture, a disabled test) are not skips: CTest fails the run for the
first and lists the second itself.
"""
import sys
import xml.etree.ElementTree as ElementTree


def reasons(output):
    """The reasons a test's output gives for its skip."""
    found = []
    lines = output.splitlines()
    for at, line in enumerate(lines):
        if line.startswith("SKIPPED: "):
            found.append(line[len("SKIPPED: "):])
        elif line.endswith(": Skipped"):
            # GoogleTest: "<file>:<line>: Skipped", then the message, up to
            # the case's "[  SKIPPED ]" line.
            message = []
            for following in lines[at + 1:]:
                if following.startswith("["):
                    break
                if following.strip():
                    message.append(following.strip())
            found.append(" ".join(message) or line)
    return found


def main(arguments):
    if len(arguments) != 2:
        print("usage: skipped_tests.py JUNIT_FILE", file=sys.stderr)
        return 2
    for case in ElementTree.parse(arguments[1]).getroot().iter("testcase"):
        skipped = case.find("skipped")
        if skipped is None or not skipped.get("message", "").startswith("SKIP_"):
            continue
        output = case.findtext("system-out") or ""
        print(f"  {case.get('name')}")
        for reason in reasons(output) or ["(no reason given; " + skipped.get("message") + ")"]:
            print(f"      {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
