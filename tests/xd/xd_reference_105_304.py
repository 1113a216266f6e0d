#!/usr/bin/env python3
"""Independent reference of the numbered transforms XD105 to XD304.

Written from the transform text alone, to check the C++ members against.
Every member is a function (params, state, x, y, z) -> (X, Y, Z, E1, E2, E3).

  python3 xd_reference_105_304.py OUTDIR     write the golden tables into OUTDIR
  python3 xd_reference_105_304.py --selftest check the worked examples of the text
  python3 xd_reference_105_304.py --coverage [N ...]  list member lines the tables never run

C semantics: IEEE doubles, glibc libm through ctypes (bit-identical to C and
NaN instead of exceptions on domain errors), division through div() so that
x/0 gives +-inf or nan.  Python's + - * are IEEE already; ** is never used.
"""

import ctypes
import ctypes.util
import os
import random
import sys

# ---------------------------------------------------------------- libm layer
_libm = ctypes.CDLL(ctypes.util.find_library('m'))


def _bind(name, nargs):
    f = getattr(_libm, name)
    f.restype = ctypes.c_double
    f.argtypes = [ctypes.c_double] * nargs
    return f


sin = _bind('sin', 1)
cos = _bind('cos', 1)
tan = _bind('tan', 1)
asin = _bind('asin', 1)
acos = _bind('acos', 1)
atan = _bind('atan', 1)
atan2 = _bind('atan2', 2)
sqrt = _bind('sqrt', 1)
exp = _bind('exp', 1)
log = _bind('log', 1)
pow = _bind('pow', 2)  # noqa: A001  (deliberately shadows the builtin)
tanh = _bind('tanh', 1)
floor = _bind('floor', 1)
fabs = _bind('fabs', 1)
fmod = _bind('fmod', 2)
copysign = _bind('copysign', 2)

INF = float('inf')
NAN = float('nan')
PI = 3.141592653589793
TWO_PI = 6.283185307179586
INT_MIN = -2147483648


def div(a, b):
    """IEEE division: x/0 gives +-inf, 0/0 and nan/0 give nan."""
    try:
        return a / b
    except ZeroDivisionError:
        if a != a or a == 0.0:
            return NAN
        neg = (copysign(1.0, a) < 0.0) != (copysign(1.0, b) < 0.0)
        return -INF if neg else INF


def isfinite(v):
    return v == v and v != INF and v != -INF


def rnd(v):
    """Nearest integer, halves away from zero, as a 32-bit int, back as a double.
    NaN or out of the 32-bit range gives -2147483648 (the agreed value)."""
    if v != v:
        return float(INT_MIN)
    t = v + 0.5 if v > 0 else v - 0.5
    if not isfinite(t):
        return float(INT_MIN)
    i = int(t)  # truncation toward zero, like the C conversion
    if i < INT_MIN or i > 2147483647:
        return float(INT_MIN)
    return float(i)


def ifl(kd):
    """Branch index: k*u truncated toward zero (k*u already computed as a double)."""
    if kd != kd or kd == INF or kd == -INF:
        return INT_MIN
    return int(kd)


def odd(i):
    # i is an integer-valued double or int; two's complement parity
    return (int(i) & 1) == 1


def wrap32(i):
    i &= 0xFFFFFFFF
    return i - 0x100000000 if i >= 0x80000000 else i


def larger(a, b):
    # AMBIGUOUS: "the larger of" with a NaN operand; taken as (a < b) ? b : a
    return b if a < b else a


def smaller(a, b):
    # AMBIGUOUS: "the smaller of" with a NaN operand; taken as (b < a) ? b : a
    return b if b < a else a


def clamp(v, lo, hi):
    """Limit to [lo, hi]."""
    # AMBIGUOUS: a NaN stays NaN where the text does not say which bound it takes
    if v < lo:
        return lo
    if v > hi:
        return hi
    return v


def sq(v):
    return v * v


def normalize3(v0, v1, v2):
    s = v0 * v0 + v1 * v1 + v2 * v2
    if not (s > 0.0):
        return (0.0, 0.0, 0.0)
    l = sqrt(s)
    # AMBIGUOUS: scaled by dividing each component by the length
    return (v0 / l, v1 / l, v2 / l)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1],
            a[2] * b[0] - a[0] * b[2],
            a[0] * b[1] - a[1] * b[0])


# ---------------------------------------------------------------- parameters and state
class Params:
    """The nine derived quantities; members read only these."""

    def __init__(self, a, b, c):
        self.a, self.b, self.c = a, b, c
        self.A = 0.01 * a
        self.B = 0.1 * b
        self.C = c
        self.aA = fabs(self.A)
        self.aB = fabs(self.B)
        self.aC = fabs(self.C)
        self.omA = 1.0 - self.A
        self.omaA = 1.0 - self.aA
        self.iB = div(1.0, self.B)


class State:
    """The thread's rand15 state and the transform object's state fields."""

    def __init__(self, seed=1, branch=0, mode=0, latch=0, last_w=0.0):
        self.seed = seed & 0xFFFFFFFF
        self.branch = branch
        self.mode = mode
        self.latch = latch
        self.last_w = last_w
        self.ndraws = 0

    def rand15(self):
        self.seed = (self.seed * 214013 + 2531011) & 0xFFFFFFFF
        self.ndraws += 1
        return (self.seed >> 16) & 32767

    def u(self):
        return self.rand15() / 32767  # exact ints, correctly rounded like C's division


XD = {}          # number -> function
DRAWS = set()    # members that draw
STATEFUL = set()


def member(n, draws=False, stateful=False):
    def deco(f):
        XD[n] = f
        if draws:
            DRAWS.add(n)
        if stateful:
            STATEFUL.add(n)
        return f
    return deco


def _tanh_sin2(m, P, kc):
    """m -> tanh((kc*C + 1) m) when C > 0, sin^2((|C| + pi) 0.5 m) when C < 0."""
    if P.C > 0:
        return tanh((kc * P.C + 1.0) * m)
    if P.C < 0:
        return sq(sin((P.aC + PI) * 0.5 * m))
    return m


# ================================================================ XD105 .. XD156

@member(105)
def xd105(P, st, x, y, z):
    s = 0.25 * fabs(P.iB)
    q = (x, y, z)
    G = [rnd(4.0 * P.aB * v) * s for v in q]
    dl = [G[i] - q[i] for i in range(3)]
    D = [fabs(d) for d in dl]
    h = s / 2.0
    # near: smallest D, ties z before y before x
    near = 2
    if D[1] < D[near]:
        near = 1
    if D[0] < D[near]:
        near = 0
    Dn = D[near]
    if P.B >= 0:
        E = h if Dn == h else div(h, h - Dn)
        for i in range(3):
            if i == near:
                continue
            gain = (h - D[i]) * E - h
            if dl[i] < 0:
                gain = -gain
            G[i] = G[i] + gain
    else:
        for i in range(3):
            if i != near:
                G[i] = q[i]
    if P.C != 0:
        for i in range(3):
            # AMBIGUOUS: for B < 0 the unsnapped coordinates still use their own D and delta
            gain = 0.5 * P.C * sq(h - D[i])
            if dl[i] < 0:
                gain = -gain
            G[i] = G[i] + gain
    return (P.omA * x + P.A * G[0], P.omA * y + P.A * G[1], P.omA * z + P.A * G[2],
            dl[0], dl[1], dl[2])


def _lattice_106(P, x, y, z):
    s = 0.2 * fabs(P.iB)
    k = 5.0 * P.aB
    j = rnd(k * y)
    Gy = j * s
    if P.B >= 0 or not odd(j):
        Gx = rnd(k * x) * s
        Gz = rnd(k * z) * s
    else:
        Gx = (rnd(k * x + 0.5) - 0.5) * s
        Gz = (rnd(k * z + 0.5) - 0.5) * s
    R = 0.5 * P.aA * s
    return k, Gx, Gy, Gz, R


@member(106)
def xd106(P, st, x, y, z):
    k, Gx, Gy, Gz, R = _lattice_106(P, x, y, z)
    l = x - Gx
    b = y - Gy
    r = sqrt(l * l + b * b)
    if r < 1e-20:
        r = l = b = R
    if P.C != 0:
        t = div(r, larger(fabs(l), fabs(b))) - 1.0
        if P.A < 0:
            t = 0.5 * sin(12.0 * t)
        R = R + 0.05 * P.C * R * t
    if R < r:
        X, Y = x, y
    else:
        X = Gx + div(R, r) * l
        Y = Gy + div(R, r) * b
    return (X, Y, z, k * r, l, b)


@member(107)
def xd107(P, st, x, y, z):
    k, Gx, Gy, Gz, R = _lattice_106(P, x, y, z)
    dx, dy, dz = x - Gx, y - Gy, z - Gz
    q = dx * dx + dy * dy + dz * dz
    v = sqrt(q + 1e-9)
    if P.C != 0 and q > 0:
        t = div(v, larger(larger(fabs(dx), fabs(dy)), fabs(dz))) - 1.0
        if P.A < 0:
            t = 0.5 * sin(12.0 * t)
        R = R + 0.05 * P.C * R * t
    if v >= R:
        X, Y, Z = x, y, z
    else:
        f = div(R, v)
        X, Y, Z = Gx + f * dx, Gy + f * dy, Gz + f * dz
    return (X, Y, Z, P.aB * q, dx, dy)


def _tile_n(P):
    return rnd(P.aC - 0.5) + 1.0


def _tile_o(P, i, n):
    return div((2.0 * i - n + 1.0) * P.aB, n)


@member(108, draws=True)
def xd108(P, st, x, y, z):
    n = _tile_n(P)
    k = div(10.0 * P.aA, n)
    i = ifl(n * st.u())
    j = ifl(n * st.u())
    l = ifl(n * st.u())
    p = k * x
    if P.A < 0 and odd(i):
        p = -p
    q = k * y
    if P.B < 0 and odd(j):
        q = -q
    r = k * z
    if P.C < 0 and odd(l):
        r = -r
    return (_tile_o(P, i, n) + p, _tile_o(P, j, n) + q, _tile_o(P, l, n) + r, p, q, r)


def _row_tiles(P, st, row, cross_, third):
    n = _tile_n(P)
    k = div(10.0 * P.aA * P.aB, n)
    i = ifl(n * st.u())
    p = k * row
    if P.A < 0 and odd(i):
        p = -p
    q = k * cross_
    if P.B < 0 and odd(i):
        q = -q
    if P.C < 0:
        r4 = i & 3
        if r4 == 1:
            p, q = q, -p
        elif r4 == 2:
            p, q = -p, -q
        elif r4 == 3:
            p, q = -q, p
    return (_tile_o(P, i, n) + p, q, k * third)


@member(113, draws=True)
def xd113(P, st, x, y, z):
    R, Cr, T = _row_tiles(P, st, x, y, z)
    return (R, Cr, T, x, y, z)


@member(123, draws=True)
def xd123(P, st, x, y, z):
    R, Cr, T = _row_tiles(P, st, y, z, x)
    return (T, R, Cr, y, z, x)


@member(124, draws=True)
def xd124(P, st, x, y, z):
    R, Cr, T = _row_tiles(P, st, z, x, y)
    return (Cr, T, R, z, x, y)


@member(109)
def xd109(P, st, x, y, z):
    d = 100.0 * P.A * P.A + 1.0
    c = 0.1 * P.C
    if P.B >= 0:
        if c <= y < c + P.aB:
            g = fabs(P.iB) * (y - c)
            if P.A >= 0:
                Y = P.aB * pow(d, g) + c
            else:
                Y = P.aB * (1.0 - pow(d, 1.0 - g)) + c
        else:
            Y = y
    else:
        f = fabs(P.iB) * (y - c)
        i = rnd(f - 0.5)
        q = f - i
        if q < 0:
            q = 0.0
        if (P.A >= 0) == (P.C >= 0 or not odd(i)):
            m = pow(d, q)
        else:
            m = 1.0 - pow(d, 1.0 - q)
        Y = (i + m) * P.aB + c
    return (x, Y, z, y, Y, z)


@member(114)
def xd114(P, st, x, y, z):
    a = 0.01 * P.aC * P.aB
    if P.B >= 0:
        b = sqrt(x * x + z * z)
    else:
        b = larger(fabs(x), fabs(z))
    if b > a and b >= P.aB:
        Y = P.omA * y if P.A >= 0 else y
    elif a < b < P.aB:
        e = div(P.aB - b, P.aB - a)
        if P.C >= 0:
            e = (3.0 - 2.0 * e) * e * e
        if P.A >= 0:
            Y = (P.A * e + 1.0 - P.A) * y
        else:
            Y = (1.0 - e * P.aA) * y
    elif b <= a:
        Y = y if P.A >= 0 else P.omaA * y
    else:
        # AMBIGUOUS: a NaN b matches no case; Y stays y
        Y = y
    return (x, Y, z, b, x, z)


def _passes(P):
    if P.C == 0:
        return 0
    n = int(rnd(P.aC - 0.5) + 1.0)
    # cap agreed by both sides: at most 1000 passes
    return max(0, min(n, 1000))


def _rho_plane_out(x, y, z, rho, y0, rho1, y1):
    # AMBIGUOUS: x*rho'/rho evaluated left to right, (x*rho')/rho
    X = div(x * rho1, rho)
    Z = div(z * rho1, rho)
    dr = rho1 - rho
    dy = y1 - y0
    return (X, y1, Z, dr, fabs(dy) + fabs(dr), sqrt(dy * dy + dr * dr))


def _k119(P):
    return 15.0 * P.B if P.B >= 0 else 25.0 * P.B


@member(119)
def xd119(P, st, x, y, z):
    k = _k119(P)
    g = 5.0 * P.aB
    a1 = -P.A if P.C >= 0 else P.A
    rho0 = sqrt(x * x + z * z + 1e-9)
    rho, yy = rho0, y
    for _ in range(_passes(P)):
        nr = rho + a1 * sin(sin(k * yy) + g * yy)
        ny = yy - a1 * sin(sin(k * rho) + g * rho)
        rho, yy = nr, ny
    return _rho_plane_out(x, y, z, rho0, y, rho, yy)


@member(120)
def xd120(P, st, x, y, z):
    k = _k119(P)
    g = 5.0 * P.aB
    rho0 = sqrt(x * x + z * z + 1e-9)
    rho, yy = rho0, y
    inner = sin if P.C >= 0 else cos
    for _ in range(_passes(P)):
        nr = rho - P.A * cos(inner(k * yy) + g * yy)
        ny = yy + P.A * cos(inner(k * rho) + g * rho)
        rho, yy = nr, ny
    return _rho_plane_out(x, y, z, rho0, y, rho, yy)


@member(121)
def xd121(P, st, x, y, z):
    a = 10.0 * P.aB
    c = a if P.C >= 0 else 2.0 * a
    m = 2.0 * a if P.B < 0 else a
    p = 2.0 * c if P.B < 0 else c
    rho0 = sqrt(x * x + z * z + 1e-9)
    rho, yy = rho0, y
    for _ in range(_passes(P)):
        nr = rho - P.A * sin(a * yy) * cos(c * rho)
        ny = yy + P.A * sin(m * rho) * cos(p * yy)
        rho, yy = nr, ny
    return _rho_plane_out(x, y, z, rho0, y, rho, yy)


@member(125, draws=True)
def xd125(P, st, x, y, z):
    b = sq(P.aC + 1.0)
    u1 = st.u()
    u2 = st.u()
    f = 0.99 * (1.0 - fabs(u1 - u2))
    l = rnd(-b * log(f + 0.01) - 0.5)
    o = 2.399827721492203 * l
    r = exp(div(-l, b)) - 0.01
    v = 1.0 - r
    if P.B < 0:
        if P.C >= 0:
            v = v * v
        else:
            v = (3.0 - 2.0 * v) * v * v
    elif P.C < 0:
        v = 1.0 - sq(1.0 - v)
    R = r * P.aB
    w = div(2.0 * R, P.aC + 2.0)
    co, so = cos(o), sin(o)
    X = (x * co - z * so) * w + R * co
    Y = 10.0 * v * P.A * P.aB + w * y
    Z = (z * co + x * so) * w + R * so
    return (X, Y, Z, f, co, (X - x) + (Z - z) + (Y - y))


