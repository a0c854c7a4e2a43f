"""Symmetrised powers of one normal mode, and the power-decomposition codes
(PowerCodes) of the point-group tables.

A vibrational word names one symmetrised state built from the quanta
(q1, q2, q3) of a mode: the product functions of every distinct
distribution of those quanta over the mode's components, combined with the
one-mode symmetrisation coefficients of the program (irrep of the state,
component, extra index l). The components are the Cartesian ones for
dimensions 1 and 3 and the circular ones b+, b- for dimension 2
(pointgroups.CIRCULAR).

PowerCodes word d of a mode irrep lists, for the powers of class d, which
(irrep, l) pairs make up the space of product functions of one partition of
the quanta. Each pair is found here by building the state with those
coefficients and keeping it when its components transform exactly by the
matrices of its irrep. Among valid l values the smallest one that gives a
state orthogonal to those already taken is used, irreps ascending; the
components of a word are listed in that order. The same choice must hold for
every partition of the class (checked up to MAX_CHECK_POWER quanta).
"""

import math

import pointgroups

C2 = 1.0 / math.sqrt(2.0)
C3 = 1.0 / math.sqrt(3.0)
C6 = 1.0 / math.sqrt(6.0)
C23 = math.sqrt(2.0 / 3.0)

# Sign rows of doubly degenerate modes, by row 1 or 2 and residue 0..5.
SIGN_ROWS = {1: [1, 1, -1, -1, -1, 1], 2: [-1, 1, 1, 1, -1, -1]}

# E states of triply degenerate modes: Q[L][a - 1][m - 1].
E_STATE = [
    [[C6, C6, -C23, C6, C6, -C23], [-C2, C2, 0, -C2, C2, 0]],
    [[-C2, C2, 0, C2, -C2, 0], [-C6, -C6, C23, C6, C6, -C23]],
    [[C2, -C2, 0, C2, -C2, 0], [C6, C6, -C23, C6, C6, -C23]],
    [[C6, C6, -C23, -C6, -C6, C23], [-C2, C2, 0, C2, -C2, 0]],
]

MAX_CHECK_POWER = 12


