#!/usr/bin/env python3
"""Archive records of a polyad and of a transition, written from the record
tables alone (no class tags: the records as the objects write them).

Writes to fixtures/:
  polyad_record.bin         every field set
  transition_record.bin     every field set
  transition_record_old.bin the same transition with other values in the two
                            items that are written but ignored on loading (an
                            int32 and the repeated observed-lines path) and in
                            the last time stamp, stored in the bare int32 form
Strings: one length byte below 255, else 0xFF and an int16; time stamps:
int32 0x8000000A then int64 seconds.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")


def string(text):
    data = text.encode("latin-1")
    if len(data) < 255:
        return struct.pack("<B", len(data)) + data
    return struct.pack("<BH", 0xFF, len(data)) + data


def time(seconds):
    return struct.pack("<Iq", 0x8000000A, seconds)


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


LONG_NAME = "observed/" + "x" * 300 + ".elv"  # a string in the 0xFF form


def polyad():
    out = i32(10, -20, 230, -75)  # rectangle
    out += struct.pack("<h", 2)
    out += i32(1, 20, 5, 1)  # number, J max, order, add to upper
    for s in ["Dyad", "P1.fun", "P1.par", "P1.mte", "P1.egn", "P1.elv"]:
        out += string(s)
    out += i32(1) + string(LONG_NAME) + i32(3)  # use observed, observed levels, status
    for t in [1700000000, 1700000100, 1700000200, 0]:
        out += time(t)
    return out


def transition(ignored_int, ignored_path, last_time):
    out = i32(-5, 7, 40, -31)
    out += struct.pack("<h", 1)
    out += i32(1, 0, 4)  # upper, lower, dipole order
    for s in ["Dyad-GS", "T10.par", "T10.mte", "T10.tir", "T10.prd"]:
        out += string(s)
    out += i32(1) + string("lines.exp")
    out += ignored_int + ignored_path
    out += i32(1, 1, 2)  # divide A1+A2, units, status
    for t in [1700000000, 1700000300, 0, 1700000400, 1690000000]:
        out += time(t)
    out += last_time
    return out


if __name__ == "__main__":
    with open(os.path.join(FIXTURES, "polyad_record.bin"), "wb") as f:
        f.write(polyad())
    with open(os.path.join(FIXTURES, "transition_record.bin"), "wb") as f:
        f.write(transition(i32(1), string("lines.exp"), time(0)))
    with open(os.path.join(FIXTURES, "transition_record_old.bin"), "wb") as f:
        f.write(transition(i32(0), string("C:\\old\\lines.exp"), i32(1234)))