def _xyz_out(x, y, z, X, Y, Z):
    dx, dy, dz = X - x, Y - y, Z - z
    return (X, Y, Z, dx, fabs(dy) + fabs(dx), sqrt(dx * dx + dy * dy + dz * dz))


@member(126)
def xd126(P, st, x, y, z):
    A, B = P.A, P.B
    X, Y, Z = x, y, z
    for _ in range(_passes(P)):
        if P.C >= 0:
            nx = X - A * sin(sin(15.0 * B * Z) + 5.0 * B * Y)
            ny = Y - A * sin(sin(15.0 * B * X) + 5.0 * B * Z)
            nz = Z - A * sin(sin(15.0 * B * Y) + 5.0 * B * X)
        else:
            nx = X - A * sin(sin(15.0 * B * (Z + Y)) + 5.0 * B * Y)
            ny = Y - A * sin(sin(15.0 * B * (X + Z)) + 5.0 * B * Z)
            nz = Z - A * sin(sin(15.0 * B * (Y + X)) + 5.0 * B * X)
        X, Y, Z = nx, ny, nz
    return _xyz_out(x, y, z, X, Y, Z)


@member(127)
def xd127(P, st, x, y, z):
    A, B = P.A, P.B
    X, Y, Z = x, y, z
    for _ in range(_passes(P)):
        p = sin(15.0 * B * X)
        q = sin(15.0 * B * Y)
        r = sin(15.0 * B * Z)
        if P.C >= 0:
            nx = X - A * sin(r * q + 5.0 * B * Y)
            ny = Y - A * sin(5.0 * B * Z + r * p)
            nz = Z - A * sin(q * p + 5.0 * B * X)
        else:
            nx = X - A * sin(5.0 * B * Y + q + r)
            ny = Y - A * sin(5.0 * B * Z + r + p)
            nz = Z - A * sin(5.0 * B * X + p + q)
        X, Y, Z = nx, ny, nz
    return _xyz_out(x, y, z, X, Y, Z)


@member(131)
def xd131(P, st, x, y, z):
    c = 0.04 * P.C
    hx = 1.0 - fabs(cos(10.0 * P.B * x))
    hy = 1.0 - fabs(cos(10.0 * P.B * y))
    hz = 1.0 - fabs(cos(10.0 * P.B * z))
    if P.B >= 0:
        r = sq(hz * hx) + c * (hz + hx - 1.0)
        t = sq(hz * hy) + c * (hz + hy - 1.0)
        u = sq(hy * hx) + c * (hy + hx - 1.0)
    else:
        r = hz * hx + c * (hx * hx + hz * hz - 1.0)
        t = hz * hy + c * (hy * hy + hz * hz - 1.0)
        u = hy * hx + c * (hx * hx + hy * hy - 1.0)
    return (x * (1.0 + P.A * t), y * (1.0 + P.A * r), z * (1.0 + P.A * u),
            r + t + u, hx + hy + hz, r * t * u)


@member(132)
def xd132(P, st, x, y, z):
    phi = atan2(y, x)
    th = acos(div(z, sqrt(x * x + y * y + z * z + 1e-4)))
    l = cos(10.0 * P.B * phi)
    if P.B <= 0:
        m = 0.5 * fabs(l + cos(10.0 * P.B * th))
    else:
        m = 0.25 * sq(l + cos(10.0 * P.B * th))
    if P.C <= 0:
        r = larger(m, -0.01 * P.C)
    else:
        r = smaller(m, 2.0 - m * m * m - 0.02 * P.C)
    r = r + 1.0
    f = P.A * r + 1.0 - P.A
    return (f * x, f * y, f * z, r, phi, th)


@member(134)
def xd134(P, st, x, y, z):
    k = 5.0 * P.aB
    i = rnd(k * x)
    j = rnd(k * y)
    fx = k * x - i
    fy = k * y - j
    o = div(1.0, sqrt(fx * fx + fy * fy + 0.001)) - 1.9961
    if o <= 0:
        return (x, y, z, o, fx, fy)
    S = sin(P.A * o)
    if P.B < 0 and odd(wrap32(int(i) + int(j))):
        S = -S
    K = cos(P.A * o)
    m = 0.2 * fabs(P.iB)
    return (x + m * (K * fx - S * fy - fx), y + m * (K * fy + S * fx - fy),
            z + 0.002 * P.C * P.iB * P.aA * o, o, fx, fy)


@member(135)
def xd135(P, st, x, y, z):
    k = 5.0 * P.aB
    cs = []
    ss = []
    for q in (x, y, z):
        ph = TWO_PI * (k * q - rnd(k * q))
        cq = 1.0 - cos(ph)
        sq_ = sin(ph)
        if P.B < 0:
            sq_ = sq_ * cq
        cs.append(cq)
        ss.append(sq_)
    cx, cy, cz = cs
    sx, sy, sz = ss
    e = 0.1 * fabs(P.iB) * P.A
    f = 0.1 * P.C
    return (x - (cz * cy + f) * sx * e, y - (cz * cx + f) * sy * e, z - (cy * cx + f) * sz * e,
            cx * cy * cz, cx + cy + cz, sx + sy + sz)


@member(139)
def xd139(P, st, x, y, z):
    s = P.B * (x * x + y * y + z * z)
    S = sin(s)
    K = cos(s)
    h = 0.1 * P.C * S
    A = P.A
    return (x + A * (x * K - y * z * S + (y + z) * h - x),
            y + A * (y * K - z * x * S + (z + x) * h - y),
            z + A * (z * K - x * y * S + (x + y) * h - z),
            s, K, z)


@member(140, draws=True)
def xd140(P, st, x, y, z):
    n = rnd(10.0 * P.C * P.C) + 3.0
    e = div(10.0 * P.aA, P.aC + 1.0)
    f = div(1.0, 2.0 * n - 1.0) - 1.0
    u1 = st.u()
    l = rnd(n * u1 - 0.5)
    o = div(2.0 * l, n) + f
    v = sqrt(1.0 - o * o)
    t = 2.399963229728653 * l
    S = sin(t)
    K = cos(t)
    p = x
    if P.A < 0 and odd(l):
        p = -p
    q = y
    if P.B < 0 and odd(l):
        q = -q
    aB = P.aB
    if P.C >= 0:
        g = q * v + p * o
        X = ((S * z + g * K) * e + K * v) * aB
        Y = ((q * o - p * v) * e + o) * aB
        Z = ((K * z - g * S) * e - S * v) * aB
    else:
        X = (K * v + p * e) * aB
        Y = (q * e + o) * aB
        Z = (e * z - S * v) * aB
    return (X, Y, Z, o, t, K)


@member(141, draws=True)
def xd141(P, st, x, y, z):
    u1 = st.u()
    b = TWO_PI * 0.01 * P.aC * u1
    u2 = st.u()
    c = TWO_PI * u2 if P.C >= 0 else PI * u2 + PI
    d = fabs(sin(8.0 * c)) if P.A < 0 else 0.0
    e = fabs(sin(24.0 * b)) if P.B < 0 else 0.0
    f = (1.0 + 0.2 * e) * P.aA * (1.0 + 0.2 * d)
    h = 1.0 - f * cos(c)
    return (P.aB * h * cos(b), P.aB * h * sin(b), P.aB * f * sin(c), b, c, e + d)


@member(142, draws=True)
def xd142(P, st, x, y, z):
    a = 100.0 * P.aA
    b = 0.01 * P.aC
    aB = P.aB
    if P.B >= 0:
        c = a + b * a
    else:
        c = a + (a + 1.0 - b) * b
    f = TWO_PI * st.u()
    S = sin(f)
    K = cos(f)
    t = st.u() * (c + 1.0 - b * b)
    if t < a:
        u = st.u()
        X, Y, Z = K * aB, S * aB, (u - 0.5) * aB * a
    elif t >= c:
        u3 = st.u()
        u4 = st.u()
        u = 1.0 - fabs(u3 - u4)
        if b > u:
            u = st.u() * (1.0 - b) + b
        H = a
        if P.B < 0:
            H = 1.0 - u + a
        if P.C < 0 and b < 1:
            H = H + sin(div((1.0 - u) * PI, 1.0 - b)) * (1.0 - b)
        Z = 0.5 * aB * H
        if st.u() > 0.5:
            Z = -Z
        X = u * aB * K
        Y = u * aB * S
    else:
        u = st.u()
        X = K * aB * b
        Y = S * aB * b
        if P.B >= 0:
            Z = (u - 0.5) * aB * a
        else:
            Z = (a + 1.0 - b) * (u - 0.5) * aB
    if P.A < 0:
        m = 1.0 + 0.2 * fabs(sin(8.0 * f))
        X = X * m
        Y = Y * m
    return (X, Y, Z, u, f, S)


@member(143, draws=True)
def xd143(P, st, x, y, z):
    aB = P.aB
    b = 4.0 * P.aA if P.A >= 0 else 8.0 * P.aA
    c = 0.6 - 0.3 * P.aA
    d = 2.0 * b + 1.0 + c
    o = 0.5 * b + 1.0
    f = TWO_PI * st.u()
    S = sin(f)
    K = cos(f)
    u = st.u() * (o * o - c * c + d)
    if u < c:
        v = st.u()
        X, Y, Z = K * aB * c, S * aB * c, (v - 0.5) * aB
        w = 0.0
    else:
        g = f * P.aC
        if P.C >= 0:
            w = 2.0 * 0.3183098861837907 * g + 1.0
            i = rnd(w - 0.5)
            if odd(i):
                w = 1.0 - w + i
            else:
                w = w - i
        else:
            w = sq(cos(g))
        if P.A < 0:
            if not (w <= 0.75):
                w = 0.75
            if w < 0.3:
                w = 0.3
            w = w - 0.3
        if u >= d:
            Z = 0.5 * aB
            D = 1.0
            if st.u() > 0.5:
                Z = -0.5 * aB
                D = 2.0 - c if P.B < 0 else 1.0
            E = w * b + D
            u4 = st.u()
            u5 = st.u()
            v = (1.0 - fabs(u4 - u5)) * E
            if c > v:
                v = st.u() * (E - c) + c
            X = v * aB * K
            Y = v * aB * S
        else:
            v = st.u()
            R = (w * b + (((1.0 - v) * (1.0 - c) + 1.0) if P.B < 0 else 1.0)) * aB
            X, Y, Z = R * K, R * S, (v - 0.5) * aB
    return (X, Y, Z, v, f, w)


@member(148, draws=True)
def xd148(P, st, x, y, z):
    b = 2.0 * st.u() - 1.0
    d = TWO_PI * st.u()
    l = 1.000000001 - b * b
    if P.A == 0:
        m = 0.0
    else:
        m = div(P.A, P.C * 0.1 * 0.1 * P.C * l + 0.02)
        m = m * (b + 1.0) if P.B >= 0 else m * b
        if P.C < 0:
            m = m + l
    sl = sqrt(l)
    sd, cd = sin(d), cos(d)
    return (sl * cd * P.aB, (m + b) * P.aB, sl * sd * P.aB, d, b, sd * sd * cd * cd * l)


def _sectors(P, st, p, q, r):
    j = rnd(P.aC - 0.5)
    n = j + 1.0
    g = div(30.0 * P.aA * P.aB, n)
    i = ifl(n * st.u())
    m = ifl(st.u() * (rnd(10.0 * (P.aC + 0.0501)) - 10.0 * j))
    o = div(TWO_PI * i, n)
    w = P.aB * (1.0 + div(6.0 * m, n))
    p1 = p
    if P.A < 0 and odd(i):
        p1 = -p1
    if P.C < 0 and odd(m):
        p1 = -p1
    q1 = q
    if P.B < 0 and odd(i):
        q1 = -q1
    co, so = cos(o), sin(o)
    first = (p1 * co - q1 * so) * g + w * co
    second = (p1 * so + q1 * co) * g + w * so
    return first, second, g * r, p1, q1, co


@member(111, draws=True)
def xd111(P, st, x, y, z):
    f, s, t, p1, q1, co = _sectors(P, st, x, y, z)
    return (f, s, t, p1, q1, co)


@member(149, draws=True)
def xd149(P, st, x, y, z):
    f, s, t, p1, q1, co = _sectors(P, st, y, z, x)
    return (t, f, s, p1, q1, co)


@member(150, draws=True)
def xd150(P, st, x, y, z):
    f, s, t, p1, q1, co = _sectors(P, st, z, x, y)
    return (s, t, f, p1, q1, co)


@member(151, draws=True)
def xd151(P, st, x, y, z):
    u1 = st.u()
    a = 0.0001 * P.C * P.C
    if not (a <= (6.0 * P.A * P.A + a) * u1):
        f = 0.1 * P.aC * P.aB
        return (f * x, f * y, f * z, x, y, z)
    n = int(rnd(6.0 * st.u() - 0.5))
    if n == -1 or n == 6:
        n = 5
    s = 10.0 * P.aA
    px, py, pz = s * x, s * y, s * z
    An = P.A < 0
    Cn = P.C < 0
    Bn = P.B < 0
    if n == 0:
        w = -pz if An else py
        X = -w if Cn else px
        Y = px + 1.0 if Cn else w + 1.0
        Z = py if An else pz
    elif n == 1:
        if Bn:
            py, pz = -py, -pz
        F = -pz if An else py
        X = F if Cn else px
        Y = -px - 1.0 if Cn else F - 1.0
        Z = py if An else pz
    elif n == 2:
        if Bn:
            px, py = py, -px
        F = -py if An else px
        X = pz + 1.0 if Cn else F + 1.0
        Y = px if An else py
        Z = -F if Cn else pz
    elif n == 3:
        if Bn:
            px, py = -py, px
        F = -py if An else px
        X = -pz - 1.0 if Cn else F - 1.0
        Y = px if An else py
        Z = F if Cn else pz
    elif n == 4:
        if Bn:
            py, pz = -pz, py
        G = -px if An else pz
        X = pz if An else px
        Y = G if Cn else py
        Z = -py + 1.0 if Cn else G + 1.0
    else:
        if Bn:
            py, pz = pz, -py
        G = -px if An else pz
        X = pz if An else px
        Y = -G if Cn else py
        Z = py - 1.0 if Cn else G - 1.0
    return (X * P.aB, Y * P.aB, Z * P.aB, x, y, z)


def _bumps(P, r, q):
    b = 2.0 * P.aB
    e = sin(2.0 * b * PI * r)
    if e >= 0:
        h = cos(b * PI * q)
        v = b * q
    else:
        h = sin(b * PI * q)
        v = b * q - 0.5
    l = fabs(e) * fabs(h)
    m = l
    if P.B < 0:
        m = larger(1.08 * l - 0.08, 0.0)
    m = _tanh_sin2(m, P, 1.0)
    gain = fabs(P.iB) * m * P.A
    return gain, (l, 0.1 * P.iB * rnd(v), 0.05 * P.iB * rnd(2.0 * b * r - 0.5))


@member(152)
def xd152(P, st, x, y, z):
    g, ex = _bumps(P, y, z)
    return (x + g, y, z) + ex


@member(153)
def xd153(P, st, x, y, z):
    g, ex = _bumps(P, z, x)
    return (x, y + g, z) + ex


@member(154)
def xd154(P, st, x, y, z):
    g, ex = _bumps(P, y, x)
    return (x, y, z + g) + ex


def _hold_lo(v, lo, hi):
    # NaN or below takes the lower bound, above takes the upper bound
    if not (v >= lo):
        return lo
    if v > hi:
        return hi
    return v


@member(155)
def xd155(P, st, x, y, z):
    b = 2.0 * P.aB
    e = 0.25 * fabs(P.iB)
    g = e / 2.0
    h = sin(2.0 * b * PI * y)
    m = sin(2.0 * b * PI * z)
    if (h < 0) != (m < 0):
        v = sin(b * PI * x)
        t = rnd(b * x - 0.5)
        k = 2.0 * t + 1.0
    else:
        v = cos(b * PI * x)
        t = rnd(b * x)
        k = 2.0 * t
    w = fabs(m) * fabs(h) * fabs(v)
    if P.B < 0:
        w = larger(1.08 * w - 0.08, 0.0)
    j = rnd(2.0 * b * y - 0.5)
    ex = (w, 0.1 * P.iB * t, 0.1 * P.iB * j)
    if P.A == 0:
        return (x, y, z) + ex
    cx = k * e
    cy = (j + 0.5) * e
    cz = (rnd(2.0 * b * z - 0.5) + 0.5) * e
    W = tanh((0.2 * P.aC + 1.0) * w) if P.C != 0 else w
    F = 5.0 * P.A * W
    X = x + (x - cx) * F
    Y = y + (y - cy) * F
    Z = z + (z - cz) * F
    if P.C < 0:
        X = _hold_lo(X, cx - e, cx + e)
        Y = _hold_lo(Y, cy - g, cy + g)
        Z = _hold_lo(Z, cz - g, cz + g)
    return (X, Y, Z) + ex