def partitions(power):
    """(x, y, z), x >= y >= z >= 0, x + y + z = power, in builder order."""
    out = []
    for x in range(power, (power + 2) // 3 - 1, -1):
        rest = power - x
        for y in range(min(rest, x), (rest + 1) // 2 - 1, -1):
            out.append((x, y, rest - y))
    return out


def power_class(dim, partition):
    """(class d, cyclic shift c) of a partition, or None when a mode of this
    dimension has no word for it."""
    x, y, z = partition
    if dim == 1:
        return (x % 2, 0) if y == 0 and z == 0 else None
    if dim == 2:
        if z != 0:
            return None
        return (0 if x == y else (x - y) % 6 + 1, 0)
    equal = (x == y) + (y == z) + (z == x)
    odd = (x % 2) + (y % 2) + (z % 2)
    d = {0: 6, 1: 7, 2: 8, 3: 9, 10: 2, 11: 3, 12: 4, 13: 5, 30: 0, 33: 1}[10 * equal + odd]
    if z == x:
        c = 2
    elif y == z:
        c = 0
    elif x == y:
        c = 1
    elif odd in (0, 3):
        c = 0
    else:
        px, py, pz = x % 2, y % 2, z % 2
        c = 2 if pz == px else 0 if py == pz else 1
    return d, c


def records(dim, q, shift):
    """The distinct permutation records (quanta per component, number m)."""
    q1, q2, q3 = q
    if dim == 1:
        return [((q1,), 1)]
    if dim == 2:
        recs = [((q1, q2), 1), ((q2, q1), 2)]
        return recs[:2] if q1 != q2 else recs[:1]
    t = [0, 0, 0]
    for i, v in enumerate(q):
        t[(shift + i) % 3] = v
    f, h, g = t
    recs = [((f, h, g), 1), ((g, f, h), 2), ((h, g, f), 3), ((f, g, h), 4), ((h, f, g), 5), ((g, h, f), 6)]
    count = 1 if q1 == q2 == q3 else 6 if len({q1, q2, q3}) == 3 else 3
    return recs[:count]


def coefficient(mode_dim, state_dim, state_index, q, l_index, a, m):
    """The coefficient of record m in component a of the state, without the
    factorial root (imaginary coefficients as complex numbers); None when
    the record does not enter."""
    q1, q2, q3 = q
    if mode_dim == 1:
        return 1.0 if a == 1 and m == 1 else None
    if mode_dim == 2:
        delta = (q1 - q2) & 0xFFFFFFFF
        r3, r6 = delta % 3, delta % 6
        imaginary = False
        if q1 == q2:
            if not (state_index == 1 and a == 1):
                return None
            return 1.0 * SIGN_ROWS[1][r6]
        if state_dim == 1:
            if r3 != 0:
                return None
            imaginary = l_index == 1
        elif state_dim == 2:
            if r3 == 0:
                return None
            imaginary = a == 2
        if imaginary:
            g = -C2 if m == 1 else C2
            return 1j * g * SIGN_ROWS[2][r6]
        return C2 * SIGN_ROWS[1][r6]
    if state_dim == 1:
        value = -1.0 if m > 3 and l_index == 1 else 1.0
        if not (q1 == q2 == q3):
            value *= C3
    elif state_dim == 2:
        value = E_STATE[l_index][a - 1][m - 1]
    else:
        if not (m == a or m == a + 3):
            return None
        value = 1.0 if m > 3 and l_index == 1 else -1.0
    if len({q1, q2, q3}) == 3:
        value *= C2
    return value


def state_components(group, mode, state, q, l_index, shift):
    """Components of the state as dicts {quanta per component: coefficient}."""
    mode_dim = group.irreps[mode - 1].dim
    state_dim = group.irreps[state - 1].dim
    comps = []
    for a in range(1, state_dim + 1):
        vec = {}
        for quanta, m in records(mode_dim, q, shift):
            v = coefficient(mode_dim, state_dim, state, q, l_index, a, m)
            if v is not None and v != 0:
                vec[quanta] = vec.get(quanta, 0) + v
        comps.append(vec)
    return comps


def transform(matrix, vec):
    """The image of a polynomial in the mode components under a monomial
    matrix (one non-zero entry in each column)."""
    image = []
    for k in range(len(matrix)):
        rows = [j for j in range(len(matrix)) if abs(matrix[j][k]) > 1e-12]
        assert len(rows) == 1, "the mode matrices are monomial"
        image.append((rows[0], matrix[rows[0]][k]))
    out = {}
    for quanta, coef in vec.items():
        target = [0] * len(quanta)
        factor = coef
        for k, n in enumerate(quanta):
            j, phase = image[k]
            target[j] += n
            factor *= phase ** n
        key = tuple(target)
        out[key] = out.get(key, 0) + factor
    return out


def vectors_close(u, v, tol=1e-9):
    keys = set(u) | set(v)
    return all(abs(complex(u.get(k, 0)) - complex(v.get(k, 0))) <= tol for k in keys)


def inner(u, v):
    return sum(complex(u[k]).conjugate() * complex(v.get(k, 0)) for k in u)


def transforms_as(group, mode, state, comps):
    """True when the components transform by the matrices of irrep state."""
    if any(not c for c in comps):
        return False
    irrep = group.irreps[state - 1]
    for g in group.elements:
        mm = pointgroups.mode_matrix(group, mode, g)
        d = irrep.matrix(g)
        for a, comp in enumerate(comps):
            image = transform(mm, comp)
            expected = {}
            for b, other in enumerate(comps):
                if abs(d[b][a]) > 1e-12:
                    for k, v in other.items():
                        expected[k] = expected.get(k, 0) + d[b][a] * v
            if not vectors_close(image, expected):
                return False
    return True


def class_space_characters(group, mode, partition, shift):
    """Characters of the space spanned by the product functions of one
    partition (a monomial representation)."""
    mode_dim = group.irreps[mode - 1].dim
    monomials = [quanta for quanta, _ in records(mode_dim, partition, shift)]
    chars = []
    for g in group.elements:
        mm = pointgroups.mode_matrix(group, mode, g)
        trace = 0
        for mono in monomials:
            trace += transform(mm, {mono: 1.0}).get(mono, 0)
        chars.append(trace)
    return chars


def choose_components(group, mode, partition):
    """[(irrep, l)] of one partition's space, by the rule of this module."""
    d, shift = power_class(group.irreps[mode - 1].dim, partition)
    mult = group.decompose(class_space_characters(group, mode, partition, shift))
    chosen = []
    for state, count in enumerate(mult, start=1):
        taken = []
        for l_index in range(4):
            if len(taken) == count:
                break
            comps = state_components(group, mode, state, partition, l_index, shift)
            if not transforms_as(group, mode, state, comps):
                continue
            if any(abs(inner(t[0], comps[0])) > 1e-9 for t in taken):
                continue
            taken.append(comps)
            chosen.append((state, l_index))
        if len(taken) != count:
            raise ValueError("%s mode %d %r: irrep %d not found" % (group.name, mode, partition, state))
    if len(chosen) > 4:
        raise ValueError("more than four components in one word")
    return d, chosen


def valid_for(group, mode, partition, components):
    """True when the listed components span the partition's space with
    states that transform correctly and are mutually orthogonal."""
    d, shift = power_class(group.irreps[mode - 1].dim, partition)
    mult = group.decompose(class_space_characters(group, mode, partition, shift))
    if sorted(s for s, _ in components) != sorted(s for s, m in enumerate(mult, 1) for _ in range(m)):
        return False
    states = []
    for state, l_index in components:
        comps = state_components(group, mode, state, partition, l_index, shift)
        if not transforms_as(group, mode, state, comps):
            return False
        for other_state, other in states:
            if other_state == state and abs(inner(other[0], comps[0])) > 1e-9:
                return False
        states.append((state, comps))
    return True


def encode(components):
    word = 0
    for i, (state, l_index) in enumerate(components):
        word |= ((state << 4) | l_index) << (8 * i)
    return word


def power_codes(group, mode):
    """The ten PowerCodes words of mode irrep `mode` (1-based)."""
    dim = group.irreps[mode - 1].dim
    found = {}
    for power in range(MAX_CHECK_POWER + 1):
        for partition in partitions(power):
            cls = power_class(dim, partition)
            if cls is None:
                continue
            d = cls[0]
            if d not in found:
                found[d] = choose_components(group, mode, partition)[1]
            elif not valid_for(group, mode, partition, found[d]):
                raise ValueError("%s mode %d: class %d differs at %r" % (group.name, mode, d, partition))
    classes = {1: 2, 2: 7, 3: 10}[dim]
    assert sorted(found) == list(range(classes))
    return [encode(found[d]) if d in found else 0 for d in range(10)]
