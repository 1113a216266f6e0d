#!/usr/bin/env python3
"""Reference model of the noise kernels, for the golden values in noise_test.cpp.

Written from the algorithm's description, not from the C++: the lattice rule
uses exact Python integers, gradient noise is one n-dimensional routine over the
corners of the cell, simplex corners come from sorting the offsets, and the
cellular search walks an explicit list of neighbours.  Run it to print the
tables that noise_test.cpp holds:

    python3 tests/math/noise_reference.py
"""

import itertools
import math
import random

PERM = [
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225,
    140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148,
    247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32,
    57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175,
    74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122,
    60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54,
    65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169,
    200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64,
    52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212,
    207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213,
    119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9,
    129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104,
    218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241,
    81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157,
    184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93,
    222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180,
]
assert sorted(PERM) == list(range(256))


def perm(i):
    """The permutation stored twice: any index from 0 to 511."""
    assert 0 <= i < 512
    return PERM[i % 256]


COUNTS = [int(c) for c in (
    "4311124222510212204321213224225123222223242532225335213344230422"
    "2132223331202112222532323221021121221342225424225432254333522222"
    "3114213343243334514243123532131333231554224134153353432211111245"
    "4542151123332523320211421321223255345524453222142334254242224532")]
assert len(COUNTS) == 256


def cell(x):
    """Integer cell (exact) and fraction: truncate, one less for negatives."""
    c = math.trunc(x)
    if x < 0:
        c -= 1
    return c, x - c


def wrap(c):
    return c & 255


# Gradient functions of 1 to 4 coordinates: hash byte and offset vector.
def grad(h, d):
    n = len(d)
    if n == 1:
        g = 1 + (h & 7)
        if h & 8:
            g = -g
        return g * d[0]
    if n == 2:
        x, y = d
        u, v = (y, x) if h & 4 else (x, y)
        return (-u if h & 1 else u) + (-2 * v if h & 2 else 2 * v)
    if n == 3:
        h &= 15
        x, y, z = d
        u = x if h < 8 else y
        if h < 4:
            v = y
        elif h in (12, 14):
            v = x
        else:
            v = z
        return (-u if h & 1 else u) + (-v if h & 2 else v)
    h &= 31
    x, y, z, t = d
    u = x if h < 24 else y
    v = y if h < 16 else z
    w = z if h < 8 else t
    return (-u if h & 1 else u) + (-v if h & 2 else v) + (-w if h & 4 else w)


# Gradient noise.
def fade(f):
    return f ** 3 * (f * (6 * f - 15) + 10)


PERLIN_SCALE = {1: 0.188, 2: 0.507, 3: 0.936, 4: 0.87}


def perlin(p):
    n = len(p)
    cells = [cell(x) for x in p]
    wrapped = [wrap(c) for c, _ in cells]
    fracs = [f for _, f in cells]
    values = {}
    for delta in itertools.product((0, 1), repeat=n):
        # First coordinate innermost: P[P[P[X] + Y] + Z] ...
        h = perm(wrapped[0] + delta[0])
        for a in range(1, n):
            h = perm(h + wrapped[a] + delta[a])
        values[delta] = grad(h, [fracs[a] - delta[a] for a in range(n)])

    def blended(k, higher):
        # Axes k and up fixed at the offsets in 'higher', axes below k blended;
        # the recursion puts axis 0 innermost, so it is blended first.
        if k == 0:
            return values[tuple(higher)]
        lo = blended(k - 1, [0] + higher)
        hi = blended(k - 1, [1] + higher)
        s = fade(fracs[k - 1])
        return lo + s * (hi - lo)

    return PERLIN_SCALE[n] * blended(n, [])


# Simplex noise.
def simplex1(x):
    c, f = cell(x)
    total = 0.0
    for off, idx in ((f, c & 255), (f - 1, (c + 1) & 255)):
        t = 1 - off * off
        if t >= 0:
            total += t ** 4 * grad(perm(idx), [off])
    return total * 0.3950617283950617