@member(156)
def xd156(P, st, x, y, z):
    a = 3.4641 * P.aB * x
    b = 4.0 * P.aB * y
    c = rnd(b)
    e = rnd(a)
    if odd(c):
        e = e - 0.5 if a <= e else e + 0.5
    # AMBIGUOUS: f is taken from e after its half shift (the sentences run in order)
    f = e - 0.5 if a <= e else e + 0.5
    l = c - 1.0 if b <= c else c + 1.0
    h = 0.75 * sq(b - c) + sq(a - e)
    m = 0.75 * sq(b - l) + sq(a - f)
    if h <= m:
        col, row = e, c
        m = h
    else:
        col, row = f, l
    o = m + 0.1
    if P.B >= 0:
        r = div(0.131, o) - 0.31
    else:
        r = larger(div(0.144, o) - 0.44, 0.0)
    r = _tanh_sin2(r, P, 0.5)
    return (x, y, z + fabs(P.iB) * r * P.A, 3.0 * m, 0.1 * P.iB * col, 0.1 * P.iB * row)


# ================================================================ XD165 .. XD212

@member(165, draws=True)
def xd165(P, st, x, y, z):
    aA = P.aA
    if P.A < 0:
        b = 2.0 * aA - 1.0
        f = 1.0 - b * b
        u1 = st.u()
        if f > (4.0 * aA + f) * u1:
            c = st.u() + st.u()
            if c > 1:
                c = 2.0 - c
            d = 1.00000000001 - b * b
            a = c * sqrt(d)
        else:
            c = st.u()
            b = 2.0 * aA * c - 1.0
            d = 1.00000000001 - b * b
            a = sqrt(d)
    else:
        c = st.u()
        b = 2.0 * aA * c - 1.0
        d = 1.00000000001 - b * b
        a = sqrt(d)
    f = TWO_PI * st.u()
    if P.B < 0:
        a = 1.0 - sq(1.0 - a)
    if P.C > 0:
        a = a * (1.0 + div(0.4 * sin((b + 1.0) * P.aC), 0.2 * P.aC + 1.0))
    elif P.C < 0:
        a = a * ((1.0 - div(0.45 * sin((4.0 - sq(1.0 - b)) * P.aC), 0.3 * P.aC + 1.0))
                 * (1.0 - (b + 1.0) * smaller(0.05 * P.aC, 0.5)))
    aB = P.aB
    sf, cf = sin(f), cos(f)
    return (a * aB * cf, b * aB, a * aB * sf, f, c, sf * sf * cf * cf * d)


@member(166)
def xd166(P, st, x, y, z):
    if P.C >= 0:
        passes = 2 if P.B >= 0 else 3
    else:
        passes = 4 if P.B >= 0 else 5
    d = 0.1 * P.aC - 3.0
    k = P.aB - 3.0
    A = P.A
    X, Y = x, y
    for _ in range(passes):
        nx = A * (sin(k * Y) + 1.5 * sin(k * X)) + P.omA * X
        ny = A * (sin(d * X) + 1.5 * sin(d * Y)) + P.omA * Y
        X, Y = nx, ny
    dx, dy = X - x, Y - y
    return (div(X, P.aA + 1.0), div(Y, P.aA + 1.0), z, dx, fabs(dy) + fabs(dx), sqrt(dx * dx + dy * dy))


def _helix(P, w, x, z):
    e = atan2(z, x) * 0.15915494309189535
    q = 10.0 * P.aB * w + e
    i = rnd(q - 0.5)
    T = (i + 1.0 - e) * 10.0 * P.aC
    c = 0.3 * fabs(P.iB) * P.aA
    if P.A <= 0:
        f = q - i
        if P.C == 0:
            u = 0.0
        elif P.C > 0:
            u = cos(T) * (f - 0.5) * c if P.B <= 0 else 0.5 * cos(T) * c * f
        else:
            u = 0.5 * c * cos(T) if P.B <= 0 else 0.0
        o = P.aA * cos(0.2 * T) + u
    else:
        f = q - i if P.B >= 0 else 1.0 - q + i
        if P.C < 0:
            o = (0.5 * cos(T) + f) * c
        elif P.C == 0:
            o = f * c
        else:
            o = (0.3 * cos(T) * f + 1.0) * c * f
    return o, f


@member(167)
def xd167(P, st, x, y, z):
    o, f = _helix(P, y, x, z)
    r = sqrt(x * x + z * z)
    s = div(o, r + 0.1) + 1.0
    return (x * s, y, z * s, r, atan2(z, x), f)


@member(168)
def xd168(P, st, x, y, z):
    rho = sqrt(x * x + y * y + z * z)
    o, f = _helix(P, asin(div(y, rho + 1e-9)), x, z)
    s = div(o, rho + 0.1) + 1.0
    return (s * x, s * y, s * z, rho, atan2(z, x), f)


@member(169, draws=True)
def xd169(P, st, x, y, z):
    a = 0.05 if P.B >= 0 else 0.2
    u1 = st.u()
    if u1 >= 0.99:
        c = 1.0 if st.u() >= 0.5 else 0.0
        u3 = st.u()
        u4 = st.u()
        a = (1.0 - fabs(u3 - u4)) * a
    else:
        c = st.u()
    g = TWO_PI * st.u()
    e = TWO_PI * P.aC * c
    if P.C >= 0:
        t = c - 0.5
    else:
        t = (6.0 * c * c - 15.0 * c + 10.0) * c * c * c - 0.5
    if P.A < 0:
        if P.B >= 0:
            a = a * (1.0 - 0.4 * sq(1.0 - fabs(sin(96.0 * e - g))))
        else:
            a = a * (1.0 - 0.3 * sq(1.0 - fabs(sin(24.0 * e - g))))
    aB = P.aB
    ce, se = cos(e), sin(e)
    return (ce * aB * (a * cos(g) + 1.0), (100.0 * P.aA * t + a * sin(g)) * aB,
            se * aB * (a * cos(g) + 1.0), c, g, se)


@member(170)
def xd170(P, st, x, y, z):
    d = P.B * sqrt(x * x + y * y + z * z)
    f = 1.0 if P.C == 0 else 1.0 + 0.01 * P.C * sin(TWO_PI * d)
    g = div(P.A, f * d + 0.01) + 1.0 - P.A
    return (g * x, g * y, g * z, d, g, z)


@member(173, draws=True)
def xd173(P, st, x, y, z):
    aA = P.aA
    done = False
    if P.A < 0:
        e = 2.0 * aA - 1.0
        h = e * e
        l = e + 1.0 if P.aC < 99.9999 else 0.0
        m = 1.0 - h
        r = (4.0 * aA + l + m) * st.u()
        if m > r:
            f = st.u() + st.u()
            if f > 1:
                f = 2.0 - f
            b = f * sqrt(1.00000000001 - h)
            g = TWO_PI * st.u()
            c = 0.01 * P.aC * g
            done = True
        elif r < l + m:
            f = st.u()
            e = 2.0 * aA * f - 1.0
            b = st.u() * sqrt(1.00000000001 - e * e)
            if st.u() <= 0.5:
                c = g = 0.06283185307179587 * P.aC
            else:
                c = g = 0.0
            done = True
    if not done:
        f = st.u()
        e = 2.0 * aA * f - 1.0
        b = sqrt(1.00000000001 - e * e)
        g = TWO_PI * st.u()
        c = 0.01 * P.aC * g
    if P.B < 0:
        b = b * b
    if P.C < 0 and e > 0:
        b = b * b
        e = 2.0 * e
    aB = P.aB
    return (cos(c) * b * aB, e * aB, -sin(c) * b * aB, g, f, b)


@member(174, draws=True)
def xd174(P, st, x, y, z):
    d = st.u()
    u2 = st.u()
    u3 = st.u()
    c = fabs(u2 - u3)
    e = (1.0 - c) * (d - 0.5) + 0.1 * P.C * c
    f = 20.0 * P.A * P.aB * (c - 0.5)
    if P.B >= 0:
        return (2.0 * P.aB * e, f, 0.0, e, c, d)
    return (2.0 * P.aB * e, 0.0, f, e, c, d)


@member(175)
def xd175(P, st, x, y, z):
    a = 4.0 * P.aB * z
    b = 4.0 * P.aB * x
    i = rnd(b)
    j = rnd(a)
    fb = b - i
    fa = a - j
    k = wrap32(int(i) + int(j))
    r4 = k & 3
    if r4 == 0:
        k = wrap32(k + 1)
        f, v = fa - 0.5, fb
    elif r4 == 1:
        f, v = fa + 0.5, fb
    elif r4 == 2:
        k = wrap32(k + 1)
        f, v = fb - 0.5, fa
    else:
        f, v = fb + 0.5, fa
    m = cos(PI * v) * cos(1.5707963267948966 * f)
    o = m
    if P.B < 0:
        o = larger(1.08 * m - 0.08, 0.0)
    o = _tanh_sin2(o, P, 1.0)
    return (x, y + fabs(P.iB) * o * P.A, z, m, v + 0.5, 0.1 * P.iB * k)


@member(176)
def xd176(P, st, x, y, z):
    s = y if P.B <= 0 else z
    f = rnd(4.0 * P.aB * s)
    e = f - 4.0 * P.aB * s
    g = rnd(4.0 * P.aB * x)
    b = g - 4.0 * P.aB * x
    if P.C != 0:
        d = 0.2 * P.C * (fabs(e) + fabs(b))
        g = g - (b + 1.0) * d if b <= 0 else g + (1.0 - b) * d
        f = f - (e + 1.0) * d if e <= 0 else f + (1.0 - e) * d
    a = 0.25 * fabs(P.iB)
    X = x + P.A * (g * a - x)
    s2 = s + P.A * (f * a - s)
    # AMBIGUOUS: the extra g is g after the C step (the value it last "becomes")
    if P.B <= 0:
        return (X, s2, z, g, b, e)
    return (X, y, s2, g, b, e)


@member(178, draws=True)
def xd178(P, st, x, y, z):
    u1 = st.u()
    u2 = st.u()
    d = fabs(u1 - u2)
    e = 1.0 - sq(1.0 - d) if P.A < 0 else d
    g = st.u()
    u4 = st.u()
    if P.aA <= u4:
        X = (((1.0 - P.aA) * e + P.aA) * 2.0 - 1.0) * P.aB
        s = P.B < 0
    else:
        X = ((1.0 - e) * 2.0 * P.aA - 1.0) * P.aB
        s = False
    if P.C != 0:
        o = 0.1 * P.aC + 1.0
        if s != (P.C > 0):
            Y = (1.0 - pow(o, d)) * P.aB * g
        else:
            Y = pow(o, 1.0 - d) * P.aB * g
    else:
        Y = g * P.aB * (1.0 - d)
    if st.u() < 0.5:
        Y = -Y
    return (X, Y, 0.0, d, g, Y)


@member(182)
def xd182(P, st, x, y, z):
    ax, ay, az = fabs(x), fabs(y), fabs(z)
    d = smaller(smaller(fabs(ax - ay), fabs(ax - az)), fabs(ay - az))
    if P.B >= 0:
        h = d
    else:
        h = 2.0 * smaller(smaller(smaller(ax, ay), az), d)
    o = div(3.0 * h, ax + 0.001 + ay + az)
    m = o if P.aB == 1.0 else pow(P.aB, o)
    if P.C > 0:
        m = m * (P.C + 1.0)
    elif P.C < 0:
        m = sq(sin((0.5 * P.aC + PI) * 0.5 * m))
    t = 4.0 * P.A * m + 1.0 - P.A
    return (t * x, t * y, t * z, o, t, d)


@member(183)
def xd183(P, st, x, y, z):
    f = cos(10.0 * P.aB * x)
    cz = cos(10.0 * P.aB * z)
    g = cz * f
    if P.B < 0:
        g = g * g
    if P.C > 0:
        g = g * sq(cos(P.C * x) * cos(P.C * z))
    elif P.C < 0:
        g = g * fabs(cos(P.C * x) * cos(P.C * z))
    return (x, y + 5.0 * P.A * g, z, f, cz, g)


@member(188)
def xd188(P, st, x, y, z):
    d = sqrt(x * x + y * y)
    g = atan2(y, x)
    e = g + 0.9 * sin(P.C * g) if P.C < 0 else g
    l = d * cos(20.0 * P.aB * e)
    m = fabs(l) if P.B < 0 else l
    if P.C > 0:
        m = m * sq(cos(P.C * g))
    return (x, y, P.omA * z + 5.0 * P.A * m, d, g, m)


def _cyl_de(P):
    return div(fabs(P.iB) * PI, 10.0), 3.183098861837907 * P.aB


@member(190)
def xd190(P, st, x, y, z):
    d, e = _cyl_de(P)
    r = larger(sqrt(x * x + z * z), 1e-10)
    g = atan2(z, x)
    j = rnd(div(e * y, r)) if P.B >= 0 else 0.0
    m = rnd(e * g) * d
    o = j * d * r
    l = y - o
    g1 = g - m
    u = sqrt(g1 * g1 * r * r + l * l)
    R = 0.5 * r * P.aA * d
    if u < 1e-20:
        u = l = g1 = 0.5 * r * P.aA * d
    if P.C != 0:
        w = div(u, larger(fabs(l), fabs(g1 * r))) - 1.0
        if P.A < 0:
            w = 0.5 * sin(12.0 * w)
        R = R + 0.05 * P.C * R * w
    ex = (2.0 * e * u, e * g1, e * l)
    if u > R:
        return (x, y, z) + ex
    t = div(R, u)
    cm, sm = cos(m), sin(m)
    return ((cm - sm * g1 * t) * r, t * l + o, (cm * g1 * t + sm) * r) + ex


def _o191(P, l):
    if P.C == 0:
        return 2.0 * P.aA
    if P.C < 0:
        return 2.0 * P.aA * (1.0 - fabs(l))
    return 2.0 * P.aA * fabs(l)


@member(191)
def xd191(P, st, x, y, z):
    d, e = _cyl_de(P)
    rho = sqrt(x * x + y * y)
    f = atan2(y, x)
    h = rnd(f * e) * d - f
    l = sin(P.C * rho)
    o = _o191(P, l)
    lam = o * h + f
    if P.A < 0:
        lam = lam + P.aA * d * l
    return (rho * cos(lam), rho * sin(lam), z + h * P.aA if P.B < 0 else z, rho, f, h * e)


@member(192)
def xd192(P, st, x, y, z):
    c = sqrt(x * x + z * z)
    s = c * P.aB
    if P.B >= 0:
        q = s * s
    else:
        q = ((0.375 * s - 1.875) * s + 2.5) * s * s * s
    return (x, y + 5.0 * P.A * (0.1 * P.C * q + c), z, c, y, z)


@member(193)
def xd193(P, st, x, y, z):
    k = 0.1 * fabs(P.iB)
    rho = sqrt(x * x + y * y)
    g = rnd(10.0 * P.aB * rho) * k - rho
    f = atan2(y, x)
    l = sin(P.C * f)
    o = _o191(P, l)
    u = o * g + rho
    if P.A < 0:
        u = u + P.aA * k * l
    return (u * cos(f), u * sin(f), z + g * P.aA if P.B < 0 else z, rho, f, z)


@member(194)
def xd194(P, st, x, y, z):
    k = 0.1 * fabs(P.iB)
    rho = sqrt(x * x + y * y)
    g = rnd(10.0 * P.aB * rho) * k
    h = g - rho
    f = atan2(y, x)
    r = rnd(10.0 * P.aB * z) * k - z
    if P.C != 0:
        m = 2.0 * P.aC * f * g if P.B < 0 else 2.0 * P.aC * f
        h = h + 0.5 * k * (2.0 * fabs(sin(m)) - 1.0 if P.A < 0 else sin(m))
        if P.C < 0:
            r = r + 0.5 * k * cos(m)
    t = h * P.aA + rho
    return (t * cos(f), t * sin(f), z + r * P.aA, rho, f, z)


