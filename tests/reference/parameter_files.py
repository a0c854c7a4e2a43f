#!/usr/bin/env python3
"""Writes parameter-file fixtures of every operator-set type, independently of
the C++ code: the text layout of the files, the operator fields a reader must
find in them (with the derived power, parity and diagonal flag) and the binary
record of each set.

Output, in fixtures/parameter_files/: <name>.par (the file text), <name>.fields
(one line per operator) and <name>.bin (the binary operator set).

Run: python3 tests/reference/parameter_files.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures", "parameter_files")

# Irreps of the groups used: (name as the table holds it, dimension, parity).
GROUPS = {
    "Td": [("A1", 1, 0), ("A2", 1, 1), ("E ", 2, 0), ("F1", 3, 1), ("F2", 3, 0)],
    "C3v": [("A1", 1, 0), ("A2", 1, 1), ("E ", 2, 0)],
    "D3h": [("A1'", 1, 0), ("A2'", 1, 1), ("E' ", 2, 0), ('A1"', 1, 0), ('A2"', 1, 1), ('E" ', 2, 0)],
}

KEYWORD = {1: "HAMILTONIAN", 2: "GENERATION", 3: "FUNCTION", 4: "TRANSITION_IR", 5: "TRANSITION_RAMAN",
           6: "POTENTIAL_VOZ", 7: "HYPERFINE"}


def qchar(v):
    if v < 10:
        return chr(ord("0") + v)
    if v < 36:
        return chr(ord("A") + v - 10)
    if v < 62:
        return chr(ord("a") + v - 36)
    return chr(ord("z") + 1 + v - 62)


class Word:
    """A vibrational word: mode irrep, quanta, l, own irrep (1-based)."""

    def __init__(self, group, mode, quanta, sym, l=0):
        self.group, self.mode, self.quanta, self.sym, self.l = group, mode, tuple(quanta), sym, l
        self.dim = GROUPS[group][mode - 1][1]
        assert len(self.quanta) == self.dim

    def name(self, index):
        return GROUPS[self.group][index - 1][0]

    def power(self):
        return sum(self.quanta)

    def plain(self):
        text = "".join(qchar(q) for q in self.quanta)
        if self.dim == 3:
            text += str(self.l)
        return text + self.name(self.sym)

    def parenthesised(self):
        text = "".join(qchar(q) for q in self.quanta)
        if self.dim == 3:
            text += str(self.l)
        return "(" + text + ")" + self.name(self.sym)

    def key(self):
        q = list(self.quanta) + [0] * (3 - self.dim)
        return (1, self.mode, q[0], q[1], q[2], self.sym, self.l if self.dim == 3 else 0)

    def packed(self):
        q = list(self.quanta) + [0] * (3 - self.dim)
        return 1 | self.mode << 2 | self.sym << 6 | q[0] << 10 | q[1] << 16 | q[2] << 22 | self.l << 28

    def parity(self):
        return GROUPS[self.group][self.sym - 1][2]


class Leaf:
    """A 12-byte leaf, a 4-byte word leaf (second None) or a phase entry."""

    def __init__(self, first, second=None, sym=0, phase=None):
        self.first, self.second, self.sym, self.phase = first, second, sym, phase

    def text(self):
        if self.phase is not None:
            return self.first.parenthesised() + " " + ("-" if self.phase else "+")
        if self.second is None:
            return self.first.parenthesised()
        return "(" + self.first.plain() + " " + self.second.plain() + ")" + self.first.name(self.sym)

    def key(self):
        if self.second is None:
            return (self.first.key(),)
        return (self.first.key(), self.second.key(), self.sym)

    def packed(self, size):
        if size == 4:
            return struct.pack("<I", self.first.packed())
        if size == 8:
            return struct.pack("<Ii", self.first.packed(), self.phase)
        return struct.pack("<IIi", self.first.packed(), self.second.packed(), self.sym)


class Node:
    def __init__(self, left, right, sym):
        self.left, self.right, self.sym = left, right, sym


def tree_text(tree, group):
    if isinstance(tree, Leaf):
        return tree.text()
    return "(" + tree_text(tree.left, group) + tree_text(tree.right, group) + ")" + GROUPS[group][tree.sym - 1][0]


def tree_leaves(tree):
    if isinstance(tree, Leaf):
        return [tree]
    return tree_leaves(tree.left) + tree_leaves(tree.right)


class Operator:
    def __init__(self, order, J, K, N, GR, tree, G, flag=0, value=0.0, vminus=0, extra=0, spin=None):
        self.order, self.J, self.K, self.N, self.GR = order, J, K, N, GR
        self.tree, self.G, self.flag, self.value, self.vminus, self.extra = tree, G, flag, value, vminus, extra
        # HYPERFINE: (spin J, k, spin N, spin GR, rotational degree)
        self.spin = spin


class ParameterSet:
    def __init__(self, name, type_, group, modes, width, trees, operators, phase=0, label="P0_O2", values_flag=1):
        self.name, self.type, self.group, self.modes, self.width = name, type_, group, modes, width
        self.trees, self.operators, self.phase, self.label = trees, operators, phase, label
        self.values_flag = values_flag
        self.m = len(modes)
        self.nodes_per_tree = max(self.m - 1, 1)
        self.word_leaves = type_ in (3, 6)
        self.leaf_size = (8 if phase else 4) if self.word_leaves else 12

    def names(self, index):
        return GROUPS[self.group][index - 1][0]

    def keyword(self):
        return "FUNCTION_PHASE" if self.phase else KEYWORD[self.type]

    # The leaf table in order of first appearance in the tree lines.
    def leaf_table(self):
        table = []
        for tree in self.trees:
            for leaf in tree_leaves(tree):
                if self.phase:
                    if not any(x.first.key() == leaf.first.key() for x in table):
                        table.append(leaf)
                elif not any(x.key() == leaf.key() for x in table):
                    table.append(leaf)
        if self.phase:
            table.sort(key=lambda x: x.first.key())
        return table

    def leaf_chars(self, op):
        leaves = tree_leaves(self.trees[op.tree - 1])
        if self.word_leaves:
            return "".join(qchar(x.first.power()) for x in leaves)
        return "".join(qchar(x.first.power()) for x in leaves) + " " + "".join(qchar(x.second.power()) for x in leaves)

    def derived(self, op):
        if self.type == 6:
            return 0, 0, 0
        leaves = tree_leaves(self.trees[op.tree - 1])
        power = parity = 0
        diag = 1
        for x in leaves:
            if self.word_leaves:
                power += x.first.power()
                parity += x.first.parity()
            else:
                power += x.first.power() + x.second.power()
                parity += x.first.parity() + x.second.parity() + GROUPS[self.group][x.sym - 1][2]
                if x.first.key() != x.second.key():
                    diag = 0
        return power % 16, parity & 1, diag

    def width_format(self, fmt):
        return fmt.replace("6", str(self.width), 1)

    def operator_line(self, i, op):
        w = self.width_format
        line = w("%6d ") % (i + 1) + "%2d " % op.order
        if self.type in (3, 6):
            line += "R%2d(%2d%s)" % (op.J, op.N, self.names(op.GR))
            line += w(" V(%6d) ") % op.tree
            line += self.names(op.G) + " " + self.leaf_chars(op)
            if self.type == 6:
                line += " %1d %18.10E" % (op.flag, op.value)
            return line + "\n"
        if self.type == 7:
            sj, k, sn, sgr, degree = op.spin
            gr = self.names(op.GR)
            line = "%4d " % (i + 1) + "%1d " % op.order
            line += "[R %2d(0,%2d)*D(%1d,%1d)](%1d,%1d %2d %s)*[V* S %1d(%1d, %2d %s)](%1d,%s)" % (
                degree, op.J, k, k, k, op.K, op.N, gr, sj, k, sn, self.names(sgr), k, gr)
            line += (" V-(%4d) " if op.vminus else " V+(%4d) ") % op.tree
            line += self.names(op.G) + " " + self.leaf_chars(op) + " %1d %18.10E" % (op.flag, op.value)
            return line + "\n"
        if self.type in (4, 5):
            line += "%2d " % op.extra
        line += "R%2d(%2d,%2d%s)" % (op.J, op.K, op.N, self.names(op.GR))
        line += w(" V-(%6d) " if op.vminus else " V+(%6d) ") % op.tree
        line += self.names(op.G) + " " + self.leaf_chars(op) + " %1d %18.10E" % (op.flag, op.value)
        return line + "\n"

    def text(self):
        lines = [">" + self.keyword() + "\n", ">" + self.group + "\n",
                 ">0.000000_6200.000000_300.000000_2917.000|1534.000\n",
                 ">" + "|".join(str(g) for g in self.modes) + "\n", ">" + self.label + "\n"]
        leaves = self.leaf_table()
        n_trees = 1 + (len(self.trees) if self.m >= 2 else 0)
        operators = [] if self.phase else self.operators
        lines.append(">%d %d %d %d\n" % (len(operators), n_trees, self.nodes_per_tree, len(leaves)))
        for i, op in enumerate(operators):
            lines.append(self.operator_line(i, op))
        w = self.width_format
        if self.m >= 2:
            for t, tree in enumerate(self.trees):
                lines.append(w("%6d V") % (t + 1) + tree_text(tree, self.group) + "\n")
        else:
            for i, leaf in enumerate(leaves):
                lines.append(w("%6d V") % (i + 1) + leaf.text() + "\n")
        return "".join(lines)

    def fields(self):
        out = ["width %d operators %d\n" % (self.width, 0 if self.phase else len(self.operators))]
        for op in ([] if self.phase else self.operators):
            power, parity, diag = self.derived(op)
            tree = op.tree * self.nodes_per_tree if self.m >= 2 else op.tree
            values = (op.flag, "%18.10E" % op.value) if self.type != 3 else (0, "0")
            row = [op.J, op.K if self.type not in (3, 6) else op.J, op.N, op.GR, op.G, op.order, op.vminus, tree,
                   op.extra, values[0], values[1].strip(), power, parity, diag]
            if self.type == 7:
                sj, k, sn, sgr, degree = op.spin
                row += [sj, k, sn, sgr, degree]
            out.append(" ".join(str(x) for x in row) + "\n")
        return "".join(out)

    # The binary record: every node run laid out in pre-order, children
    # referenced from the run's first node, leaves by one's complement.
    def binary(self):
        leaves = self.leaf_table()
        index = {id(x): i for i, x in enumerate(leaves)}

        def leaf_index(leaf):
            for i, x in enumerate(leaves):
                if (x.first.key() == leaf.first.key()) if self.phase else (x.key() == leaf.key()):
                    return i
            raise AssertionError

        def lay_out(tree):
            run = []

            def place(node):
                at = len(run)
                run.append(None)
                refs = []
                for child in (node.left, node.right):
                    refs.append(~leaf_index(child) if isinstance(child, Leaf) else place(child))
                run[at] = struct.pack("<iibBBB", refs[0], refs[1], node.sym, 0, 0, 0)
                return at

            place(tree)
            assert len(run) == self.nodes_per_tree
            return b"".join(run)

        del index
        operators = [] if self.phase else self.operators
        n = len(operators)
        n_trees = 1 + (len(self.trees) if self.m >= 2 else 0)
        flag = self.values_flag
        body = b"".join(struct.pack("<i", g) for g in self.modes)
        for op in operators:
            power, parity, diag = self.derived(op)
            tree = op.tree * self.nodes_per_tree if self.m >= 2 else op.tree
            w0 = (op.J & 0x3FF) | (op.K & 0x3FF) << 10 | op.GR << 20 | op.N << 24
            if self.type in (3, 6):
                w0 = (op.J & 0x3FF) | (op.J & 0x3FF) << 10 | op.GR << 20 | op.N << 24
            w3 = op.G | op.order << 4 | op.vminus << 9 | diag << 10 | parity << 11 | power << 12 | op.extra << 16
            body += struct.pack("<IiiI", w0, tree, 0, w3)
            if self.type == 7:
                sj, k, sn, sgr, degree = op.spin
                body += struct.pack("<Iii", (sj & 0x3FF) | (k & 0x3FF) << 10 | sgr << 20 | sn << 24, degree, 0)
        if flag:
            body += b"".join(struct.pack("<i", op.flag if self.type != 3 else 0) for op in operators)
            body += b"".join(struct.pack("<d", float("%18.10E" % op.value) if self.type != 3 else 0.0)
                             for op in operators)
        body += b"".join(x.packed(self.leaf_size) for x in leaves)
        if self.m >= 2:
            body += bytes(12 * self.nodes_per_tree)
            body += b"".join(lay_out(t) for t in self.trees)
        header = [0, self.type, self.phase, n, len(leaves), n_trees, flag, self.nodes_per_tree, self.m]
        header[0] = 36 + len(body)
        return struct.pack("<9i", *header) + body


def td_hamiltonian():
    A1, E, F2 = 1, 3, 5
    W = lambda mode, q, sym, l=0: Word("Td", mode, q, sym, l)
    a0, a1 = W(A1, (0,), A1), W(A1, (1,), A1)
    e0, e1, e2 = W(E, (0, 0), A1), W(E, (1, 0), E), W(E, (1, 1), A1)
    f0, f1, f2 = W(F2, (0, 0, 0), A1), W(F2, (1, 0, 0), F2), W(F2, (1, 1, 0), F2, 1)
    t1 = Node(Node(Leaf(a0, a0, A1), Leaf(e0, e0, A1), A1), Leaf(f0, f0, A1), A1)
    t2 = Node(Node(Leaf(a1, a0, A1), Leaf(e0, e0, A1), A1), Leaf(f0, f0, A1), A1)
    t3 = Node(Node(Leaf(a0, a0, A1), Leaf(e1, e1, A1), A1), Leaf(f1, f0, F2), F2)
    t4 = Node(Node(Leaf(a0, a0, A1), Leaf(e1, e1, A1), A1), Leaf(f0, f1, F2), F2)
    t5 = Node(Node(Leaf(a1, a1, A1), Leaf(e2, e0, A1), A1), Leaf(f2, f1, 4), 4)
    ops = [
        Operator(0, 0, 0, 0, A1, 1, A1, 1, 1234.5678901),
        Operator(2, 2, 0, 0, A1, 1, A1, 1, -5.3e-3),
        Operator(2, 2, 2, 0, E, 1, E, 0, 0.0),
        Operator(1, 1, 1, 0, 4, 2, 4, 2, 1e-7, vminus=1),
        Operator(2, 1, 1, 0, 4, 3, F2, 3, -2.5e-11),
        Operator(2, 100, 0, 12, A1, 4, F2, 1, 6.02214076e23),
        Operator(3, 2, 2, 1, F2, 5, 4, 1, -9.87654321e-300, vminus=1),
    ]
    return ParameterSet("hamiltonian_td", 1, "Td", [A1, E, F2], 6, [t1, t2, t3, t4, t5], ops)


def td_generation():
    F2, A1, E = 5, 1, 3
    W = lambda q, sym, l=0: Word("Td", F2, q, sym, l)
    z, one, two, big = W((0, 0, 0), A1), W((1, 0, 0), F2), W((1, 1, 0), E, 2), W((10, 0, 0), F2)
    leaves = [Leaf(one, z, F2), Leaf(z, one, F2), Leaf(two, one, F2), Leaf(big, z, F2), Leaf(z, z, A1)]
    ops = [
        Operator(1, 1, 1, 0, 4, 1, 4, 1, 3.5),
        Operator(1, 1, 1, 0, 4, 2, 4, 1, -3.5, vminus=1),
        Operator(3, 2, 2, 0, E, 3, F2, 0, 0.0),
        Operator(10, 0, 0, 0, A1, 4, F2, 1, 1.0e-3),
        Operator(2, 2, 0, 0, A1, 5, A1, 1, 7.25),
    ]
    return ParameterSet("generation_td", 2, "Td", [F2], 4, leaves, ops, label="P1")


def td_function():
    E, F2, A1 = 3, 5, 1
    e = [Word("Td", E, q, s) for q, s in (((0, 0), A1), ((1, 0), E), ((2, 0), A1))]
    f = [Word("Td", F2, q, s) for q, s in (((0, 0, 0), A1), ((1, 0, 0), F2))]
    trees = [Node(Leaf(e[0]), Leaf(f[0]), A1), Node(Leaf(e[1]), Leaf(f[0]), E), Node(Leaf(e[0]), Leaf(f[1]), F2),
             Node(Leaf(e[1]), Leaf(f[1]), 4), Node(Leaf(e[2]), Leaf(f[1]), F2)]
    ops = [
        Operator(0, 0, 0, 0, A1, 1, A1),
        Operator(0, 1, 1, 0, 4, 2, F2),
        Operator(1, 2, 2, 1, E, 3, F2),
        Operator(1, 12, 12, 2, F2, 4, 4),
        Operator(2, 3, 3, 0, A1, 5, F2),
    ]
    return ParameterSet("function_td", 3, "Td", [E, F2], 9, trees, ops, values_flag=0)


def td_phase():
    E, A1 = 3, 1
    words = [((2, 0), E, 0), ((0, 0), A1, 0), ((1, 0), E, 1), ((0, 1), E, 0), ((2, 0), A1, 1), ((1, 1), A1, 1)]
    leaves = [Leaf(Word("Td", E, q, s), phase=p) for q, s, p in words]
    leaves.sort(key=lambda x: x.first.key())
    return ParameterSet("phase_td", 3, "Td", [E], 6, leaves, [], phase=1, label="qrv_e")


def c3v_transition_ir():
    A1, A2, E = 1, 2, 3
    a = [Word("C3v", A1, (q,), A1) for q in range(3)]
    e = [Word("C3v", E, q, s) for q, s in (((0, 0), A1), ((1, 0), E), ((0, 1), E))]
    trees = [Node(Leaf(a[1], a[0], A1), Leaf(e[0], e[0], A1), A1), Node(Leaf(a[0], a[0], A1), Leaf(e[1], e[0], E), E),
             Node(Leaf(a[2], a[0], A1), Leaf(e[0], e[2], E), E)]
    ops = [
        Operator(0, 0, 0, 0, A1, 1, A1, 1, 0.123, extra=1),
        Operator(0, 1, 1, 0, A2, 2, E, 1, -4.5e-2, extra=1),
        Operator(1, 1, 1, 1, E, 2, E, 0, 0.0, vminus=1, extra=12),
        Operator(2, 2, 2, 3, E, 3, A1, 1, 2.0, extra=0),
    ]
    return ParameterSet("transition_ir_c3v", 4, "C3v", [A1, E], 5, trees, ops, label="P0P1")


def d3h_transition_raman():
    A1, E1 = 1, 3
    w = [Word("D3h", E1, q, s) for q, s in (((0, 0), A1), ((1, 0), E1), ((0, 2), A1), ((1, 1), 6))]
    leaves = [Leaf(w[1], w[0], E1), Leaf(w[2], w[1], E1), Leaf(w[3], w[3], A1)]
    ops = [
        Operator(0, 0, 0, 0, A1, 1, E1, 1, 11.0, extra=2),
        Operator(1, 2, 2, 0, E1, 2, 6, 1, -0.5, vminus=1, extra=2),
        Operator(2, 2, 0, 0, A1, 3, A1, 2, 1.5e-5, extra=3),
    ]
    return ParameterSet("transition_raman_d3h", 5, "D3h", [E1], 7, leaves, ops)


def td_potential():
    A1, F2 = 1, 5
    a = [Word("Td", A1, (q,), A1) for q in range(4)]
    f = [Word("Td", F2, q, s, l) for q, s, l in (((0, 0, 0), A1, 0), ((2, 0, 0), A1, 0), ((1, 1, 0), F2, 1))]
    trees = [Node(Leaf(a[2]), Leaf(f[0]), A1), Node(Leaf(a[0]), Leaf(f[1]), A1), Node(Leaf(a[3]), Leaf(f[2]), F2)]
    ops = [
        Operator(2, 0, 0, 0, A1, 1, A1, 1, 4.5e4),
        Operator(2, 0, 0, 0, A1, 2, A1, 1, -1.25e3),
        Operator(5, 0, 0, 0, A1, 3, F2, 0, 0.0),
    ]
    return ParameterSet("potential_td", 6, "Td", [A1, F2], 8, trees, ops)


def td_hyperfine():
    E, F2, A1 = 3, 5, 1
    e0, e1 = Word("Td", E, (0, 0), A1), Word("Td", E, (1, 0), E)
    f0, f1 = Word("Td", F2, (0, 0, 0), A1), Word("Td", F2, (1, 0, 0), F2)
    trees = [Node(Leaf(e0, e0, A1), Leaf(f0, f0, A1), A1), Node(Leaf(e1, e0, E), Leaf(f1, f0, F2), 4)]
    ops = [
        Operator(0, 0, 1, 0, 4, 1, A1, 1, 2.25e-6, spin=(1, 0, 0, 4, 0)),
        Operator(0, 1, 2, 0, E, 1, A1, 1, -3.75e-7, spin=(2, 1, 0, E, 1)),
        Operator(1, 2, 2, 1, F2, 2, A1, 0, 0.0, vminus=1, spin=(2, 2, 0, A1, 2)),
    ]
    return ParameterSet("hyperfine_td", 7, "Td", [E, F2], 4, trees, ops)


def main():
    os.makedirs(OUT, exist_ok=True)
    for fixture in (td_hamiltonian(), td_generation(), td_function(), td_phase(), c3v_transition_ir(),
                    d3h_transition_raman(), td_potential(), td_hyperfine()):
        base = os.path.join(OUT, fixture.name)
        with open(base + ".par", "w", newline="\n") as f:
            f.write(fixture.text())
        with open(base + ".fields", "w", newline="\n") as f:
            f.write(fixture.fields())
        with open(base + ".bin", "wb") as f:
            f.write(fixture.binary())


if __name__ == "__main__":
    main()
