#!/usr/bin/env python3
"""Writes the data files of the cubic K-symbol library:

  OUTPUT_DIRECTORY/nbg199     text, one integer a line:
                              format version, Jmax, record count R,
                              n_A1 n_A2 n_E n_F1 n_F2 for J = 0..Jmax,
                              the ten offsets a(C, s)
  OUTPUT_DIRECTORY/gjc199.bd  R little-endian records (int32 key,
                              float64 value), ascending keys,
                              key = J*2^20 + C*2^17 + n*2^11 + s*2^9 + m

Usage: make_gtd_data.py OUTPUT_DIRECTORY [--jmax J] [--variant SEED ABOVE]

--variant writes a basis with random multiplicity mixing and signs for
every J above ABOVE (for invariance tests; never committed).
The contents and conventions are described in cubic_rotational_functions.py.
The committed files were written with OPENBLAS_NUM_THREADS=1; other thread
counts change the last bits of some values (below 1e-14).
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cubic_rotational_functions as crf  # noqa: E402

DEFAULT_JMAX = 99


def write_atomically(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("--jmax", type=int, default=DEFAULT_JMAX)
    parser.add_argument("--variant", type=int, nargs=2, metavar=("SEED", "ABOVE"))
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args(argv[1:])
    if not 0 <= args.jmax <= 511:
        parser.error("Jmax must lie in 0..511")
    os.makedirs(args.output, exist_ok=True)

    def progress(j):
        if not args.quiet and (j % 10 == 9 or j == args.jmax):
            print("J = %d" % j, flush=True)

    seed, above = args.variant if args.variant else (None, -1)
    lines, records = crf.generate(args.jmax, seed, above, progress)
    write_atomically(os.path.join(args.output, "nbg199"), crf.nbg_text(lines).encode("ascii"))
    write_atomically(os.path.join(args.output, "gjc199.bd"), crf.gjc_bytes(records))
    if not args.quiet:
        print("%d lines, %d records" % (len(lines), len(records)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