@member(195)
def xd195(P, st, x, y, z):
    d, e = _cyl_de(P)
    rho = larger(sqrt(x * x + y * y + z * z), 1e-10)
    lam = atan2(z, x)
    th = asin(div(y, rho))
    g = rnd(PI * e)
    if P.B >= 0:
        thr = d * rnd(e * th)
    else:
        thr = d * (rnd(e * th - 0.5) + 0.5)
    w = th - thr
    c = rnd(2.0 * g * cos(thr))
    lamc = rnd(c * lam * 0.5 * 0.3183098861837907) * (TWO_PI if c == 0 else div(TWO_PI, c))
    G = (lam - lamc) * cos(th)
    J = sqrt(G * G + w * w)
    R = 0.5 * P.aA * d
    if J < 1e-20:
        J = w = G = R
    if P.C != 0:
        k = div(J, larger(fabs(w), fabs(G))) - 1.0
        if P.A < 0:
            k = 0.5 * sin(12.0 * k)
        R = R + 0.05 * P.C * R * k
    ex = (2.0 * e * J, lam, th)
    if J > R:
        return (x, y, z) + ex
    O = div(R, J)
    Pp = div(rho, sqrt(R * R + 1.0))
    cl, sl = cos(lamc), sin(lamc)
    ct, s_t = cos(thr), sin(thr)
    return ((cl * ct - (cl * s_t * w + sl * G) * O) * Pp,
            (ct * w * O + s_t) * Pp,
            ((cl * G - sl * s_t * w) * O + sl * ct) * Pp) + ex


# ---- curve tubes
def _tube_n(P):
    c = P.aC
    d = fabs(c - rnd(c))
    if d <= 0.009:
        return c, 1.0
    n = rnd(div(2.0, d))
    # AMBIGUOUS: "replaced by rnd(1/d) when that is even": "that" read as rnd(2/d)
    if not odd(n):
        n = rnd(div(1.0, d))
    return c, n


def _curve(P, c, h):
    D = 5.0 * P.aA * sin(c * h)
    F = 5.0 * P.aA * cos(c * h)
    K = ((F + 1.0) * cos(h), -D, -(F + 1.0) * sin(h))
    return D, F, K


def _frame(P, c, h, D, F):
    sh, ch = sin(h), cos(h)
    T = normalize3(-(F + 1.0) * sh - c * ch * D, -c * F, c * sh * D - (F + 1.0) * ch)
    if P.A == 0:
        U = (ch, 0.0, -sh)
    else:
        U = normalize3(F * ch, -D, -F * sh)
    W = cross(U, T)
    return T, U, W


def _sigma185(P, c, h, m, f):
    if P.B >= 0:
        sg = sin((c * h * 5.0 * P.aA + h) * 64.0 - m)
        return f * (1.0 - 0.4 * sq(1.0 - fabs(sg))), sg
    sg = sin((c * h * 5.0 * P.aA + h) * 24.0 - m)
    return f * (1.0 - 0.3 * sq(1.0 - fabs(sg))), sg


@member(185, draws=True)
def xd185(P, st, x, y, z):
    c, n = _tube_n(P)
    f = div(0.015 if P.B >= 0 else 0.06, 0.04 * P.aC + 1.0)
    h = TWO_PI * n * st.u()
    m = TWO_PI * st.u()
    sg = None
    if P.A < 0:
        f, sg = _sigma185(P, c, h, m, f)
    D, F, K = _curve(P, c, h)
    aB = P.aB
    sm, cm = sin(m), cos(m)
    sh, ch = sin(h), cos(h)
    if P.C < 0:
        T, U, W = _frame(P, c, h, D, F)
        pt = tuple(aB * (K[i] + f * (sm * W[i] + cm * U[i])) for i in range(3))
    else:
        G = c * F
        s = sqrt(G * G + 1.0)
        pt = ((div(G * sm * sh, s) + cm * ch) * f + ch) * aB, \
             (div(sm * f, s) + D) * aB, \
             ((div(G * sm * ch, s) - cm * sh) * f - sh) * aB
    return pt + (h, m, sg if P.A < 0 else c * h)


@member(186, draws=True)
def xd186(P, st, x, y, z):
    c, n = _tube_n(P)
    f = div(0.015 if P.B >= 0 else 0.06, 0.04 * P.aC + 1.0)
    h = TWO_PI * n * st.u()
    m = TWO_PI * st.u()
    aB = P.aB
    aA5 = 5.0 * P.aA
    sg = None
    sh, ch = sin(h), cos(h)
    cm = cos(m)
    if P.C < 0:
        F1 = 2.0 * c * aA5 * sin(c * h)
        H = (1.0 - 2.0 * fabs(cos(c * h))) * aA5 + 1.0
        if P.A < 0:
            if P.B >= 0:
                sg = sin((c * h * aA5 + h) * 96.0)
                f = f * (1.0 - 0.5 * sq(1.0 - fabs(sg)))
            else:
                sg = sin((c * h * aA5 + h) * 48.0)
                f = f * (1.0 - 0.4 * sq(1.0 - fabs(sg)))
        J = H * ch
        I = -H * sh
        if cos(c * h) >= 0:
            L = F1 * ch - H * sh
            K = -J - F1 * sh
        else:
            L = I - F1 * ch
            K = F1 * sh - J
        M = sqrt(K * K + L * L)
        X = (div(cm * f * K, M) + J) * aB
        Y = (I - div(cm * f * L, M)) * aB
    else:
        if P.A < 0:
            f, sg = _sigma185(P, c, h, m, f)
        D, F, _ = _curve(P, c, h)
        Pq = c * sh * D - (F + 1.0) * ch
        Q = -(F + 1.0) * sh - c * ch * D
        N = sqrt(Pq * Pq + Q * Q)
        X = ((F + 1.0) * ch + div(cm * f * Pq, N)) * aB
        Y = (-(F + 1.0) * sh - div(cm * f * Q, N)) * aB
    # AMBIGUOUS: Z = sin m * f * |B| uses f after its A < 0 factor
    Z = sin(m) * f * aB
    return (X, Y, Z, h, m, sg if P.A < 0 else c * h)


@member(199, draws=True)
def xd199(P, st, x, y, z):
    c, n = _tube_n(P)
    f = 0.05 if P.B >= 0 else 0.15
    k = rnd(div((c * 5.0 * P.aA + 1.0) * n, f))
    h = div(n * rnd(TWO_PI * k * st.u()), k)
    l = 2.0 if P.B >= 0 else 1.0
    if P.A >= 0:
        G, F1 = y, z
    else:
        an = l * c * h
        G = y * cos(an) + z * sin(an)
        F1 = z * cos(an) - y * sin(an)
    D, F, K = _curve(P, c, h)
    aB = P.aB
    sh, ch = sin(h), cos(h)
    if P.C < 0:
        T, U, W = _frame(P, c, h, D, F)
        TU = cross(T, U)
        pt = tuple(aB * (K[i] + f * (x * T[i] + F1 * U[i] + G * TU[i])) for i in range(3))
    else:
        H = c * F
        s = div(1.0, sqrt(H * H + 1.0))
        a1 = s * x + s * H * G
        pt = (((a1 * sh + F1 * ch) * f + ch) * aB,
              ((s * G - s * H * x) * f + D) * aB,
              ((a1 * ch - F1 * sh) * f - sh) * aB)
    return pt + (h, sh, ch)


@member(200, draws=True)
def xd200(P, st, x, y, z):
    c, n = _tube_n(P)
    a = 5.0 * P.A
    E = div(3.0, c + 0.5)
    g = div(0.025 if P.B >= 0 else 0.1, 0.08 * c + 1.0)
    l = TWO_PI * n * st.u()
    u = TWO_PI * st.u()
    t = c * l
    w = a * sin(t)
    d = a * cos(t)
    if P.C >= 0:
        be = l - E * sin(t)
        H = 1.0 - c * E * cos(t)
    else:
        be = l - div(3.0, c + 1.0) * cos(t)
        H = c * div(3.0, c + 1.0) * sin(t) + 1.0
    k = (d + 1.0 - 2.0 * P.aA) * H
    sb, cb = sin(be), cos(be)
    L = c * sb * w - k * cb
    M = -k * sb - c * cb * w
    N = sqrt(L * L + M * M)
    rr = d - 2.0 * P.aA + 1.0
    aB = P.aB
    return ((div(cos(u) * g * L, N) + rr * cb) * aB,
            (-rr * sb - div(cos(u) * g * M, N)) * aB,
            sin(u) * g * aB, l, u, t)


@member(201, draws=True)
def xd201(P, st, x, y, z):
    c, n = _tube_n(P)
    a = 5.0 * P.A
    E = div(3.0, c + 0.5)
    g = div(0.07 if P.B >= 0 else 0.16, 0.04 * c + 1.0)
    k = rnd(div((fabs(a) * c + 1.0) * n, g))
    r = div(n * rnd(TWO_PI * k * st.u()), k)
    t = c * r
    w = a * sin(t)
    d = a * cos(t)
    if P.C >= 0:
        be = r - E * sin(t)
        H = 1.0 - c * E * cos(t)
    elif P.A >= 0:
        be = r
        H = 1.0
    else:
        be = r - div(3.0, c + 1.0) * cos(t)
        H = c * div(3.0, c + 1.0) * sin(t) + 1.0
    q = (d + 1.0 - 2.0 * P.aA) * H
    sb, cb = sin(be), cos(be)
    J = c * sb * w - q * cb
    K = -q * sb - c * cb * w
    L = div(1.0, sqrt(J * J + K * K))
    rr = d - 2.0 * P.aA + 1.0
    aB = P.aB
    return (((L * J * x + L * K * y) * g + rr * cb) * aB,
            ((L * J * y - L * K * x) * g - rr * sb) * aB,
            g * z * aB, r, sb, cb)


def _push(P, v):
    p = 0.1 * P.C
    if P.B <= 0 and v < p:
        return v + 10.0 * P.A * (p - v - P.aB + 1.0)
    if P.B > 0 and v > p:
        return v - 10.0 * P.A * (v - p - P.B + 1.0)
    return v


@member(203)
def xd203(P, st, x, y, z):
    X = _push(P, x)
    return (X, y, z, X - x, y, z)


@member(204)
def xd204(P, st, x, y, z):
    Y = _push(P, y)
    return (x, Y, z, Y - y, z, x)


@member(205)
def xd205(P, st, x, y, z):
    Z = _push(P, z)
    return (x, y, Z, Z - z, x, y)


def _root_plane(P, x, p):
    if P.A >= 0:
        return 0.2 * P.B + x, 0.02 * P.C + p
    return 0.2 * P.B - x, 0.02 * P.C - p


def _root_out(P, x, p, third, Rx, Rp, rho, kconst):
    nx = P.omaA * x + P.aA * Rx
    np_ = P.omaA * p + P.aA * Rp
    k = (kconst * P.aA + P.omaA) if P.aA < 1 else kconst
    return nx, np_, third * k, (rho, fabs(nx - x) + fabs(np_ - p), third)


def _hold206(st):
    u1 = st.u()
    if st.mode == 0:
        st.branch = ifl(2.0 * st.u())
        if u1 < 0.005:
            st.mode = 2
        elif u1 < 0.01:
            st.mode = 1
    elif st.mode == 1:
        st.branch = wrap32(1 - st.branch)
        if u1 > 0.94:
            st.mode = 0
    elif st.mode == 2:
        if u1 > 0.96:
            st.mode = 0


def _sqrt_root(P, st, x, p):
    e, f = _root_plane(P, x, p)
    rho = sqrt(e * e + f * f)
    Rx = sqrt((rho + e) / 2.0)
    if f < 0:
        Rx = -Rx
    Rp = sqrt((rho - e) / 2.0)
    _hold206(st)
    if st.branch == 0:
        Rx, Rp = -Rx, -Rp
    return Rx, Rp, rho


@member(206, draws=True, stateful=True)
def xd206(P, st, x, y, z):
    Rx, Rp, rho = _sqrt_root(P, st, x, y)
    nx, ny, nz, ex = _root_out(P, x, y, z, Rx, Rp, rho, 0.7071)
    return (nx, ny, nz) + ex


@member(207, draws=True, stateful=True)
def xd207(P, st, x, y, z):
    Rx, Rp, rho = _sqrt_root(P, st, x, z)
    nx, nz, ny, ex = _root_out(P, x, z, y, Rx, Rp, rho, 0.7071)
    return (nx, ny, nz) + ex


@member(212, draws=True, stateful=True)
def xd212(P, st, x, y, z):
    u1 = st.u()
    if st.latch == 0:
        st.branch = ifl(3.0 * st.u())
        if u1 > 0.98:
            st.latch = 1
    else:
        if u1 > 0.95:
            st.latch = 0
    e, f = _root_plane(P, x, y)
    rho = pow(0.1666666666666667, e * e + f * f)
    phi = (atan2(f, e) + (st.branch + 1) * TWO_PI) * 0.3333333333333333
    nx, ny, nz, ex = _root_out(P, x, y, z, rho * cos(phi), rho * sin(phi), rho, 0.63)
    return (nx, ny, nz) + ex


@member(208, draws=True)
def xd208(P, st, x, y, z):
    a = P.aA
    b = 1.0 - a
    d = 2.0 * st.u() - 1.0
    f = 2.0 * st.u() - 1.0
    D1 = fabs(d) - b
    D2 = fabs(f) - b
    l = a * a
    Bn = P.B < 0
    c1 = D1 > 0 or (Bn and D2 < 0 and fabs(d) > fabs(f))
    c2 = D2 > 0 or (Bn and D1 < 0 and fabs(d) < fabs(f))
    if c1:
        l = l + D1 * D1
    if c2:
        l = l + D2 * D2
    aB = P.aB
    if not c1 and not c2:
        o, r, m = aB, aB * d, aB * f
    else:
        t = sqrt(l)
        q = 2.0 * a - t if P.A < 0 else a
        if P.C != 0:
            w = D1 + a if D1 > 0 else a
            q = q + 0.2 * P.C * (q - div(t * a, w + D2 if D2 > 0 else w))
        q = div(q, t)
        o = (q * a + b) * aB
        m = aB * (f if D2 <= 0 else div((q * D2 + b) * f, fabs(f)))
        r = aB * (d if D1 <= 0 else div((q * D1 + b) * d, fabs(d)))
    face = ifl(6.0 * st.u())
    if face == 0:
        pt, e1, e2 = (o, r, m), -f, d
    elif face == 1:
        pt, e1, e2 = (-o, r, m), f, d
    elif face == 2:
        pt, e1, e2 = (r, o, m), d, -f
    elif face == 3:
        pt, e1, e2 = (r, -o, m), d, f
    elif face == 4:
        pt, e1, e2 = (r, m, o), d, f
    else:
        pt, e1, e2 = (r, m, -o), -d, f
    return pt + (e1, e2, fabs(f) + fabs(d))


def _rows209(P, st):
    n = rnd(P.aC - 0.5) + 1.0
    i = ifl(n * st.u())
    b = div(10.0 * P.aA, n)
    g = div(2.0 * i - n + 1.0, n)

    def side():
        u = st.u()
        s = -1.0 if u < 0.5 else (1.0 if u < 1.0 else 3.0)
        return s * div(1.0, n)
    h = g + side() if P.C < 0 else g
    m = side() if P.A < 0 else 0.0
    return i, b, g, h, m


@member(209, draws=True)
def xd209(P, st, x, y, z):
    i, b, g, h, m = _rows209(P, st)
    aB = P.aB
    return ((b * x + (-h if P.B < 0 else h)) * aB, (b * y + g) * aB, (b * z + m) * aB, float(i), z, x + y)


@member(210, draws=True)
def xd210(P, st, x, y, z):
    i, b, g, h, m = _rows209(P, st)
    aB = P.aB
    return ((b * x + m) * aB, (b * y + g) * aB, (b * z + (-h if P.B > 0 else h)) * aB, float(i), x, y + z)


