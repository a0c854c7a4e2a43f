"""Point groups of the program and their irreducible representations.

Every group is a finite group of orthogonal 3x3 matrices acting on the
molecule-fixed axes x, y, z. Each irreducible representation is given by
explicit real matrices in the component conventions that the point-group
coupling coefficients (3-Gamma coefficients) of the program assume:

    O_g psi_a = sum_b D(g)[b][a] psi_b        (columns are the images)

so that for the vector (x, y, z) the matrix of g is g itself.

Conventions (they are the ones the coupling-coefficient tables fix; with any
other sign or order of components the tables stop being invariant):
  Td   F2(g) = g (components x, y, z); A2(g) = det g; F1(g) = det(g) g
       (rotations R_x, R_y, R_z); E(g) = B^T |g| B with |g| the permutation
       part of g and B = [theta, eps] over (x^2, y^2, z^2),
       theta = (-1, -1, 2)/sqrt(6), eps = (1, -1, 0)/sqrt(2):
       E_1 ~ 2z^2 - x^2 - y^2, E_2 ~ x^2 - y^2.
  C3v  C3 about z, sigma_v(xz) : y -> -y. E(g) = the xy block of g
       (E_1 ~ x, E_2 ~ y); A2(g) = det g.
  Oh   Td x {1, -1}: an element h is +-det(t) t for one t of Td; the g
       irreps take D_Td(t), the u irreps det(h) D_Td(t), so that F1u(h) = h.
  D3h  C3v x {1, sigma_h}: the ' irreps are those of C3v (on the element of
       C3v in g's coset), the " irreps the same times det g, so that A1" is
       the pseudoscalar and E"(g) = det(g) (xy block of g) ~ (R_x, R_y).
  C2v  C2 about z, sigma(xz) : y -> -y, sigma(yz) : x -> -x. A1, A2, B1, B2
       with B1 symmetric under sigma(xz) (like x), B2 like y.
  A1g  the trivial group: one irrep, for a linear (diatomic) rotor.

Only the standard library is used, so that the table generator runs on any
Python 3.
"""

import itertools
import math

SQ2 = math.sqrt(2.0)
SQ3 = math.sqrt(3.0)
SQ6 = math.sqrt(6.0)

# ---------------------------------------------------------------------------
# Small matrix helpers (lists of rows; entries float or complex)


def mat_mul(a, b):
    n, m, p = len(a), len(b), len(b[0])
    return [[sum(a[i][k] * b[k][j] for k in range(m)) for j in range(p)] for i in range(n)]


def mat_transpose(a):
    return [list(r) for r in zip(*a)]


def mat_identity(n):
    return [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]


def mat_scale(s, a):
    return [[s * x for x in r] for r in a]


def mat_det3(g):
    return (g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1])
            - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0])
            + g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]))


def mat_trace(a):
    return sum(a[i][i] for i in range(len(a)))


def mat_close(a, b, tol=1e-9):
    return all(abs(x - y) <= tol for ra, rb in zip(a, b) for x, y in zip(ra, rb))


def mat_key(g):
    """A hashable key of a matrix with entries near simple numbers."""
    return tuple(round(x.real if isinstance(x, complex) else x, 6) for r in g for x in r)


def close_group(generators):
    """All products of the generators (a finite matrix group)."""
    elements = {mat_key(mat_identity(3)): mat_identity(3)}
    frontier = list(elements.values())
    while frontier:
        new = []
        for g in frontier:
            for h in generators:
                p = mat_mul(g, h)
                k = mat_key(p)
                if k not in elements:
                    elements[k] = p
                    new.append(p)
        frontier = new
    return sorted(elements.values(), key=mat_key, reverse=True)


# ---------------------------------------------------------------------------
# Irreducible representations


class Irrep:
    """One irreducible representation: name (as written in the tables),
    dimension and the function giving its matrix for a group element."""

    def __init__(self, name, dim, matrix_of):
        self.name = name
        self.dim = dim
        self.matrix_of = matrix_of

    def matrix(self, g):
        return self.matrix_of(g)

    def character(self, g):
        return mat_trace(self.matrix_of(g))