SIMPLEX = {
    # skew, unskew, constants added to the middle corners, far-corner form,
    # weight radius, scale
    2: dict(skew=0.366025403, unskew=0.211324865,
            middle=[0.211324865], radius=0.5, scale=40),
    3: dict(skew=0.333333333, unskew=0.166666667,
            middle=[0.166666667, 0.333333334], radius=0.6, scale=32),
    4: dict(skew=0.309016994, unskew=0.138196601,
            middle=[0.138196601, 0.276393202, 0.414589803], radius=0.6,
            scale=27),
}


def far_offset(n, x0):
    if n == 2:
        return x0 - 1 + 0.42264973
    if n == 3:
        return x0 - 0.499999999
    return x0 - 0.447213596


def ranks(n, off):
    """For each axis, how many other offsets it exceeds.  Three coordinates:
    a tie goes to the earlier axis; four: a tie goes to the later axis."""
    r = [0] * n
    for a in range(n):
        for b in range(a + 1, n):
            if n == 3:
                a_wins = off[a] >= off[b]
            else:
                a_wins = off[a] > off[b]
            if a_wins:
                r[a] += 1
            else:
                r[b] += 1
    return r


def simplex(p):
    n = len(p)
    if n == 1:
        return simplex1(p[0])
    k = SIMPLEX[n]
    s = sum(p) * k["skew"]
    cells = [cell(x + s)[0] for x in p]
    t0 = sum(cells) * k["unskew"]
    x0 = [p[a] - (cells[a] - t0) for a in range(n)]
    if n == 2:
        mid = [[1, 0] if x0[0] > x0[1] else [0, 1]]
    else:
        r = ranks(n, x0)
        # corner m (1-based) has a 1 where the rank is at least n - m
        mid = [[1 if r[a] >= n - m else 0 for a in range(n)]
               for m in range(1, n)]
    corners = [[0] * n] + mid + [[1] * n]
    offsets = [x0]
    for m, corner in enumerate(mid):
        offsets.append([x0[a] - corner[a] + k["middle"][m] for a in range(n)])
    offsets.append([far_offset(n, x0[a]) for a in range(n)])
    total = 0.0
    for corner, off in zip(corners, offsets):
        # P[I + P[J + P[K + P[L]]]]: last coordinate innermost
        h = 0
        for a in reversed(range(n)):
            idx = wrap(cells[a]) + corner[a]
            h = perm(idx + h) if a < n - 1 else perm(idx)
        t = k["radius"]
        for v in off:
            t -= v * v
        if t >= 0:
            total += t ** 4 * grad(h, off)
    return total * k["scale"]


# Cellular noise.
METRICS = [
    lambda d: math.sqrt(d[0] ** 2 + d[1] ** 2 + d[2] ** 2),
    lambda d: d[0] ** 2 + d[1] ** 2 + d[2] ** 2,
    lambda d: abs(d[0]) + abs(d[1]) + abs(d[2]),
    lambda d: max(abs(d[0]), abs(d[1]), abs(d[2])),
    lambda d: (math.sqrt(abs(d[0])) + math.sqrt(abs(d[1]))
               + math.sqrt(abs(d[2]))) ** 2,
    lambda d: (d[0] ** 4 + d[1] ** 4 + d[2] ** 4) ** 0.25,
]

# Neighbour order: faces, edges, corners; '-' and '+' per axis, '0' unchanged.
NEIGHBOURS = [
    "-00", "0-0", "00-", "+00", "0+0", "00+",
    "--0", "-0-", "0--", "++0", "+0+", "0++",
    "-+0", "-0+", "0-+", "+-0", "+0-", "0+-",
    "---", "--+", "-+-", "-++", "+--", "+-+", "++-", "+++",
]

U32 = 0xFFFFFFFF


def lcg(seed):
    return (1402024253 * seed + 586950981) & U32