@member(211, draws=True, stateful=True)
def xd211(P, st, x, y, z):
    a = 4.0 * fabs(P.iB)
    d = 2.732050807568877 - a * x
    f = div(3.0, d * d + sq(a * y) + 1e-10)
    p = d * f - 0.7320508075688773
    q = y * f * a
    if st.u() > 0.9:
        # AMBIGUOUS: "toggled" read as latch = !latch (0 <-> 1)
        st.latch = 0 if st.latch != 0 else 1
    if st.latch != 0:
        st.branch = ifl(3.0 * st.u())
    else:
        if st.u() > 0.7:
            st.branch = ifl(3.0 * st.u())
    c = 0.25 * P.aB
    br = st.branch
    if br == 0:
        X, Y, Z = p * c, q * c, f * z
    elif br == 1 or br == 2:
        l = div(0.5, q * q + p * p + 1e-10)
        q1 = l * q
        p1 = l * p
        Z = 2.0 * l * f * z
        if br == 1:
            X = (1.732050807568877 * q1 - p1) * c
            Y = (1.732050807568877 * p1 + q1) * c
        else:
            X = (-1.732050807568877 * q1 - p1) * c
            Y = (-1.732050807568877 * p1 + q1) * c
    else:
        # branch 3 (a branch draw of 1) has no formula: the unchanged point, extras 0
        return (x, y, z, 0.0, 0.0, 0.0)
    return (X, Y, Z, X - x, Y - y, f)


# ================================================================ XD213 .. XD304

def quat_sqrt(q0, q1, q2, q3):
    if q1 == 0 and q2 == 0 and q3 == 0:
        if q0 < 0:
            return (0.0, 0.0, sqrt(-q0), 0.0)
        return (sqrt(q0), 0.0, 0.0, 0.0)
    v = sqrt(q3 * q3 + q2 * q2 + q1 * q1)
    m = sqrt(v * v + q0 * q0)
    if q0 < 0:
        g = sqrt((m - q0) * 0.5)
        return (div(v, 2.0 * g), div(q1 * g, v), div(q2 * g, v), div(q3 * g, v))
    g = sqrt((m + q0) * 0.5)
    return (g, div(q1, 2.0 * g), div(q2, 2.0 * g), div(q3, 2.0 * g))


@member(213, draws=True, stateful=True)
def xd213(P, st, x, y, z):
    if not isfinite(st.last_w):
        st.last_w = 0.0  # agreed: a non-finite last_w restarts from its initial value
    r = quat_sqrt(2.0 * P.A + x, 0.2 * P.B + y, 0.02 * P.C + z, st.last_w)
    u1 = st.u()
    if st.mode != 0:
        if st.mode == 1:
            st.branch = wrap32(1 - st.branch)
        if u1 > 0.96:
            st.mode = 0
    else:
        st.branch = ifl(2.0 * st.u())
        if u1 < 0.01:
            st.mode = 2
        elif u1 < 0.02:
            st.mode = 1
    if st.branch != 0:
        X, Y, Z = -r[0], -r[1], -r[2]
        st.last_w = -r[3]
    else:
        X, Y, Z = r[0], r[1], r[2]
        st.last_w = r[3]
    return (X, Y, Z, X - x, Y - y, Z - z)


def _wave214(P, x, y, z, w):
    k = P.A * w
    return (x + k * x, y + 0.1 * P.C * k * y, z + k * z, w, fabs(z) + fabs(x), z)


@member(214)
def xd214(P, st, x, y, z):
    a = 20.0 * P.aB * y
    if P.B >= 0:
        w = 2.0 * fabs(sin(a)) - 1.0
    else:
        w = (fabs(sin(a)) - 1.0) * cos(a)
    return _wave214(P, x, y, z, w)


@member(215)
def xd215(P, st, x, y, z):
    a = 20.0 * P.aB * y
    w = cos(a) if P.B >= 0 else sin(a)
    return _wave214(P, x, y, z, w)


def _xd216(P, x, y, z, variant):
    k = 5.0 * P.aB
    d = 0.2 * P.C
    e = atan2(z, x)
    g = e * k
    ky = k * y
    h = div(ky * ky, x * x + ky * ky + z * z + 1e-7)
    o = sin(g)
    fac = sq(1.0 - h) if variant == 216 else sq(1.0 - sq(cos(PI * h)))
    if P.B >= 0:
        u = (div(1.0, o * o + 1.0) - 0.5) * fac
    else:
        u = (div(1.0, fabs(o) + 1.0) - 0.5) * fac
    v = 20.0 * P.aA * u + 1.0
    Px, Py, Pz = v * x, v * y, v * z
    if P.C != 0 and P.A != 0:
        t = d * u * u * u if P.B > 0 else d * u * u
        S = sin(t)
        if variant == 216:
            if P.A < 0 and cos(g) < 0:
                S = -S
        else:
            if P.A < 0 and ((P.C > 0 and y < 0) or (P.C < 0 and cos(g) < 0)):
                S = -S
        K = cos(t)
        return (K * Px - cos(e) * S * Py, sqrt(Px * Px + Pz * Pz) * S + K * Py, K * Pz - sin(e) * S * Py,
                u, e, h)
    return (Px, Py, Pz, u, e, h)


@member(216)
def xd216(P, st, x, y, z):
    return _xd216(P, x, y, z, 216)


@member(217)
def xd217(P, st, x, y, z):
    return _xd216(P, x, y, z, 217)


@member(218)
def xd218(P, st, x, y, z):
    e = atan2(z, x)
    rho = sqrt(z * z + x * x)
    h = P.aB * rho
    if P.B <= 0:
        l = 20.0 * P.A * h * h * h * h
    else:
        l = 20.0 * P.A * h
    if P.C != 0:
        l = l + 20.0 * P.A * h * sin(P.C * h * h)
    cl, sl = cos(l), sin(l)
    return (x * cl - y * sl * cos(e), y * cl + rho * sl, z * cl - y * sl * sin(e), rho, e, y)


def _w219(P, x, y, z, k):
    e = atan2(z, x)
    g = sqrt(y * y + x * x + z * z + 1e-10)
    h = asin(div(y, g))
    if P.B <= 0:
        w = (1.0 - fabs(cos(h * k))) * (1.0 - fabs(cos(e * k)))
    else:
        t = cos(e * k) * cos(h * k)
        w = t * t * t * t
    if P.C > 0:
        W = w * sq(cos(P.C * h))
    elif P.C == 0:
        W = w
    else:
        W = w * sq(cos(P.C * e) * cos(P.C * h))
    return e, g, h, w, W


@member(219)
def xd219(P, st, x, y, z):
    e, g, h, w, W = _w219(P, x, y, z, 10.0 * P.B)
    s = 5.0 * P.A * W + 1.0
    return (s * x, s * y, s * z, w, e, h)


@member(220)
def xd220(P, st, x, y, z):
    k = 10.0 * P.aB
    e, g, h, w, W = _w219(P, x, y, z, k)
    v = 3.0 * P.aA * g * W
    if k <= P.aC:
        p = 2.0 * k
        if P.B < 0:
            v = -v
    else:
        p = 2.0 * P.aC
    V = -v if P.A < 0 else v
    s = 5.0 * P.aA * W + 1.0
    X = s * x
    Y = V * sin(p * h) * cos(h) + s * y
    Z = s * z
    if P.C < 0:
        F = V * sin(p * e)
        X = s * x - sin(e) * F
        Z = s * z + cos(e) * F
    return (X, Y, Z, w, e, h)


def _rot_copies(P, st):
    n = rnd(P.aC - 0.5) + 1.0
    d = 10.0 * P.aA
    j = ifl(n * st.u())
    phi = div(TWO_PI, n) * j
    return j, phi, d


@member(221, draws=True)
def xd221(P, st, x, y, z):
    j, phi, d = _rot_copies(P, st)
    y1 = -y if (odd(j) and P.B < 0) else y
    z1 = -z if (odd(j) and P.A < 0) else z
    cp, sp = cos(phi), sin(phi)
    aB = P.aB
    if P.C >= 0:
        pt = ((cp * x - y1 * sp) * aB + cp * d, (sp * x + y1 * cp) * aB + sp * d, z1 * aB)
    else:
        pt = (aB * x + cp * d, y1 * aB + sp * d, z1 * aB)
    return pt + (x, y1, phi)


@member(222, draws=True)
def xd222(P, st, x, y, z):
    j, phi, d = _rot_copies(P, st)
    y1 = -y if (odd(j) and P.A < 0) else y
    z1 = -z if (odd(j) and P.B < 0) else z
    cp, sp = cos(phi), sin(phi)
    aB = P.aB
    if P.C >= 0:
        pt = ((cp * x - z1 * sp) * aB + cp * d, y1 * aB, (sp * x + z1 * cp) * aB + sp * d)
    else:
        pt = (aB * x + cp * d, y1 * aB, z1 * aB + sp * d)
    return pt + (x, z1, phi)


@member(223, draws=True)
def xd223(P, st, x, y, z):
    j, phi, d = _rot_copies(P, st)
    x1 = -x if (odd(j) and P.A < 0) else x
    y1 = -y if (odd(j) and P.B < 0) else y
    cp, sp = cos(phi), sin(phi)
    aB = P.aB
    if P.C >= 0:
        pt = (x1 * aB, (y1 * cp + sp * z) * aB + sp * d, (cp * z - y1 * sp) * aB + cp * d)
    else:
        pt = (x1 * aB, y1 * aB + sp * d, aB * z + cp * d)
    return pt + (z, y1, phi)


@member(224)
def xd224(P, st, x, y, z):
    k = 10.0 * P.aB
    e = atan2(z, x)
    g = sqrt(y * y + x * x + z * z + 1e-10)
    h = asin(div(y, g))
    l = P.aC * h
    r = k * e
    if P.A >= 0:
        a = (cos(r) + cos(l)) * 0.5
    else:
        a = cos(r) * cos(l)
    if P.C >= 0:
        if P.B <= 0:
            w = (1.0 - fabs(cos(r))) * (1.0 - fabs(cos(l)))
            if P.A > 0:
                w = w + (1.0 - fabs(sin(r))) * (1.0 - fabs(sin(l)))
        else:
            w = fabs(a) * fabs(a) * fabs(a)
    else:
        if P.B <= 0:
            c = 2.0 * a * a - 1.0
            w = sq(0.5 * c * c * c * c * c + 0.5)
        else:
            w = fabs(a)
    s = 5.0 * P.aA * w + 1.0
    return (s * x, s * y, s * z, w, e, h)


@member(225, draws=True)
def xd225(P, st, x, y, z):
    c = rnd(P.aC - 0.5) + 1.0
    m = c * (rnd((P.aC - c + 1.0) * 100.0 - 0.5) + 1.0)
    f = div(TWO_PI, m)
    g = 0.0 if P.A < 0 else 1.0
    j = ifl(m * st.u())
    t = j * f * c
    S = sin(t)
    if P.C < 0:
        S = -S
    K = cos(t)
    y1 = -y if (P.B < 0 and odd(j)) else y
    aB = P.aB
    return (((K * x - S * z) * 0.5 + K * g) * aB,
            ((j - 0.5 * m) * 10.0 * P.aA * f + 0.5 * y1) * aB,
            ((S * x + K * z) * 0.5 + S * g) * aB, x, z, t)


def _cube_sym(P, st, x, y, z):
    p = (0.02 * P.C + 0.5) * 4.0 * P.A
    q = 4.0 * P.A
    if P.B >= 0:
        a, b, c = 0.5 * x + p, 0.5 * y + p, 0.5 * z + q
    else:
        a, b, c = 0.5 * x + p, 0.5 * y + q, 0.5 * z + p
    k = ifl(24.0 * st.u())
    e = k // 8  # k >= 0
    return k, e, a, b, c


@member(226, draws=True)
def xd226(P, st, x, y, z):
    k, e, a, b, c = _cube_sym(P, st, x, y, z)
    if k & 1:
        a = -a
    if k & 2:
        b = -b
    if k & 4:
        c = -c
    if P.B >= 0:
        if e == 1:
            a, b, c = a, c, -b
        elif e == 2:
            a, b, c = c, b, -a
    else:
        if e == 1:
            a, b, c = a, -c, b
        elif e == 2:
            a, b, c = b, -a, c
    aB = P.aB
    return (aB * a, aB * b, aB * c, z, y, 0.05 * k)


@member(227, draws=True)
def xd227(P, st, x, y, z):
    k, e, a, b, c = _cube_sym(P, st, x, y, z)
    if P.B >= 0:
        if k & 1:
            a, b = b, -a
        if k & 2:
            a, b = -a, -b
        if k & 4:
            a, c = -a, -c
        if e == 1:
            b, c = c, -b
        elif e == 2:
            a, c = c, -a
    else:
        if k & 1:
            a, c = c, -a
        if k & 2:
            a, c = -a, -c
        if k & 4:
            a, b = -a, -b
        if e == 1:
            b, c = -c, b
        elif e == 2:
            a, b = b, -a
    aB = P.aB
    return (aB * a, aB * b, aB * c, z, y, 0.05 * k)


@member(231)
def xd231(P, st, x, y, z):
    k = 10.0 * fabs(P.iB)
    d = (x + 0.0002 * fabs(x)) * k
    e = 0.005 * P.C
    n = 0.1 * P.aB * P.aA
    c = div(2.0 * d * d * (1.0 - e), d * d + 1.0) + k * y + d * e
    X = n * c + P.omaA * x
    Y = n * (div(2.0 * c * c * (1.0 - e), c * c + 1.0) + c * e - d) + P.omaA * y
    Z = z if P.B >= 0 else z - 0.07 * P.aA * z
    return (X, Y, Z, 0.0, X - x, Y - y)


def wave(P, q):
    """The wave profile W(q)."""
    aC = P.aC
    if aC < 20:
        w = 0.15 * aC * sin(2.0 * q)
    elif aC < 60:
        w = (0.2 * fabs(sin(q)) - 0.1) * (40.0 - aC)
    elif aC < 80:
        q1 = q * 0.3183098861837907
        f = 11.0 * (q1 - rnd(q1 - 0.5))
        if f > 1:
            f = 1.1 - 0.1 * f
        w = (0.15 * f - 0.1) * (80.0 - aC)
    else:
        s = sin(2.0 * q)
        c = cos(2.0 * q)
        if s * c < 0:
            s = c - 1.0 if c >= 0 else c + 1.0
        w = 0.1 * (aC - 80.0) * s
    return clamp(w, -0.5, 0.5) + 0.5


@member(237, draws=True)
def xd237(P, st, x, y, z):
    s = 0.25 * P.aB
    g = 0.2 * P.aA + 0.2
    e = 0.02 * P.aC if (P.C >= 0 or P.aC >= 50) else 0.016 * P.aC + 0.2
    f = e * e + 1.0
    b = 1.6 * P.aA
    h = 0.08 * P.aA + 0.07
    G = 0.35 - g
    Q = 0.030624999999999996
    m = st.u() * (0.7 * (e + 1.0) + f)
    if m <= f:
        u2 = st.u()
        u3 = st.u()
        t = 1.0 - fabs(u2 - u3)
        rho = t
        q = 0.35
        if P.C < 0 and t > 0.825:
            D = div(0.175, sqrt(sq(t - 0.825) + Q))
            rho = D * (t - 0.825) + 0.825
            q = 0.35 - 0.175 * (1.0 - D)
        r = -q if m > 1 else q
    else:
        t = st.u() - 0.5
        r = 0.7 * t
        rho = 1.0
        nn = fabs(r) - 0.175
        if P.C < 0 and nn > 0:
            D = div(0.175, sqrt(nn * nn + Q))
            rho = 1.0 - 0.175 * (1.0 - D)
            r = D * nn + 0.175
            if t < 0:
                r = -r
    # AMBIGUOUS: the angle draw "u4" is simply the next draw (the m > f path has drawn only u2)
    u4 = st.u()
    phi = TWO_PI * u4
    Pp = rho * cos(phi)
    R = rho * sin(phi)
    F = 0.0
    if P.A != 0:
        if r > G and b > fabs(R) and h > fabs(Pp):
            I = 1.0 - cos(div(R * 1.5707963267948966, b))
            if P.A > 0:
                I = I * I * I * I
            K = 1.0 - cos(div(Pp * 1.5707963267948966, h))
            F = (1.0 - K * K) * (1.0 - I) * g
        if P.A < 0 and r > G and b > fabs(Pp) and h > fabs(R):
            J = (1.0 - sq(1.0 - cos(div(R * 1.5707963267948966, h)))) * cos(div(Pp * 1.5707963267948966, b)) * g
            if J > F:
                F = J
    if P.B < 0 and rho < 0.4:
        F = F + 0.25 * cos(4.0 * rho)
    if F > 0 and r > 0.35 - F:
        r = 0.35 - F
    Y = (r + 0.35) * s
    k = ((r / 0.7 + 0.5) * (1.0 - e) + e) * s
    return (k * Pp, Y, k * R, 2.0 * t if m > f else t, u4, Y)