class PointGroup:
    def __init__(self, name, elements, irreps):
        self.name = name
        self.elements = elements
        self.irreps = irreps  # in table order, index 0 = irrep 1

    @property
    def order(self):
        return len(self.elements)

    def irrep_index(self, name):
        """1-based index of the irrep of this name (blanks ignored)."""
        for i, r in enumerate(self.irreps):
            if r.name.strip() == name.strip():
                return i + 1
        raise KeyError(name)

    def characters(self, i):
        """Characters of irrep i (1-based) over the elements, in order."""
        return [self.irreps[i - 1].character(g) for g in self.elements]

    def multiplicity(self, chars, i):
        """How often irrep i occurs in a representation of the given
        characters (a list over the elements)."""
        total = sum(complex(c) * complex(x).conjugate() for c, x in zip(chars, self.characters(i)))
        m = total / self.order
        value = round(m.real)
        if abs(m - value) > 1e-8:
            raise ValueError("characters of %s do not decompose: %r" % (self.name, m))
        return value

    def decompose(self, chars):
        """Multiplicities of every irrep (list, index 0 = irrep 1)."""
        return [self.multiplicity(chars, i + 1) for i in range(len(self.irreps))]

    def product_mask(self, a, b):
        """Bit c-1 set when irrep c occurs in a x b."""
        ca, cb = self.characters(a), self.characters(b)
        mult = self.decompose([x * y for x, y in zip(ca, cb)])
        return sum(1 << c for c, m in enumerate(mult) if m > 0)

    def vector_characters(self):
        return [mat_trace(g) for g in self.elements]

    def pseudoscalar_index(self):
        """The irrep of det(g): the symmetry of the space-fixed dipole
        moment's projection on the molecule (+1 on rotations, -1 on
        improper operations)."""
        chars = [mat_det3(g) for g in self.elements]
        mult = self.decompose(chars)
        assert sum(mult) == 1
        return mult.index(1) + 1

    def rotation_characters(self):
        """Characters of the rotations (R_x, R_y, R_z): det(g) tr(g)."""
        return [mat_det3(g) * mat_trace(g) for g in self.elements]


def _perm_part(g):
    return [[abs(x) for x in r] for r in g]


def _signed_permutations(even_signs_only):
    out = []
    for perm in itertools.permutations(range(3)):
        for signs in itertools.product((1.0, -1.0), repeat=3):
            if even_signs_only and signs[0] * signs[1] * signs[2] < 0:
                continue
            g = [[0.0] * 3 for _ in range(3)]
            for col, row in enumerate(perm):
                g[row][col] = signs[col]
            out.append(g)
    return sorted(out, key=mat_key, reverse=True)


# E of the cubic groups: B^T |g| B over (x^2, y^2, z^2).
_E_BASIS = [[-1.0 / SQ6, 1.0 / SQ2], [-1.0 / SQ6, -1.0 / SQ2], [2.0 / SQ6, 0.0]]


def _td_e(g):
    return mat_mul(mat_mul(mat_transpose(_E_BASIS), _perm_part(g)), _E_BASIS)


def _td_irreps(suffix="", width_pad=""):
    det = mat_det3
    return [
        Irrep("A1" + suffix, 1, lambda g: [[1.0]]),
        Irrep("A2" + suffix, 1, lambda g: [[det(g)]]),
        Irrep("E" + suffix + " ", 2, _td_e),
        Irrep("F1" + suffix, 3, lambda g: mat_scale(det(g), g)),
        Irrep("F2" + suffix, 3, lambda g: [list(r) for r in g]),
    ]


def make_td():
    return PointGroup("Td", _signed_permutations(True), _td_irreps())


def _td_part_of_oh(h):
    """The element t of Td with h = +-det(t) t."""
    minus_h = mat_scale(-1.0, h)
    for t in (h, minus_h):
        negatives = sum(1 for r in t for x in r if x < 0)
        if negatives % 2 == 0:
            return t
    raise ValueError("not an element of Oh")


def make_oh():
    td = _td_irreps()
    irreps = []
    for parity, suffix in ((False, "g"), (True, "u")):
        for base in td:
            name = base.name.strip() + suffix
            if base.dim == 2:
                name += " "

            def matrix_of(h, base=base, parity=parity):
                m = base.matrix(_td_part_of_oh(h))
                return mat_scale(mat_det3(h), m) if parity else m

            irreps.append(Irrep(name, base.dim, matrix_of))
    return PointGroup("Oh", _signed_permutations(False), irreps)