def worley(p, metric):
    dist = METRICS[metric]
    q = [0.39815 * x for x in p]
    cells = [cell(v) for v in q]
    F = [999999.9, 999999.9, 999999.9]

    def add(i, j, k):
        seed = (702395077 * i + 915488749 * j + 2120969693 * k) & U32
        count = COUNTS[seed >> 24]
        seed = lcg(seed)
        for _ in range(count):
            offs = []
            for _axis in range(3):
                seed = lcg(seed)
                offs.append((seed + 0.5) * 2.0 ** -32)
            seed = lcg(seed)
            fp = [i + offs[0], j + offs[1], k + offs[2]]
            v = dist([fp[0] - q[0], fp[1] - q[1], fp[2] - q[2]])
            if v < F[2]:
                F.append(v)
                F.sort()  # stable: equal values keep their order
                del F[3:]

    (cx, fx), (cy, fy), (cz, fz) = cells
    add(cx, cy, cz)
    near = [fx * fx, fy * fy, fz * fz]
    far = [(1 - fx) ** 2, (1 - fy) ** 2, (1 - fz) ** 2]
    for code in NEIGHBOURS:
        bound = 0.0
        step = []
        for axis, ch in enumerate(code):
            if ch == "-":
                bound += near[axis]
                step.append(-1)
            elif ch == "+":
                bound += far[axis]
                step.append(1)
            else:
                step.append(0)
        if bound < F[2]:
            add(cx + step[0], cy + step[1], cz + step[2])
    return [math.sqrt(f) * 2.5116162250408136 for f in F]


# Points.
def points(n, rng):
    # Hand-picked points: both signs, cells beyond 256 and beyond 2^31, and
    # points whose unskewed offsets tie, for every pair of axes that the
    # simplex tie rule decides.
    fixed = {
        1: [[0.3], [-0.3], [1.75], [-1.25], [255.6], [-300.45], [3.0e9 + 0.3],
            [-7.5e12 - 0.125]],
        2: [[0.3, 0.7], [-0.3, 1.2], [2.5, -2.5], [100.1, -200.9],
            [3.0e9 + 0.3, -0.4], [0.25, 0.25]],
        3: [[0.3, 0.7, 0.2], [-0.3, 1.2, -2.7], [0.5, 0.5, 0.5],
            [0.2, 0.2, 0.7], [0.7, 0.2, 0.2], [123.4, -56.7, 89.01],
            [3.0e9 + 0.3, -0.4, 2.6]],
        4: [[0.3, 0.7, 0.2, 0.9], [-0.3, 1.2, -2.7, 3.3],
            [0.5, 0.25, 0.75, 0.125], [0.5, 0.5, 0.5, 0.5],
            [0.1, 0.1, 0.6, 0.6], [1.375, 0.0, 0.0, 0.375],
            [0.6, 0.6, 0.1, 0.1], [0.2, 0.2, 0.2, 0.7],
            [123.4, -56.7, 89.01, -300.2],
            [3.0e9 + 0.3, -0.4, 2.6, -1.0e10 - 0.7]],
    }[n]
    rand = [[round(rng.uniform(-20, 20), 6) for _ in range(n)]
            for _ in range(10)]
    return fixed + rand


def fmt(v):
    return repr(float(v))


def main():
    rng = random.Random(20240611)
    print("// Gradient noise: {dimension, {x, y, z, w}, value}")
    for n in range(1, 5):
        for p in points(n, rng):
            padded = p + [0.0] * (4 - n)
            print("    {%d, {%s}, %s}," % (
                n, ", ".join(fmt(v) for v in padded), fmt(perlin(p))))
    print("// Simplex noise: {dimension, {x, y, z, w}, value}")
    for n in range(1, 5):
        for p in points(n, rng):
            padded = p + [0.0] * (4 - n)
            print("    {%d, {%s}, %s}," % (
                n, ", ".join(fmt(v) for v in padded), fmt(simplex(p))))
    print("// Cellular noise: {metric, {x, y, z}, {F1, F2, F3}}")
    wpoints = [[0.3, 0.7, 0.2], [-0.3, 1.2, -2.7], [12.5, -7.25, 3.0],
               [-40.1, 33.3, -0.01], [3.0e9 + 0.3, -0.4, 2.6],
               [-1.0e10 - 0.7, 5.5, 1.0e11],
               # the search order shows here (pruning with the Euclidean bound)
               [18.942, -1.088, 1.024], [-13.949, -16.28, 9.342]]
    wpoints += [[round(rng.uniform(-30, 30), 6) for _ in range(3)]
                for _ in range(4)]
    for m in range(6):
        for p in wpoints:
            f = worley(p, m)
            print("    {%d, {%s}, {%s}}," % (
                m, ", ".join(fmt(v) for v in p), ", ".join(fmt(v) for v in f)))


if __name__ == "__main__":
    main()
