#!/usr/bin/env python3
"""Regenerates the data of the cubic K-symbol library and compares it with
the committed files.

  check_gtd_data.py GENERATOR_DIR TABLES_DIR [JMAX]

The integer file must be identical; the records must carry the same keys
and values within 1e-12 (the last bits depend on the linear-algebra
library). With JMAX, only the records of J <= JMAX are regenerated and
compared.
"""
import os
import sys

TOLERANCE = 1e-12


def main(argv):
    generator_dir, tables_dir = argv[1], argv[2]
    sys.path.insert(0, generator_dir)
    import cubic_rotational_functions as crf

    with open(os.path.join(tables_dir, "GTD", "nbg199")) as f:
        committed_lines = [int(x) for x in f.read().split()]
    with open(os.path.join(tables_dir, "GTD", "gjc199.bd"), "rb") as f:
        committed = crf.read_gjc(f.read())
    jmax = int(argv[3]) if len(argv) > 3 else committed_lines[1]

    lines, records = crf.generate(jmax)
    regenerated = crf.read_gjc(crf.gjc_bytes(records))
    failures = []
    if jmax == committed_lines[1]:
        if lines != committed_lines:
            failures.append("nbg199 differs")
    else:
        counts = 3 + 5 * (jmax + 1)
        if lines[3:counts] != committed_lines[3:counts] or lines[-10:] != committed_lines[-10:]:
            failures.append("nbg199 multiplicities or offsets differ")
        committed = committed[(committed["key"] >> 20) <= jmax]
    if len(committed) != len(regenerated) or (committed["key"] != regenerated["key"]).any():
        failures.append("record keys differ")
    else:
        worst = abs(committed["value"] - regenerated["value"]).max()
        if worst > TOLERANCE:
            failures.append("values differ by %g" % worst)
    for f in failures:
        print("FAIL:", f)
    print("compared %d records of J <= %d" % (len(regenerated), jmax))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
