#!/usr/bin/env python3
"""Writes the compound-file fixtures that the C++ reader is tested on.

This writer is independent of the program's own: it follows the published
Compound File Binary layout tables directly, and it deliberately lays files out
differently (sectors of every chain scattered in a shuffled order, mini sectors
of different streams interleaved, FAT sectors padded so that the DIFAT is
used, version 4 with 4096-byte sectors, a nested storage).

Stream contents come from a 32-bit linear congruential generator that the C++
test reproduces: x = x * 1103515245 + 12345 (mod 2^32), byte = x >> 24.

  cfb_write.py OUTDIR          write the fixtures
  cfb_write.py --verify DIR    regenerate them, compare with the files in DIR
                               byte for byte, and read them back with olefile
"""
import random
import struct
import sys
from pathlib import Path

FREESECT = 0xFFFFFFFF
ENDOFCHAIN = 0xFFFFFFFE
FATSECT = 0xFFFFFFFD
DIFSECT = 0xFFFFFFFC
NOSTREAM = 0xFFFFFFFF
SIGNATURE = bytes.fromhex("D0CF11E0A1B11AE1")
MINI_SECTOR = 64
CUTOFF = 4096
STORAGE, STREAM, ROOT = 1, 2, 5
RED, BLACK = 0, 1


def pattern(length, seed):
    x = seed & 0xFFFFFFFF
    out = bytearray(length)
    for i in range(length):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


class Node:
    def __init__(self, name, kind, data=b"", children=(), clsid=bytes(16)):
        self.name, self.kind, self.data = name, kind, data
        self.children, self.clsid = list(children), clsid
        self.sid = None
        self.left = self.right = self.child = NOSTREAM
        self.color = BLACK
        self.start, self.size = 0, 0