@member(238, draws=True)
def xd238(P, st, x, y, z):
    b = 2.0 * P.aB
    d = st.u() * (0.5 * P.aA + b)
    e = 0.0
    if d <= b:
        e = st.u()
    g = 1.0 - e
    aC = P.aC
    if P.C == 0:
        h = 1.0
    elif P.C < 0:
        # AMBIGUOUS: e^64 and e^8 through libm pow; small powers (2, 3, 4) as products
        h = ((0.4 * sq(sin((aC + 2.0) * g * 0.25 + aC)) + 0.05 + 0.8 * sq(cos(1.3 * aC + 0.04 * aC * g)))
             * (1.0 - pow(e, 64.0)))
    elif P.C <= 50:
        t4 = 4.0 - 0.06 * P.C
        h = 1.0 - pow(t4 * t4 * t4 * t4, e)
    else:
        L = 0.1 * P.C - 5.0
        T = 0.04 * L * L
        t4 = 0.06 * P.C - 2.0
        h = pow(t4 * t4 * t4 * t4, g) * (1.0 - T) + (1.0 - pow(e, 8.0)) * T
    u3 = st.u()
    phi = TWO_PI * u3
    t = 0.0
    omh4 = 1.0 - sq(sq(1.0 - h))
    if P.B < 0:
        cc = cos(div(10.0 * g * b, P.aA + 0.01) + phi)
        t = 0.2 * omh4 * cc * cc * cc * cc
    if P.A < 0:
        w = smaller(2.0 - 2.0 * fabs(sin(6.0 * phi)), 1.0)
        t = 0.25 * omh4 * w if P.B >= 0 else w * t
    R = t + h
    S = R * P.aA
    if d > b:
        u4 = st.u()
        u5 = st.u()
        S = S * (1.0 - fabs(u4 - u5))
    return (S * cos(phi), -e * b, S * sin(phi), e, u3, R)


def _r239(P, phi, c1, k2, lo_neg, k_neg):
    if P.A < 0 and P.B >= 0:
        return 1.0 - fabs(cos(c1 * phi))
    if P.B < 0 and P.A >= 0:
        return clamp(1.5 * cos(k2 * phi) + 0.5, 0.0, 1.0)
    if P.A < 0 and P.B < 0:
        return larger(cos(k2 * phi) - k_neg, lo_neg)
    return 0.0


def _wave_r(P, r, e, b, phi):
    if P.C == 0:
        return 0.2 * r
    q = div(4.0 * e * b, P.aA + 0.01)
    if P.C > 0:
        q = q + phi
    if P.A < 0 or P.B < 0:
        return 0.4 * r * wave(P, q)
    return 0.4 * wave(P, q)


@member(239, draws=True)
def xd239(P, st, x, y, z):
    b = 2.0 * P.aB
    d = st.u() * (P.aA + b)
    if d <= b:
        e = st.u()
    else:
        e = 1.0 if st.u() > 0.5 else 0.0
    u3 = st.u()
    phi = TWO_PI * u3
    r = _r239(P, phi, 6.0, 12.0, -0.7, 0.7)
    r = _wave_r(P, r, e, b, phi)
    R = r + 1.0
    S = R * P.aA
    if d > b:
        u4 = st.u()
        u5 = st.u()
        S = S * (1.0 - fabs(u4 - u5))
    return (S * cos(phi), e * b, S * sin(phi), e, u3, R)


@member(240, draws=True)
def xd240(P, st, x, y, z):
    b = 2.0 * P.aB
    d = st.u() * (P.aA + b)
    u2 = st.u()
    u3 = st.u()
    t = fabs(u2 - u3)
    e = 0.0 if d > b else t
    u4 = st.u()
    phi = TWO_PI * u4
    r = _r239(P, phi, 6.0, 12.0, -0.7, 0.7)
    r = _wave_r(P, r, e, b, phi)
    R = r + 1.0
    S = (1.0 - t * t * t) * R * P.aA
    return (S * cos(phi), e * b, S * sin(phi), t, u4, R)


@member(241, draws=True)
def xd241(P, st, x, y, z):
    L = 50.0 * P.aA
    s = 0.25 * P.aB
    body = L > st.u() * (L + 2.0)
    t = 2.0 * st.u() - 1.0
    u3 = st.u()
    phi = TWO_PI * u3
    C = P.C
    if body:
        th = 1.5707963267948966 * t
        c2 = sq(cos(th))
        if C == 0:
            R = 1.0
        elif C < 0:
            R = 1.0 - 0.9 * (1.0 - sq(1.0 - c2)) * (sq(cos(P.aC * th)) - 0.11111111)
        elif C <= 10:
            R = 1.0 - 0.08 * P.aC * c2
        elif C < 20:
            R = 1.0 - 0.8 * (1.0 - pow(sq(0.4 * C - 3.0), 1.0 - c2))
        elif C < 30:
            th1 = smaller(fabs(th) + 0.05 * PI * (C - 20.0), 1.5707963267948966)
            R = 1.0 - 0.8 * (1.0 - pow(25.0, 1.0 - sq(cos(th1))))
        else:
            R = 1.0 + 0.8 * (1.0 - sq(1.0 - c2)) * sin(5.0 * (C - 30.0) * (1.0 - fabs(t)))
    else:
        R = 1.0 - t * t
        if R > 0:
            R = sqrt(R)
    c = R * cos(phi)
    if P.B < 0:
        c = 1.0 - sq(1.0 - fabs(c)) * (1.0 - fabs(c))
        if cos(phi) < 0:
            c = -c
    n = R * sin(phi)
    if P.A < 0:
        n = clamp(n, -0.5, 0.5)
    Y = s * n
    Z = -s * c
    if body:
        X = 0.5 * L * s * t
        E1 = t
    else:
        X = (t - 0.5 * L) * s if t <= 0 else (t + 0.5 * L) * s
        E1 = 1.0 - t
    return (X, Y, Z, E1, u3, R)


@member(242, draws=True)
def xd242(P, st, x, y, z):
    s = 0.5 * P.aB
    u1 = st.u()
    al = TWO_PI * u1
    u2 = st.u()
    be = TWO_PI * u2
    r = _r239(P, be, 7.0, 14.0, -0.5, 0.25)
    if P.A < 0 and P.B >= 0:
        r = 1.0 - fabs(sin(7.0 * be))
    if P.C == 0:
        r = 0.2 * r
    else:
        q = rnd(div(4.0, P.aA + 0.01)) * al
        if P.C > 0:
            q = q + 3.0 * be
        if P.A < 0 or P.B < 0:
            r = 0.2 * r * wave(P, q)
        else:
            r = 0.25 * wave(P, q)
    K = cos(be) if (P.A < 0 or P.B < 0) else P.aA * cos(be)
    Pp = ((1.0 - K) * r + 1.0) * P.aA
    Q = (1.0 - Pp * cos(be)) * s
    return (Q * cos(al), Q * sin(al), 2.0 * s * Pp * sin(be), u1, u2, r)


@member(243)
def xd243(P, st, x, y, z):
    al = atan2(y, x)
    rho = sqrt(y * y + x * x + 1e-10)
    be = atan2(z, rho - P.aB)
    if P.A < 0 and P.B >= 0:
        r = 1.0 - fabs(sin(8.0 * be))
    elif P.B < 0 and P.A >= 0:
        r = clamp(1.5 * cos(16.0 * be) + 0.5, 0.0, 1.0) - 0.25
    elif P.A < 0 and P.B < 0:
        r = larger(cos(16.0 * be) - 0.25, -0.5)
    else:
        r = 0.0
    if P.C != 0:
        q = 12.0 * al
        if P.C > 0:
            q = q + 6.0 * be
        r = wave(P, q) * r if (P.A < 0 or P.B < 0) else wave(P, q)
    h = 4.0 * P.aA * r
    k = (1.0 - div(P.aB, rho)) * h + 1.0
    if k < 1:
        k = div(1.0, 3.0 - 2.0 * k)
        h = h * k
    return (k * x, k * y, z + h * z, be, al, r)


XD[250] = xd243  # the factory makes an XD243 for 250


@member(253)
def xd253(P, st, x, y, z):
    c = 0.25 * fabs(P.iB)
    d = 4.0 * P.aB
    rho = larger(sqrt(x * x + z * z), 1e-10)
    h = rho * d
    n = rnd(h)
    T = rnd(n * PI)
    if T == 0:
        T = 1.0
    al = atan2(z, x)
    v = al * T * 0.5 * 0.3183098861837907
    w = sin(d * PI * y)
    a = cos(h * PI)
    if n <= 0:
        V, k, N = v, 1.0, 0.0
    elif w >= 0:
        k = cos(v * PI)
        N = rnd(v)
        V = N
    else:
        # AMBIGUOUS: a NaN w (n > 0) takes this side
        k = sin(v * PI)
        N = rnd(v - 0.5)
        V = N + 0.5
    E = fabs(a) * fabs(w) * fabs(k)
    if P.B < 0:
        E = larger(1.08 * E - 0.08, 0.0)
    G = rnd(y * d - 0.5)
    ex = (E, 0.1 * P.iB * N, 0.1 * P.iB * G)
    if P.A == 0:
        return (x, y, z) + ex
    I = E if P.C == 0 else (0.2 * P.aC + 1.0) * E
    J = 5.0 * P.A * I
    K = (G + 0.5) * c
    Y = y + (y - K) * J
    M = v + (v - V) * J
    H = h + (h - n) * J
    if P.C < 0:
        M = clamp(M, V - 0.5, V + 0.5)
        Y = clamp(Y, K - 0.5 * c, K + 0.5 * c)
        H = clamp(H, n - 0.5, n + 0.5)
    th = div(M * TWO_PI, T)
    return (cos(th) * H * c, Y, sin(th) * H * c) + ex


@member(254, draws=True, stateful=True)
def xd254(P, st, x, y, z):
    p = P.aB * x
    q = P.aB * y
    if P.B < 0:
        p = p - 0.5
        q = q - 0.5
    i = rnd(p - 0.5)
    j = rnd(q - 0.5)
    g = 4.0 * (p - i) - 2.0 - 2.0 * P.A
    e = 4.0 * (q - j) - 2.0 - 0.02 * P.C
    l = sqrt(e * e + g * g)
    R1 = sqrt((l + g) * 0.5)
    if e < 0:
        R1 = -R1
    R2 = sqrt((l - g) * 0.5)
    u1 = st.u()
    if st.mode == 0:
        st.branch = ifl(2.0 * st.u())
        if u1 < 0.005:
            st.mode = 2
        elif u1 < 0.01:
            st.mode = 1
    elif st.mode == 1:
        st.branch = wrap32(1 - st.branch)
        if u1 > 0.96:
            st.mode = 0
    else:
        if u1 > 0.97:
            st.mode = 0
    if st.branch == 0:
        R1, R2 = -R1, -R2
    U = (R1 + 2.0) * 0.25 + i
    V = (R2 + 2.0) * 0.25 + j
    if P.B < 0:
        U = U + 0.5
        V = V + 0.5
    ib = fabs(P.iB)
    X = ib * U
    Y = ib * V
    return (X, Y, 0.7071 * z, l, fabs(X - x) + fabs(Y - y), z)


def _pre255(P):
    b = 10.0 * P.A
    if fabs(10.0 * P.A) < 0.01:
        b = 0.01
    return div(1.0, b)


@member(255)
def xd255(P, st, x, y, z):
    f = _pre255(P)
    p = x - 0.2 * P.B
    q = z - 0.02 * P.C
    m = pow(0.5 * f, p * p + q * q)
    th = (atan2(q, p) + TWO_PI) * f
    return (m * cos(th), 0.5 * f * f * y, m * sin(th), m, th, y)


@member(256)
def xd256(P, st, x, y, z):
    f = _pre255(P)
    p = x - 0.2 * P.B
    q = y - 0.02 * P.C
    m = pow(0.5 * f, p * p + q * q)
    th = (atan2(q, p) + TWO_PI) * f
    return (m * cos(th), m * sin(th), 0.5 * f * f * z, m, th, z)


@member(257)
def xd257(P, st, x, y, z):
    k = P.iB
    p = k * x
    q = k * y
    w = div(k * z, fabs(k * z) + 1.0)
    d = p * p + q * q
    s = div(0.05 * P.C * w + 1.0, d + 1.0)
    if P.B >= 0:
        T = (2.0 * p * s, 2.0 * q * s, -(d - 1.0) * s)
    else:
        T = (2.0 * p * s, (d - 1.0) * s, -2.0 * q * s)
    A = P.A
    X = x + A * (T[0] - x)
    Y = y + A * (T[1] - y)
    Z = z + A * (T[2] - z)
    return (X, Y, Z, d, fabs(X - x) + fabs(Y - y), w)


@member(290, draws=True)
def xd290(P, st, x, y, z):
    a = P.aB
    b = 10.0 * P.A + 0.5
    u1 = st.u()
    u2 = st.u()
    u3 = st.u()
    psi = (u1 - 0.5) * PI
    k = ifl(4.0 * u3)
    S = sin(psi)
    K = cos(psi)
    v = div(1.0, K + 1.0)
    if P.C != 0:
        w = sin(PI * u2)
        a0 = a
        a = a0 * (0.04 * P.C * w + 1.0)
        if P.C > 0:
            # AMBIGUOUS: the subtracted term uses a from before this step
            a = a - a0 * 0.0008 * w * w * P.C * P.aC
    if P.B < 0:
        a = a * (1.0 - 0.04 * fabs(sin(10.0 * psi)))
    p = b - v * K
    q = -b - K
    H = sqrt(2.0 * K + 1.0)
    if odd(k):
        X = -(p * u2 + q * (1.0 - u2)) * a
        Y = H * a * u2 * v
        Z = a * (1.0 - u2) * S
        if k > 1:
            Y = -Y
    else:
        X = (p * (1.0 - u2) + q * u2) * a
        Y = a * u2 * S
        Z = H * a * (1.0 - u2) * v
        if k > 1:
            Z = -Z
    return (X, Y, Z, K, u2, u1)


@member(291, draws=True)
def xd291(P, st, x, y, z):
    aA, aB = P.aA, P.aB
    N = P.aC + 2.0
    e = div(TWO_PI, N)
    D = N * 0.15915494309189535
    c = 0.5 * P.omaA if P.B >= 0 else 0.5
    g = 2.0 * c
    l = 0.0 if aA >= 1 else 2.0 * aA * c
    f = 1.0 - aA * aA
    if P.A > 0:
        f = 2.0 * f
    m = (2.0 * st.u() - 1.0) * TWO_PI
    u2 = st.u()
    j = rnd(m * D - 0.5)
    v = j * e
    tau = (m - v) * D
    S0, K0 = sin(v), cos(v)
    S1, K1 = sin(v + e), cos(v + e)
    if P.C < 0:
        if odd(j):
            S0, K0 = 0.33 * S0, 0.33 * K0
        else:
            S1, K1 = 0.33 * S1, 0.33 * K1
    Pp = K0 + (K1 - K0) * tau
    Q = S0 + (S1 - S0) * tau
    J = st.u() * (l + g + f)
    if J < g:
        pt = (Pp * aB, (2.0 * u2 - 1.0) * aB * c, Q * aB)
        E2 = u2
    elif J < l + g:
        pt = (aA * aB * Pp, -(2.0 * u2 - 1.0) * aB * c, aA * aB * Q)
        E2 = u2
    else:
        if P.A > 0:
            Y = c * aB if st.u() > 0.5 else -c * aB
        else:
            Y = -c * aB
        L = 1.0 - fabs(u2 - st.u())
        if aA != 0:
            if aA > L:
                L = st.u() * (1.0 - aA) + aA
            E2 = div(L - aA, 1.0001 - aA)
        else:
            E2 = L
        pt = (L * Pp * aB, Y, L * Q * aB)
    return pt + (m + TWO_PI if m < 0 else m, E2, tau)


