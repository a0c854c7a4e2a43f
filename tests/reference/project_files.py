#!/usr/bin/env python3
"""Project files written from the record tables alone, independently of the
program's writer.

  project_files.py OUTDIR          write the fixtures
  project_files.py --verify DIR    regenerate them and compare with DIR

Fixtures:
  project_current.plk     compound file; "Contents" holds the current form
                          ("PELK5.5.05.30.2010"): a C3v pattern (the group
                          table is the bytes of tables/GroupC3v.tbl), three
                          polyads, two transitions, the document's operator
                          set and one transition's set
  project_2003.plk        bare archive of the "PELK43A.04.25.2003" form:
                          body, three strings, ten stored values
  project_other.plk       bare archive with an unknown version string; bytes
                          after the body that must not be read
  project_nomarker.plk    compound file of the oldest form: view size, font,
                          no pattern, one options block, two polyads, one
                          transition, no operator sets

Encodings: integers little-endian; strings with a length byte below 255, else
0xFF and an int16; time stamps int32 0x8000000A then int64; object lists an
int16 count, then per object a class tag (new class: 0xFFFF, schema 2, name
length, name; known class: 0x8000 + its number; classes and objects share one
numbering from 1) and the record.
"""
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from cfb_write import Node, ROOT, STREAM, build  # noqa: E402

TABLES = HERE.parent.parent / "tables"


def i16(*v):
    return struct.pack("<%dh" % len(v), *v)


def u16(*v):
    return struct.pack("<%dH" % len(v), *v)


def i32(*v):
    return struct.pack("<%di" % len(v), *v)


def f64(*v):
    return struct.pack("<%dd" % len(v), *v)


def string(text):
    data = text.encode("latin-1")
    if len(data) < 255:
        return struct.pack("<B", len(data)) + data
    return struct.pack("<BH", 0xFF, len(data)) + data


def time(seconds):
    return struct.pack("<Iq", 0x8000000A, seconds)


class Objects:
    """Class tags with the archive's shared numbering."""

    def __init__(self):
        self.next = 1
        self.classes = {}

    def tag(self, name):
        if name in self.classes:
            out = u16(0x8000 + self.classes[name])
        else:
            out = u16(0xFFFF, 2, len(name)) + name.encode("ascii")
            self.classes[name] = self.next
            self.next += 1
        self.next += 1  # the object's own number
        return out

    def write_list(self, name, records):
        return u16(len(records)) + b"".join(self.tag(name) + r for r in records)


def logfont(height, weight, face):
    return i32(height, 0, 0, 0, weight) + bytes([0, 0, 0, 1, 0, 0, 2, 34]) + face.encode("ascii").ljust(32, b"\0")


def polyad(rect, number, jmax, order, add_to_upper, name, stem, use_obs, obs, status, times):
    out = i32(*rect) + i16(2) + i32(number, jmax, order, add_to_upper) + string(name)
    for ext in ["fun", "par", "mte", "egn", "elv"]:
        out += string("%s.%s" % (stem, ext))
    out += i32(use_obs) + string(obs) + i32(status)
    return out + b"".join(time(t) for t in times)


def transition(rect, upper, lower, order, name, stem, exp, status, times):
    out = i32(*rect) + i16(1) + i32(upper, lower, order) + string(name)
    for ext in ["par", "mte", "tir", "prd"]:
        out += string("%s.%s" % (stem, ext))
    out += i32(1) + string(exp) + i32(1) + string(exp)
    out += i32(0, 1, status)
    return out + b"".join(time(t) for t in times) + time(0)


def operator_set(kind, tensors, leaves, trees, nodes_per_tree, modes, seed):
    """A binary operator set with values: header, modes, operators, flags,
    values, 12-byte leaves, nodes."""
    size = 36 + 4 * modes + 16 * tensors + 12 * tensors + 12 * leaves
    if modes >= 2:
        size += 12 * nodes_per_tree * trees
    out = i32(size, kind, 0, tensors, leaves, trees, 1, nodes_per_tree, modes)
    out += i32(*[1 + k % 3 for k in range(modes)])
    for t in range(tensors):
        out += struct.pack("<IiiI", (seed + t) * 0x01020304 & 0xFFFFFFFF, t * nodes_per_tree, -1, 0x101 + t)
    out += i32(*[t % 4 for t in range(tensors)])
    out += f64(*[(seed + t) * 1.25e-3 - 1.0 for t in range(tensors)])
    for k in range(leaves):
        out += i32(seed + k, seed * 2 + k, 1 + k % 3)
    if modes >= 2:
        for k in range(nodes_per_tree * trees):
            out += i32(-1 - k, -2 - k, 1 + k % 3)
    assert len(out) == size
    return out