def sort_key(name):
    return (len(name.encode("utf-16-le")) // 2, name.upper())


def link_siblings(nodes):
    """Balanced tree of the siblings; nodes of its deepest level red."""
    ordered = sorted(nodes, key=lambda n: sort_key(n.name))
    depth = {}

    def build(items, level):
        if not items:
            return NOSTREAM
        middle = len(items) // 2
        node = items[middle]
        depth[node.sid] = level
        node.left = build(items[:middle], level + 1)
        node.right = build(items[middle + 1:], level + 1)
        return node.sid

    top = build(ordered, 0)
    deepest = max(depth.values(), default=0)
    for node in ordered:
        node.color = RED if deepest > 0 and depth[node.sid] == deepest else BLACK
    return top


def build(root, version, shuffle_seed, min_fat_sectors=0):
    sector = 512 if version == 3 else 4096
    ids_per_sector = sector // 4
    entries_per_sector = sector // 128

    # Directory order: pre-order walk.
    entries = []

    def number(node):
        node.sid = len(entries)
        entries.append(node)
        for child in node.children:
            number(child)

    number(root)
    for node in entries:
        if node.children:
            node.child = link_siblings(node.children)

    streams = [n for n in entries if n.kind == STREAM]
    small = [n for n in streams if 0 < len(n.data) < CUTOFF]
    large = [n for n in streams if len(n.data) >= CUTOFF]

    # Mini sectors handed out round-robin, so small streams interleave.
    chunks = {id(n): [n.data[i:i + MINI_SECTOR] for i in range(0, len(n.data), MINI_SECTOR)] for n in small}
    mini_owner = []  # (stream, chunk index) of each mini sector
    position = {id(n): 0 for n in small}
    while any(position[id(n)] < len(chunks[id(n)]) for n in small):
        for n in small:
            k = position[id(n)]
            if k < len(chunks[id(n)]):
                mini_owner.append((n, k))
                position[id(n)] = k + 1
    mini_chain = {id(n): [] for n in small}
    for m, (n, k) in enumerate(mini_owner):
        mini_chain[id(n)].append(m)
    minifat = [FREESECT] * len(mini_owner)
    for n in small:
        chain = mini_chain[id(n)]
        for a, b in zip(chain, chain[1:] + [ENDOFCHAIN]):
            minifat[a] = b
    mini_stream = bytearray(len(mini_owner) * MINI_SECTOR)
    for m, (n, k) in enumerate(mini_owner):
        chunk = chunks[id(n)][k]
        mini_stream[m * MINI_SECTOR:m * MINI_SECTOR + len(chunk)] = chunk

    def count(nbytes):
        return -(-nbytes // sector)

    regions = [("directory", count(len(entries) * 128)),
               ("minifat", count(len(minifat) * 4)),
               ("ministream", count(len(mini_stream)))]
    regions += [(n.sid, count(len(n.data))) for n in large]
    data_sectors = sum(c for _, c in regions)
    fat_n, difat_n = 0, 0
    while True:
        new_fat = max(min_fat_sectors, count((data_sectors + fat_n + difat_n) * 4))
        new_difat = -(-(new_fat - 109) // (ids_per_sector - 1)) if new_fat > 109 else 0
        if (new_fat, new_difat) == (fat_n, difat_n):
            break
        fat_n, difat_n = new_fat, new_difat
    total = data_sectors + fat_n + difat_n

    order = list(range(total))
    random.Random(shuffle_seed).shuffle(order)
    taken = iter(order)
    fat_sectors = [next(taken) for _ in range(fat_n)]
    difat_sectors = [next(taken) for _ in range(difat_n)]
    placed = {key: [next(taken) for _ in range(c)] for key, c in regions}

    fat = [FREESECT] * (fat_n * ids_per_sector)
    for s in fat_sectors:
        fat[s] = FATSECT
    for s in difat_sectors:
        fat[s] = DIFSECT
    for chain in placed.values():
        for a, b in zip(chain, chain[1:] + [ENDOFCHAIN]):
            fat[a] = b

    image = bytearray(sector * (total + 1))

    def put(s, payload):
        offset = sector * (s + 1)
        image[offset:offset + len(payload)] = payload

    def put_chain(chain, payload):
        for i, s in enumerate(chain):
            put(s, payload[i * sector:(i + 1) * sector])

    # Header.
    head = bytearray(512)
    struct.pack_into("<8s16sHHHHH6sIIIIIIIII", head, 0, SIGNATURE, bytes(16), 0x3E, version, 0xFFFE,
                     9 if version == 3 else 12, 6, bytes(6),
                     placed["directory"].__len__() if version == 4 else 0,
                     fat_n, placed["directory"][0], 0, CUTOFF,
                     placed["minifat"][0] if placed["minifat"] else ENDOFCHAIN, len(placed["minifat"]),
                     difat_sectors[0] if difat_sectors else ENDOFCHAIN, difat_n)
    header_list = fat_sectors[:109] + [FREESECT] * (109 - min(109, fat_n))
    struct.pack_into("<109I", head, 76, *header_list)
    image[0:512] = head

    rest = fat_sectors[109:]
    for i, s in enumerate(difat_sectors):
        listed = rest[i * (ids_per_sector - 1):(i + 1) * (ids_per_sector - 1)]
        listed += [FREESECT] * (ids_per_sector - 1 - len(listed))
        following = difat_sectors[i + 1] if i + 1 < difat_n else ENDOFCHAIN
        put(s, struct.pack("<%dI" % ids_per_sector, *listed, following))
    for i, s in enumerate(fat_sectors):
        put(s, struct.pack("<%dI" % ids_per_sector, *fat[i * ids_per_sector:(i + 1) * ids_per_sector]))

    # Directory entries.
    for n in small:
        n.start, n.size = mini_chain[id(n)][0], len(n.data)
    for n in large:
        n.start, n.size = placed[n.sid][0], len(n.data)
    for n in streams:
        if not n.data:
            n.start, n.size = ENDOFCHAIN, 0
    root.start = placed["ministream"][0] if mini_stream else ENDOFCHAIN
    root.size = len(mini_stream)
    directory = bytearray()
    for n in entries:
        name = n.name.encode("utf-16-le")
        directory += struct.pack("<64sHBBIII16sIQQIQ", name, len(name) + 2, n.kind, n.color,
                                 n.left, n.right, n.child, n.clsid, 0, 0, 0, n.start, n.size)
    unused = struct.pack("<64sHBBIII16sIQQIQ", b"", 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM, bytes(16), 0, 0, 0, 0, 0)
    while len(directory) % sector:
        directory += unused
    put_chain(placed["directory"], directory)

    minifat_bytes = struct.pack("<%dI" % len(minifat), *minifat)
    minifat_bytes += b"\xff" * (-len(minifat_bytes) % sector)
    put_chain(placed["minifat"], minifat_bytes)
    put_chain(placed["ministream"], bytes(mini_stream))
    for n in large:
        put_chain(placed[n.sid], n.data)
    return bytes(image)


def fixtures():
    """File name -> (bytes, clsid, {root-level stream name: data})."""
    out = {}

    clsid = bytes(range(0x10, 0x20))
    streams = [Node("Contents", STREAM, pattern(3000, 1)), Node("Données", STREAM, pattern(200, 2)),
               Node("Large", STREAM, pattern(10000, 3)), Node("Empty", STREAM, b""),
               Node("Exact", STREAM, pattern(4096, 4))]
    sub = Node("Sub", STORAGE, children=[Node("Inner", STREAM, pattern(50, 5))])
    root = Node("Root Entry", ROOT, children=streams + [sub], clsid=clsid)
    out["cfb_v3_scattered.cfb"] = (build(root, 3, 11), clsid, {n.name: n.data for n in streams})

    clsid = bytes(range(0xA0, 0xB0))
    streams = [Node("Contents", STREAM, pattern(100, 6)), Node("Big", STREAM, pattern(9000, 7))]
    root = Node("Root Entry", ROOT, children=streams, clsid=clsid)
    out["cfb_v4.cfb"] = (build(root, 4, 12), clsid, {n.name: n.data for n in streams})

    clsid = bytes(range(0x30, 0x40))
    streams = [Node("Contents", STREAM, pattern(5000, 8)), Node("Small", STREAM, pattern(70, 9))]
    root = Node("Root Entry", ROOT, children=streams, clsid=clsid)
    out["cfb_v3_difat.cfb"] = (build(root, 3, 13, min_fat_sectors=110), clsid, {n.name: n.data for n in streams})
    return out


def verify(directory):
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    from olefile_check import check_file
    good = bad = 0
    for name, (image, clsid, streams) in fixtures().items():
        path = Path(directory) / name
        if path.read_bytes() != image:
            problems = ["differs from what the writer produces"]
        else:
            problems = check_file(str(path), clsid, streams)
        for problem in problems:
            print("%s: %s" % (name, problem))
        good += not problems
        bad += bool(problems)
    print("%d fixtures good, %d bad" % (good, bad))
    return 1 if bad else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--verify":
        return verify(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    target = Path(argv[1])
    target.mkdir(parents=True, exist_ok=True)
    for name, (image, _, _) in fixtures().items():
        (target / name).write_bytes(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