def _xd292_6(P, st, x, y, z, kcount):
    p = 0.2 * P.B
    q = 0.02 * P.C
    t = 2.0 * P.A
    u1 = st.u()
    if st.mode != 0:
        if u1 > 0.94:
            st.mode = 0
    else:
        st.branch = ifl(kcount * st.u())
        if u1 > 0.99:
            st.mode = 1
    br = st.branch  # for XD296 a draw of 1 gives 2, which takes case 2
    g = y + p / 2.0
    h = z + q / 2.0
    E1 = 0.0
    if br == 0:
        w = div(1.0, x * x + g * g + h * h + 1e-40)
        X, Y, Z = x * w + t, p - g * w, h * w + q
        E1 = w
    elif br == 1:
        m = x - t
        w = div(1.0, m * m + sq(g - p) + sq(h - q) + 1e-40)
        X, Y, Z = m * w, (p - g) * w, (h - q) * w
        E1 = w
    elif br == 2:
        X, Y, Z = x - 2.0, g, h
        E1 = x - 2.0
    elif br == 3:
        X, Y, Z = x + 2.0, g, h
        E1 = x + 2.0
    else:
        # AMBIGUOUS: branch 4 (XD292, a second draw of 1) has no case: the point before the
        # final shift is taken as the unchanged input (x, y, z), E1 = 0; the shift and E2, E3 follow
        X, Y, Z = x, y, z
    Y = Y - p / 2.0
    Z = Z - q / 2.0
    return (X, Y, Z, E1, y, z)


@member(292, draws=True, stateful=True)
def xd292(P, st, x, y, z):
    return _xd292_6(P, st, x, y, z, 4)


@member(296, draws=True, stateful=True)
def xd296(P, st, x, y, z):
    return _xd292_6(P, st, x, y, z, 2)


@member(293)
def xd293(P, st, x, y, z):
    a = 0.02 * P.C
    b = 2.0 * P.A
    c = 4.0 * P.B
    f = sqrt(a * a + b * b + 1e-40)
    g = div(1.0, f)
    m = 2.0 * a * g + y
    l = z - 2.0 * b * g
    o = div(1.0, l * l + m * m + x * x + 1e-40)
    return (f * c * x * o, f * c * (o * m - 0.25 * a * g), f * c * (0.25 * b * g + o * l), o, m, l)


@member(297)
def xd297(P, st, x, y, z):
    a = larger(100.0 * P.aA, 0.001)
    b = larger(10.0 * P.aB, 0.001)
    c = larger(P.aC, 0.001)
    Fs = []
    for v, k, Ps in ((x, a, P.A), (y, b, P.B), (z, c, P.A)):
        w = v * k
        n = rnd(w - 0.5)
        F = w - n
        ni = int(n)
        if ni & 1:
            F = 1.0 - F
        if Ps < 0:
            if v < 0:
                F = -F
        else:
            if (ni >> 1) & 1:
                F = -F
        Fs.append(F)
    return (div(Fs[0], a), div(Fs[1], b), div(Fs[2], c), Fs[0], Fs[1], Fs[2])


@member(298, draws=True)
def xd298(P, st, x, y, z):
    b = 2.0 * P.aB
    d = st.u() * (P.aA + b)
    if d <= b:
        e = st.u()
    else:
        e = 1.0 if st.u() > 0.5 else 0.0
    u3 = st.u()
    phi = TWO_PI * u3
    r = _r239(P, phi, 8.0, 16.0, -0.7, 0.7)
    if P.A < 0 and P.B >= 0:
        r = 1.0 - fabs(sin(8.0 * phi))
    r = _wave_r(P, r, e, b, phi)
    R = r + 1.0
    S = R * P.aA
    if d > b:
        u4 = st.u()
        u5 = st.u()
        S = S * (1.0 - fabs(u4 - u5))
    n = rnd(4.0 * u3)
    t = 8.0 * u3
    if n == 0:
        X, Z = S, t * S
    elif n == 1:
        X, Z = (2.0 - t) * S, S
    elif n == 2:
        X, Z = -S, (4.0 - t) * S
    elif n == 3:
        X, Z = (t - 6.0) * S, -S
    else:
        X, Z = S, (t - 8.0) * S
    return (X, e * b, Z, e, u3, R)


def _ring_n(st, b):
    u1 = st.u()
    u2 = st.u()
    L = log((1.0 - fabs(u1 - u2)) * 0.99 + 0.01)
    return L, rnd(-L * b - 0.5)


def _ring_out(P, x, y, z, th, m, o, k, order301=False):
    ct, s_t = cos(th), sin(th)
    X = (ct * x - s_t * z) * m + ct * o
    Y = 2.0 * P.B * k + m * y
    if order301:
        Z = (ct * z + s_t * x) * m + s_t * o
    else:
        Z = (s_t * x + ct * z) * m + s_t * o
    return (X, Y, Z, m, th, x)


@member(299, draws=True)
def xd299(P, st, x, y, z):
    b = 0.5 * sq(P.aC + 1.0)
    L, n = _ring_n(st, b)
    th = div(n * TWO_PI, P.aA * b + 1.0)
    if P.C < 0:
        th = th * (P.aC + 1.0)
    m = exp(div(-n, b)) - 0.01
    o = 10.0 * P.aA * m
    k = sq(1.0 - m) if P.A < 0 else 1.0 - m
    return _ring_out(P, x, y, z, th, m, o, k)


@member(300, draws=True)
def xd300(P, st, x, y, z):
    b = 0.5 * sq(P.aC + 1.0)
    L, n = _ring_n(st, b)
    th = div(n * TWO_PI, P.aA * b + 1.0)
    if P.C < 0:
        th = th * (P.aC + 1.0)
    m = exp(div(-n, b)) - 0.01
    o = 10.0 * P.aA * (1.0 - m * m)
    k = 1.0 - m * m * m * m if P.A < 0 else 1.0 - m * m
    return _ring_out(P, x, y, z, th, m, o, k)


def _ring_N(P):
    i = rnd(P.aC - 0.5)
    N = rnd(sq((P.aC - i) * 15.0 + 1.0))
    return i, N


@member(301, draws=True)
def xd301(P, st, x, y, z):
    i, N = _ring_N(P)
    b = 0.5 * sq(0.1 * i + 1.0)
    L, n = _ring_n(st, b)
    th = div(ifl(N * st.u()) * TWO_PI, N)
    if P.C < 0 and odd(n):
        th = th + div(PI, N)
    m = exp(div(-n, b)) - 0.01
    o = 10.0 * P.aA * m
    k = sq(1.0 - m) if P.A < 0 else 1.0 - m
    return _ring_out(P, x, y, z, th, m, o, k, order301=True)


@member(302, draws=True)
def xd302(P, st, x, y, z):
    i, N = _ring_N(P)
    c = i + 1.0
    f = 10.0 * P.aA
    g = ifl(c * st.u())
    l = div(float(g), c)
    th = div(ifl(N * st.u()) * TWO_PI, N)
    if P.C < 0 and odd(g):
        th = th + div(PI, N)
    G = 1.0
    w = 1.0
    if P.A < 0:
        G = 1.0 - 0.4 * l
        w = sqrt(G) + 0.25 * sq(1.0 - G)
    s = -1.0 if (P.B < 0 and odd(g)) else 1.0
    ct, s_t = cos(th), sin(th)
    return ((((ct * x - s_t * z) * s + ct * f) * G),
            2.0 * P.aB * w * l + G * y,
            (((ct * z + s_t * x) * s + s_t * f) * G), l, th, x)


@member(303)
def xd303(P, st, x, y, z):
    ax, ay, az = fabs(x), fabs(y), fabs(z)
    X, Y, Z = x, y, z
    if 10.0 * P.A != 0:
        k = (div(sqrt(ay * ay + az * az), larger(ay, az) + 1e-40) - 1.0) * 10.0 * P.A + 1.0
        Y, Z = Y * k, Z * k
    if P.B != 0:
        k = (div(sqrt(az * az + ax * ax), larger(ax, az) + 1e-40) - 1.0) * P.B + 1.0
        Z, X = Z * k, X * k
    if 0.1 * P.C != 0:
        k = (div(sqrt(ay * ay + ax * ax), larger(ax, ay) + 1e-40) - 1.0) * 0.1 * P.C + 1.0
        X, Y = X * k, Y * k
    return (X, Y, Z, larger(ay, az), larger(ax, az), larger(ax, ay))


@member(304)
def xd304(P, st, x, y, z):
    ax, ay, az = fabs(x), fabs(y), fabs(z)
    X, Y, Z = x, y, z
    if 10.0 * P.A != 0:
        g = div(larger(ay, az), sqrt(az * az + ay * ay + 1e-40)) - 1.0
        f = 10.0 * P.A * g + 1.0
        Y, Z = Y * f, Z * f
    else:
        g = larger(ay, az)
    if P.B != 0:
        h = div(larger(ax, az), sqrt(az * az + ax * ax + 1e-40)) - 1.0
        f = P.B * h + 1.0
        Z, X = Z * f, X * f
    else:
        h = larger(ax, az)
    if 0.1 * P.C != 0:
        k = div(larger(ax, ay), sqrt(ay * ay + ax * ax + 1e-40)) - 1.0
        f = 0.1 * P.C * k + 1.0
        X, Y = X * f, Y * f
    else:
        k = larger(ax, ay)
    return (X, Y, Z, g, h, k)


# ================================================================ self-test
def _xd1(P, x, y, z):
    # the worked example member of the family text, for the self-test only
    s = 2.0 * P.B * (x * x + y * y + (1.0 + 0.01 * P.C) * z * z)
    d = div(P.A, s + 0.01) + (1.0 - P.A)
    return (d * x, d * y, d * z, s, d, z)


def selftest():
    fails = []

    def check(name, cond):
        if not cond:
            fails.append(name)

    rng = random.Random(7)
    st = State(1)
    check('first five draws', [st.rand15() for _ in range(5)] == [41, 18467, 6334, 26500, 19169])
    st = State(1)
    check('u = v/32767', st.u() == 41 / 32767)

    P = Params(50.0, 10.0, 0.0)
    d = 0.5 / 2.01 + 0.5
    check('XD1 example', _xd1(P, 1.0, 0.0, 0.0) == (d, 0.0, 0.0, 2.0, d, 0.0))

    check('rnd halves away', rnd(2.5) == 3.0 and rnd(-2.5) == -3.0 and rnd(-0.5) == -1.0 and rnd(0.49) == 0.0)
    check('rnd out of range', rnd(NAN) == INT_MIN and rnd(3e9) == INT_MIN and rnd(-INF) == INT_MIN)

    check('quat_sqrt(-4,0,0,0)', quat_sqrt(-4.0, 0.0, 0.0, 0.0) == (0.0, 0.0, 2.0, 0.0))
    check('quat_sqrt(4,0,0,0)', quat_sqrt(4.0, 0.0, 0.0, 0.0) == (2.0, 0.0, 0.0, 0.0))
    r = quat_sqrt(0.0, 3.0, 0.0, 4.0)
    check('quat_sqrt(0,3,0,4)', abs(r[0] - sqrt(2.5)) < 1e-15 and abs(r[1] - 3 / sqrt(10.0)) < 1e-15
          and r[2] == 0.0 and abs(r[3] - 4 / sqrt(10.0)) < 1e-15)

    # XD109: outside the band the point stays, extras (y, y, z)
    P = Params(30.0, 5.0, 2.0)  # band 0.2 .. 0.7
    check('XD109 band', xd109(P, State(), 0.1, 0.9, 0.3) == (0.1, 0.9, 0.3, 0.9, 0.9, 0.3))

    # XD151: second draw 0 and 1 both give face 5
    P = Params(40.0, 6.0, 1.5)
    s0 = seed_with(rng, {0: 20000, 1: 0})
    s1 = seed_with(rng, {0: 20000, 1: 32767})
    check('XD151 face 5', xd151(P, State(s0), 0.2, -0.3, 0.4) == xd151(P, State(s1), 0.2, -0.3, 0.4))

    # iterated members with C = 0: no pass, extras 0
    for n in (119, 120, 121, 126, 127):
        o = XD[n](Params(40.0, 6.0, 0.0), State(), 0.3, -0.2, 0.7)
        check('XD%d C=0' % n, o[3:] == (0.0, 0.0, 0.0) and all(abs(o[i] - (0.3, -0.2, 0.7)[i]) < 1e-15
                                                              for i in range(3)))

    # sources do not read the point
    for n in (141, 142, 143, 148, 165, 169, 173, 174, 178, 185, 186, 200, 208,
              237, 238, 239, 240, 241, 242, 290, 291, 298):
        for pr in ((60.0, 7.0, 2.6), (-45.0, -4.0, -3.3)):
            P = Params(*pr)
            check('XD%d source' % n, XD[n](P, State(99), 0.3, 1.0, -2.0) == XD[n](P, State(99), -5.0, 0.0, 7.0))

    # XD106: outside the disc unchanged, inside moved onto the rim
    P = Params(50.0, 5.0, 0.0)  # s = 0.4, R = 0.1
    check('XD106 outside', xd106(P, State(), 0.15, 0.15, 0.3)[:3] == (0.15, 0.15, 0.3))
    o = xd106(P, State(), 0.42, 0.81, 0.3)
    check('XD106 rim', abs(sqrt(sq(o[0] - 0.4) + sq(o[1] - 0.8)) - 0.1) < 1e-12 and o[2] == 0.3)

    # XD203: C = 0, B = 0.5
    P = Params(30.0, 5.0, 0.0)
    check('XD203 stays', xd203(P, State(), -0.5, 0.2, 0.1)[:3] == (-0.5, 0.2, 0.1))
    X = 2.0 - 10.0 * 0.3 * (2.0 - 0.5 + 1.0)
    o = xd203(P, State(), 2.0, 0.2, 0.1)
    check('XD203 moves', abs(o[0] - X) < 1e-14 and o[3:] == (o[0] - 2.0, 0.2, 0.1))

    # XD182: |B| = 1 skips the power
    P = Params(40.0, 10.0, 0.0)
    o = xd182(P, State(), 0.3, -0.8, 0.5)
    check('XD182 |B|=1', abs(o[4] - (4 * 0.4 * o[3] + 0.6)) < 1e-14)

    # XD206: first draw below 0.005 in mode 0 holds the branch until a draw above 0.96
    P = Params(40.0, 6.0, 1.5)
    st = State(seed_with(rng, {0: 100, 1: 32000}))
    xd206(P, st, 0.3, 0.2, 0.1)
    check('XD206 hold start', st.mode == 2 and st.branch == 1)
    st.seed = seed_with(rng, {0: 20000})
    xd206(P, st, 0.3, 0.2, 0.1)
    check('XD206 hold', st.mode == 2 and st.branch == 1 and st.ndraws == 3)
    st.seed = seed_with(rng, {0: 32000})
    xd206(P, st, 0.3, 0.2, 0.1)
    check('XD206 release', st.mode == 0 and st.branch == 1)

    # XD292: first draw above 0.99 in mode 0 holds until a draw above 0.94
    st = State(seed_with(rng, {0: 32700, 1: 20000}))
    xd292(P, st, 0.3, 0.2, 0.1)
    check('XD292 hold start', st.mode == 1 and st.branch == 2)
    st.seed = seed_with(rng, {0: 30000})
    xd292(P, st, 0.3, 0.2, 0.1)
    check('XD292 hold', st.mode == 1 and st.branch == 2 and st.ndraws == 3)
    st.seed = seed_with(rng, {0: 31000})
    xd292(P, st, 0.3, 0.2, 0.1)
    check('XD292 release', st.mode == 0 and st.branch == 2 and st.ndraws == 4)

    # XD209/XD210: a side-step draw of exactly 1 gives 3/n
    P = Params(40.0, 6.0, -1.2)  # n = 2
    s = seed_with(rng, {0: 0, 1: 32767})
    o = xd209(P, State(s), 0.0, 0.0, 0.0)
    check('XD209 side 3/n', abs(o[0] - (-0.5 + 1.5) * 0.6) < 1e-15)
    o = xd210(P, State(s), 0.0, 0.0, 0.0)
    check('XD210 side 3/n', abs(o[2] - (-(-0.5 + 1.5)) * 0.6) < 1e-15)

    # XD226/XD227: a draw of 1 leaves the half point, E3 = 1.2
    for n in (226, 227):
        P = Params(40.0, 6.0, 1.5)
        s = seed_with(rng, {0: 32767})
        o = XD[n](P, State(s), 0.2, 0.4, -0.6)
        p = (0.02 * 1.5 + 0.5) * 4 * 0.4
        q = 4 * 0.4
        want = (0.6 * (0.1 + p), 0.6 * (0.2 + p), 0.6 * (-0.3 + q), -0.6, 0.4, 1.2)
        check('XD%d u=1' % n, all(abs(o[i] - want[i]) < 1e-14 for i in range(6)))

    # XD221: 0 < |C| < 0.5 gives one copy; a draw of 1 gives phi = 2 pi; C = 0 gives NaN
    P = Params(40.0, 6.0, 0.3)
    o = xd221(P, State(seed_with(rng, {0: 100})), 0.2, 0.4, -0.6)
    check('XD221 one copy', o[5] == 0.0)
    o = xd221(P, State(seed_with(rng, {0: 32767})), 0.2, 0.4, -0.6)
    check('XD221 u=1', o[5] == TWO_PI)
    o = xd221(Params(40.0, 6.0, 0.0), State(5), 0.2, 0.4, -0.6)
    # (Z = z'|B| does not involve phi, so only X and Y are NaN)
    check('XD221 C=0', o[0] != o[0] and o[1] != o[1])

    # XD253 with A = 0 leaves the point
    check('XD253 A=0', xd253(Params(0.0, 6.0, 1.5), State(), 0.3, -0.4, 0.7)[:3] == (0.3, -0.4, 0.7))

    # XD297 with zero parameters uses 0.001 on all axes
    o = xd297(Params(0.0, 0.0, 0.0), State(), 300.0, -200.0, 100.0)
    check('XD297 scale', o[:3] == (o[3] / 0.001, o[4] / 0.001, o[5] / 0.001))

    for n in (303, 304):
        check('XD%d zero' % n, XD[n](Params(0.0, 0.0, 0.0), State(), 0.3, -0.4, 0.7)[:3] == (0.3, -0.4, 0.7))

    for pr in ((60.0, 7.0, 2.6), (-45.0, -4.0, 85.0)):
        check('XD250 is XD243', XD[250](Params(*pr), State(), 0.3, -0.4, 0.7) ==
              XD[243](Params(*pr), State(), 0.3, -0.4, 0.7))

    # the draw members report the draws they make in the given order
    check('members', len(XD) == 111 and all(n in XD for _, ns in RANGES for n in ns))

    for f in fails:
        print('FAIL', f)
    print('selftest: %d failures' % len(fails))
    return 1 if fails else 0


