#!/usr/bin/env python3
"""Variant conventions for the invariance tests of the matrix elements
(tests/calc/invariance_conventions_test.cpp): the phase files with seeded
random signs, and the data of the cubic K-symbol library with seeded random
mixing and signs of every multiplicity space above J = 4, for J <= 8.

Writes fixtures/invariance/{c3v_e,qrv_e,qrv_f2}.pha and
fixtures/invariance/tables/GTD/{nbg199,gjc199.bd} with the table
generators of tools/tablegen.

Run with the system Python (numpy): /usr/bin/python3 invariance_data.py
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
TOOLS = os.path.join(ROOT, "tools", "tablegen")
OUT = os.path.join(HERE, "fixtures", "invariance")

PHASE_SEED = 7
BASIS_SEED, BASIS_ABOVE, BASIS_JMAX = 11, 4, 8


def main():
    os.makedirs(os.path.join(OUT, "tables", "GTD"), exist_ok=True)
    subprocess.check_call([sys.executable, os.path.join(TOOLS, "make_phase_files.py"), os.path.join(ROOT, "tables"),
                           OUT, "--random-signs", str(PHASE_SEED)])
    subprocess.check_call([sys.executable, os.path.join(TOOLS, "make_gtd_data.py"), os.path.join(OUT, "tables", "GTD"),
                           "--jmax", str(BASIS_JMAX), "--variant", str(BASIS_SEED), str(BASIS_ABOVE), "--quiet"])


if __name__ == "__main__":
    main()