def options(temperature, partition, min_intensity, units, layout, components):
    return f64(temperature, partition, min_intensity) + i32(units, layout, components)


def position_fit():
    return (string("fits/position.rep") + i32(2, 1, 1, 25) + f64(0.05) + string("A1 E") + f64(0.002, 0.001) +
            i32(7, 1, 0))


def intensity_fit():
    return string("fits/intensity.rep") + i32(1, 1, 30) + f64(12.5) + string("P1") + f64(1e-5) + i32(9, 0, 1)


def pattern_item():
    table = (TABLES / "GroupC3v.tbl").read_bytes()
    irreps = struct.unpack_from("<i", table, 8)[0]
    pattern = f64(0.0, 6200.0, 300.0) + i32(3) + f64(2917.0, 1534.0, 3019.0) + i32(1, 3, 3)
    return i32(1) + table + pattern + i32(*[4, 4, 2][:irreps])


LONG_COMMENT = "Comments: " + "0123456789" * 30  # 310 characters, the 0xFF form


def model(objects, with_sets):
    polyads = [
        polyad((10, -20, 230, -75), 0, 30, 6, 0, "GS", "P0", 0, "", 4,
               [1700000000, 1700000100, 1700000200, 1700000300]),
        polyad((10, -80, 230, -135), 1, 25, 5, 1, "Dyad", "P1", 1, "levels/P1.elv", 3,
               [1700000000, 1700000110, 1700000210, 0]),
        polyad((10, -140, 230, -195), 2, 20, 4, 0, "Pentad", "P2", 0, "", 2, [1700000000, 1700000120, 0, 0]),
    ]
    transitions = [
        transition((-5, 7, 40, -31), 1, 0, 2, "Dyad-GS", "T10", "lines/dyad.exp", 3,
                   [1700000400, 1700000500, 1700000600, 0, 1690000000]),
        transition((-5, 37, 40, -1), 2, 0, 1, "Pentad-GS", "T20", "", 1, [1700000700, 0, 0, 0, 0]),
    ]
    out = objects.write_list("CPolyad", polyads if with_sets else polyads[:2])
    out += objects.write_list("CTransition", transitions if with_sets else transitions[:1])
    if with_sets:
        out += i32(1) + operator_set(1, 2, 2, 2, 2, 3, 5)
        out += i32(1) + operator_set(4, 3, 2, 3, 2, 3, 9) + i32(0)
    else:
        out += i32(0) + i32(0)
    return out


def body(with_pattern=True):
    objects = Objects()
    out = i32(640, 480) + logfont(-13, 400, "Arial")
    out += pattern_item() if with_pattern else i32(0)
    out += options(150.0, 2500.0, 1e-23, 1, 2, 5) * 2
    out += position_fit() + intensity_fit()
    return out + model(objects, True)


def current():
    out = i32(-1, -1) + string("PELK5.5.05.30.2010") + body()
    out += string("note one") + string("") + string(LONG_COMMENT)
    out += i32(4, 1, 6, 7, 2, 0)
    out += f64(*[0.5 * k for k in range(4, 11)])
    return out


def form_2003():
    out = i32(-1, -1) + string("PELK43A.04.25.2003") + body()
    out += string("old note") + string("second") + string("2003 comments")
    return out + f64(*[1.5 * k for k in range(1, 11)])


def form_other():
    out = i32(-1, -1) + string("PELK5.0.01.01.2005") + body(with_pattern=False)
    return out + string("never read") + i32(99)


def form_nomarker():
    objects = Objects()
    out = i32(800, 500) + logfont(-16, 700, "Courier New") + i32(0)
    out += options(77.0, 300.0, 1e-20, 1, 1, 2)
    return out + model(objects, False)


def container(contents):
    root = Node("Root Entry", ROOT, children=[Node("Contents", STREAM, contents)], clsid=bytes(range(16)))
    return build(root, 3, 7)


def fixtures():
    return {
        "project_current.plk": container(current()),
        "project_2003.plk": form_2003(),
        "project_other.plk": form_other(),
        "project_nomarker.plk": container(form_nomarker()),
    }


def main(argv):
    if len(argv) == 3 and argv[1] == "--verify":
        bad = [name for name, data in fixtures().items() if (Path(argv[2]) / name).read_bytes() != data]
        for name in bad:
            print("%s differs from what the writer produces" % name)
        return 1 if bad else 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    target = Path(argv[1])
    target.mkdir(parents=True, exist_ok=True)
    for name, data in fixtures().items():
        (target / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