# ================================================================ golden tables

import builtins

_M32 = 0xFFFFFFFF
_MUL = 214013
_INC = 2531011
_INV = builtins.pow(_MUL, -1, 1 << 32)


def _back(s):
    return ((s - _INC) * _INV) & _M32


def _draws_of(seed, count):
    out = []
    s = seed
    for _ in range(count):
        s = (s * _MUL + _INC) & _M32
        out.append((s >> 16) & 32767)
    return out


def seed_with(rng, fixed=None, preds=None, tries=200000):
    """A seed whose draws meet fixed {pos: value} and preds {pos: value -> bool}."""
    fixed = fixed or {}
    preds = preds or {}
    need = max(list(fixed) + list(preds) + [0]) + 1
    for _ in range(tries):
        if fixed:
            p0 = min(fixed)
            s = (fixed[p0] << 16) | rng.getrandbits(16) | (rng.getrandbits(1) << 31)
            for _ in range(p0 + 1):
                s = _back(s)
        else:
            s = rng.getrandbits(32)
        d = _draws_of(s, need)
        if all(d[p] == v for p, v in fixed.items()) and all(f(d[p]) for p, f in preds.items()):
            return s
    raise RuntimeError('no seed found for %r %r' % (fixed, preds))


def hx(v):
    v = float(v)
    if v != v:
        return 'nan'
    if v == INF:
        return 'inf'
    if v == -INF:
        return '-inf'
    return v.hex()


def run_case(n, a, b, c, x, y, z, seed, branch=0, mode=0, latch=0, last_w=0.0):
    P = Params(a, b, c)
    st = State(seed, branch, mode, latch, last_w)
    out = XD[n](P, st, x, y, z)
    assert len(out) == 6, n
    return out, st


def format_case(n, a, b, c, x, y, z, seed, branch=0, mode=0, latch=0, last_w=0.0):
    out, st = run_case(n, a, b, c, x, y, z, seed, branch, mode, latch, last_w)
    f = [str(n)] + [hx(v) for v in (a, b, c, x, y, z)] + [str(seed), str(branch), str(mode), str(latch)]
    f += [hx(v) for v in out] + [str(st.seed), str(st.branch), str(st.mode), str(st.latch)]
    if n == 213:
        f += [hx(last_w), hx(st.last_w)]
    return ' '.join(f)


BASE_AB = [(60.0, 7.0), (-45.0, -4.0), (60.0, -4.0), (-45.0, 7.0)]
BASE_C = [0.0, 2.6, -3.3]
BASE_EXTRA = [(60.0, 0.0, 2.6), (0.0, 7.0, 2.6), (-45.0, 0.0, -3.3)]
FIXED_POINTS = [(0.3, -0.7, 1.1), (-1.25, 0.4, -0.35), (0.0, 0.0, 0.0),
                (0.8, 0.0, -0.6), (-0.05, 2.3, 0.0), (0.0, -0.45, 0.62)]
SPECIAL_POINTS = [(NAN, 0.5, -0.25), (0.4, INF, 0.3), (-INF, -0.2, NAN)]

# per-member extras: 'c': extra C values (with the four (a, b) sign pairs),
# 'p': extra (a, b, c), 'pts': extra points, 'rnd_pts': random points per set,
# 'force': extra draw constraints [(fixed, preds)], 'states': state tuples
CFG = {}


def cfg(n, **kw):
    CFG.setdefault(n, {}).update(kw)


NAN_MEMBERS = {139, 170, 192, 214, 218, 255, 257, 293}


def param_sets(n):
    c = CFG.get(n, {})
    ps = [(a, b, cc) for (a, b) in BASE_AB for cc in BASE_C] + list(BASE_EXTRA)
    for cc in c.get('c', []):
        ps += [(a, b, cc) for (a, b) in BASE_AB]
    ps += c.get('p', [])
    return ps


def max_draws(n, ps, rng):
    m = 0
    for (a, b, c) in ps:
        for _ in range(40):
            _, st = run_case(n, a, b, c, 0.3, -0.2, 0.5, rng.getrandbits(32), 0, 0, 0)
            m = max(m, st.ndraws)
    return m


THRESH_VALUES = [0, 1, 150, 170, 320, 350, 640, 700, 16383, 16384, 22900, 23000,
                 29480, 29500, 30790, 30820, 31110, 31140, 31450, 31480, 32110, 32130,
                 32430, 32440, 32460, 31780, 31790, 32766, 32767]


def gen_cases(n, seed0=12345):
    rng = random.Random(seed0 * 1000 + n)
    c = CFG.get(n, {})
    ps = param_sets(n)
    pts = FIXED_POINTS + c.get('pts', [])
    nr = c.get('rnd_pts', 2)
    cases = []
    states = c.get('states', [(0, 0, 0)])
    if n not in DRAWS:
        for k, (a, b, cc) in enumerate(ps):
            chosen = [pts[(k + i) % len(pts)] for i in range(4)]
            for _ in range(nr):
                chosen.append(tuple(round(rng.uniform(-2.5, 2.5), 3) for _ in range(3)))
            for p in chosen:
                cases.append((n, a, b, cc) + p + (1, 0, 0, 0))
        if n in NAN_MEMBERS:
            for p in SPECIAL_POINTS:
                cases.append((n, 60.0, 7.0, 2.6) + p + (1, 0, 0, 0))
                cases.append((n, -45.0, -4.0, -3.3) + p + (1, 0, 0, 0))
        return cases
    md = max(1, max_draws(n, ps, rng))
    for k, (a, b, cc) in enumerate(ps):
        p = pts[k % len(pts)]
        q = tuple(round(rng.uniform(-2.5, 2.5), 3) for _ in range(3))
        # every state on the first parameter sets, then one state per set in turn
        sts = states if k < 2 else [states[k % len(states)]]
        for sti, stt in enumerate(sts):
            seeds = [rng.getrandbits(32) for _ in range(c.get('nseeds', 3))]
            if sti == 0 and k == 0:
                seeds.append(1)
            for pos in range(md):
                seeds.append(seed_with(rng, {pos: 32767}))
                seeds.append(seed_with(rng, {pos: 0}))
            for s in seeds:
                cases.append((n, a, b, cc) + (p if len(cases) % 2 else q) + (s,) + stt)
        # the first draw across the thresholds
        if k < 2:
            for v in c.get('thresh', THRESH_VALUES if n in STATEFUL else []):
                for stt in states:
                    cases.append((n, a, b, cc) + q + (seed_with(rng, {0: v}),) + stt)
        for fixed, preds in c.get('force', []):
            for stt in (states if k < 2 else sts):
                cases.append((n, a, b, cc) + q + (seed_with(rng, fixed, preds),) + stt)
    if n == 213:
        lws = [0.0, 0.37, -1.2, NAN, INF, -0.05]
        cases = [cs + (lws[i % len(lws)],) for i, cs in enumerate(cases)]
    return cases


def write_table(path, numbers, header):
    lines = ['# ' + header,
             '# n a b c x y z seed branch mode latch X Y Z E1 E2 E3 seed_after branch_after mode_after latch_after'
             ' [last_w last_w_after for 213]']
    count = 0
    for n in numbers:
        lines.append('# XD%d' % n)
        for case in gen_cases(n):
            if n == 213:
                lw = case[11] if len(case) > 11 else 0.0
                lines.append(format_case(*case[:11], last_w=lw))
            else:
                lines.append(format_case(*case[:11]))
            count += 1
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return count


RANGES = [
    ('xd_105_156.txt', [105, 106, 107, 108, 109, 111, 113, 114, 119, 120, 121, 123, 124, 125, 126, 127,
                        131, 132, 134, 135, 139, 140, 141, 142, 143, 148, 149, 150, 151, 152, 153,
                        154, 155, 156]),
    ('xd_165_212.txt', [165, 166, 167, 168, 169, 170, 173, 174, 175, 176, 178, 182, 183, 185, 186, 188,
                        190, 191, 192, 193, 194, 195, 199, 200, 201, 203, 204, 205, 206, 207, 208,
                        209, 210, 211, 212]),
    ('xd_213_304.txt', [213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 231,
                        237, 238, 239, 240, 241, 242, 243, 250, 253, 254, 255, 256, 257, 290, 291, 292,
                        293, 296, 297, 298, 299, 300, 301, 302, 303, 304]),
]


def coverage(numbers):
    """Lines of this file never run by the generated cases (per function)."""
    hit = set()
    me = os.path.abspath(__file__)

    def tr(frame, event, arg):
        if frame.f_code.co_filename != me:
            return None
        def lt(fr, ev, ar):
            if ev == 'line':
                hit.add(fr.f_lineno)
            return lt
        return lt
    cases = {n: gen_cases(n) for n in numbers}
    sys.settrace(tr)
    try:
        for n in numbers:
            for case in cases[n]:
                if n == 213:
                    run_case(*case[:11], last_w=(case[11] if len(case) > 11 else 0.0))
                else:
                    run_case(*case[:11])
    finally:
        sys.settrace(None)
    return hit


def main(argv):
    if len(argv) > 1 and argv[1] == '--selftest':
        return selftest()
    if len(argv) > 1 and argv[1] == '--coverage':
        numbers = [int(v) for v in argv[2:]] or [n for _, ns in RANGES for n in ns if n in XD]
        hit = coverage(numbers)
        import dis
        me = os.path.abspath(__file__)
        allf = [v for k, v in globals().items() if callable(v) and hasattr(v, '__code__')
                and v.__code__.co_filename == me]
        cand = set(XD[n] for n in numbers) | set(f for f in allf if f.__name__.startswith('_')
               and any(l in hit for _, l in dis.findlinestarts(f.__code__) if l))
        for f in sorted(cand, key=lambda f: f.__code__.co_firstlineno):
            lines = set(l for _, l in dis.findlinestarts(f.__code__) if l is not None)
            miss = sorted(l for l in lines if l not in hit and l != f.__code__.co_firstlineno)
            if miss:
                print(f.__name__, miss)
        return 0
    out = argv[1] if len(argv) > 1 else 'golden'
    os.makedirs(out, exist_ok=True)
    only = set(argv[2:])
    for fname, numbers in RANGES:
        if only and fname not in only:
            continue
        todo = [n for n in numbers if n in XD]
        cnt = write_table(os.path.join(out, fname), todo,
                          'golden table of the numbered transforms, made by xd_reference_105_304.py')
        print('%s: %d members, %d cases%s' % (fname, len(todo), cnt,
              '' if len(todo) == len(numbers) else ' (MISSING %s)' % sorted(set(numbers) - set(todo))))
    return 0



# ---------------------------------------------------------------- per-member case choices
cfg(142, c=[50.0, -70.0])
cfg(143, c=[50.0, -70.0])
cfg(109, pts=[(0.1, 0.26, 0.5), (-0.3, 0.55, 0.2), (0.2, -0.05, -0.4), (0.0, 1.2, 0.0)], rnd_pts=3)
cfg(173, c=[120.0, -120.0])
cfg(182, p=[(60.0, 10.0, 2.6), (-45.0, -10.0, -3.3), (30.0, 10.0, 0.0)])
for _n in (185, 186, 199, 200, 201):
    cfg(_n, c=[3.0, 2.25, -2.25])
cfg(206, states=[(b, m, 0) for m in (0, 1, 2) for b in (0, 1, 2)])
cfg(207, states=[(b, m, 0) for m in (0, 1, 2) for b in (0, 1, 2)])
cfg(211, states=[(b, 0, l) for l in (0, 1) for b in (0, 1, 2, 3)])
cfg(212, states=[(b, 0, l) for l in (0, 1) for b in (0, 1, 2, 3)])
cfg(209, c=[-4.4, 4.4])
cfg(210, c=[-4.4, 4.4])
for _n in (185, 186, 199):
    cfg(_n, p=[(0.0, 7.0, -2.6), (0.0, -4.0, -3.0)])
cfg(213, states=[(b, m, 0) for m in (0, 1, 2) for b in (0, 1, 2, -1)])
cfg(254, states=[(b, m, 0) for m in (0, 1, 2, 3) for b in (0, 1, 2)])
cfg(292, states=[(b, m, 0) for m in (0, 1) for b in (0, 1, 2, 3, 4)])
cfg(296, states=[(b, m, 0) for m in (0, 1) for b in (0, 1, 2)])
for _n in (239, 240, 242, 243, 250, 298):
    cfg(_n, c=[25.0, -45.0, 65.0, -75.0, 85.0, -95.0, 20.0, 60.0, 80.0])
cfg(238, c=[30.0, 50.0, 70.0])
cfg(241, c=[5.0, 10.0, 15.0, 25.0, 35.0], p=[(3.0, 7.0, 5.0), (-3.0, -4.0, -2.0), (2.0, 7.0, 0.0)])
cfg(237, c=[-60.0], p=[(0.0, -4.0, -3.3)])
cfg(291, p=[(150.0, 7.0, 2.6), (-150.0, -4.0, -3.3), (0.0, -4.0, -3.3)])
for _n in (221, 222, 223, 225):
    cfg(_n, c=[0.3, -0.3, 5.2])
cfg(297, p=[(0.0, 0.0, 0.0), (0.0, 0.0, 2.0)], pts=[(1.7, -2.3, 3.1), (-3.6, 2.6, -1.45)])
cfg(303, p=[(0.0, 0.0, 0.0), (0.0, 5.0, 0.0)])
cfg(304, p=[(0.0, 0.0, 0.0), (0.0, 5.0, 0.0)])
cfg(253, p=[(0.0, 7.0, 2.6)], rnd_pts=4)
cfg(299, c=[-8.0, 8.0])
cfg(300, c=[-8.0, 8.0])
cfg(301, c=[-8.0, 8.0])
cfg(302, c=[-8.0, 8.0])
cfg(220, c=[-5.2, 5.2])

if __name__ == '__main__':
    sys.exit(main(sys.argv))