def _rotation_z(angle):
    c, s = math.cos(angle), math.sin(angle)
    return [[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]]


_SIGMA_XZ = [[1.0, 0.0, 0.0], [0.0, -1.0, 0.0], [0.0, 0.0, 1.0]]
_SIGMA_YZ = [[-1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
_SIGMA_H = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, -1.0]]


def _xy_block(g):
    return [[g[0][0], g[0][1]], [g[1][0], g[1][1]]]


def make_c3v():
    elements = close_group([_rotation_z(2.0 * math.pi / 3.0), _SIGMA_XZ])
    irreps = [
        Irrep("A1", 1, lambda g: [[1.0]]),
        Irrep("A2", 1, lambda g: [[mat_det3(g)]]),
        Irrep("E ", 2, _xy_block),
    ]
    return PointGroup("C3v", elements, irreps)


def make_d3h():
    elements = close_group([_rotation_z(2.0 * math.pi / 3.0), _SIGMA_XZ, _SIGMA_H])

    def c3v_part(g):  # the element of C3v in g's coset of {1, sigma_h}
        return mat_mul(g, _SIGMA_H) if g[2][2] < 0 else g

    def a2_prime(g):  # -1 on the vertical planes and the C2 axes
        return mat_det3(c3v_part(g))

    irreps = []
    for suffix, sign_of in (("'", lambda g: 1.0), ('"', mat_det3)):
        irreps += [
            Irrep("A1" + suffix, 1, lambda g, s=sign_of: [[s(g)]]),
            Irrep("A2" + suffix, 1, lambda g, s=sign_of: [[s(g) * a2_prime(g)]]),
            Irrep("E" + suffix + " ", 2, lambda g, s=sign_of: mat_scale(s(g), _xy_block(g))),
        ]
    return PointGroup("D3h", elements, irreps)


def make_c2v():
    elements = close_group([_rotation_z(math.pi), _SIGMA_XZ])

    def under_xz(g):  # +1 for E and sigma(xz), -1 for C2 and sigma(yz)
        return g[1][1]

    def under_c2(g):  # +1 for E and C2
        return mat_det3(g)

    irreps = [
        Irrep("A1", 1, lambda g: [[1.0]]),
        Irrep("A2", 1, lambda g: [[under_c2(g)]]),
        Irrep("B1", 1, lambda g: [[under_xz(g)]]),
        Irrep("B2", 1, lambda g: [[under_c2(g) * under_xz(g)]]),
    ]
    return PointGroup("C2v", elements, irreps)


def make_a1g():
    return PointGroup("A1g", [mat_identity(3)], [Irrep("A1g", 1, lambda g: [[1.0]])])


def all_groups():
    """The groups of the program, in the order of their table files."""
    return [make_c3v(), make_td(), make_oh(), make_d3h(), make_c2v(), make_a1g()]


def group_by_name(name):
    for g in all_groups():
        if g.name == name:
            return g
    raise KeyError(name)


# ---------------------------------------------------------------------------
# Circular components of two-dimensional modes. A word of a doubly
# degenerate mode counts quanta of b+ = (e1 + i e2)/sqrt2 and
# b- = (e1 - i e2)/sqrt2.

CIRCULAR = [[1.0 / SQ2, 1.0 / SQ2], [1j / SQ2, -1j / SQ2]]  # columns b+, b-
CIRCULAR_INVERSE = [[1.0 / SQ2, -1j / SQ2], [1.0 / SQ2, 1j / SQ2]]


def mode_matrix(group, irrep_index, g):
    """The matrix by which the components of a mode transform: Cartesian
    components for dimension 1 and 3, circular components for dimension 2."""
    irrep = group.irreps[irrep_index - 1]
    m = irrep.matrix(g)
    if irrep.dim == 2:
        return mat_mul(mat_mul(CIRCULAR_INVERSE, m), CIRCULAR)
    return m


def is_close(a, b, tol=1e-9):
    return abs(complex(a) - complex(b)) <= tol
