#!/usr/bin/env python3
"""Independent reference of the numbered transforms XD0 to XD90.

Written from the transform text alone, to check another transcription.
Standard library only.

Usage:
    python3 xd_reference.py OUTDIR       write the golden tables into OUTDIR
    python3 xd_reference.py --selftest   check the worked examples of the text
    python3 xd_reference.py --coverage   list branch tags that no golden case reaches
    python3 xd_reference.py --check DIR  read the tables in DIR back and recompute them

Conventions of this transcription (they decide rounding, so they are stated):
- Every libm function is called through ctypes on the C library, so results are
  bit-identical to C and domain errors give NaN instead of Python exceptions.
- Division goes through div() so that v/0 gives IEEE +-inf or NaN.
- Products and sums are evaluated left to right as written in the text;
  v squared is v*v; "2B.x" is (2*B)*x; a squared sum term such as
  (1 + 0.02C).z^2 is (1 + 0.02*C)*(z*z).
- "... + 1 - A" and "... + 1 - |A|" use the derived quantities 1 - A and
  1 - |A| as one term (they are precomputed), i.e. t + (1-A).
- rnd(v): truncation of v + 0.5 (v > 0) or v - 0.5, as a 32-bit signed int;
  NaN or a value outside that range gives -2147483648.
- Branch indices floor(k*u) truncate k*u toward zero.
"""

import ctypes
import ctypes.util
import os
import random
import re
import sys

# ---------------------------------------------------------------------------
# libm layer
# ---------------------------------------------------------------------------
_libm = ctypes.CDLL(ctypes.util.find_library('m'))


def _f1(name):
    fn = getattr(_libm, name)
    fn.restype = ctypes.c_double
    fn.argtypes = [ctypes.c_double]
    return fn


def _f2(name):
    fn = getattr(_libm, name)
    fn.restype = ctypes.c_double
    fn.argtypes = [ctypes.c_double, ctypes.c_double]
    return fn


sin = _f1('sin')
cos = _f1('cos')
tan = _f1('tan')
asin = _f1('asin')
acos = _f1('acos')
atan = _f1('atan')
sqrt = _f1('sqrt')
exp = _f1('exp')
log = _f1('log')
tanh = _f1('tanh')
floor = _f1('floor')
fabs = _f1('fabs')
atan2 = _f2('atan2')
pow_ = _f2('pow')
fmod = _f2('fmod')
copysign = _f2('copysign')

NAN = float('nan')
INF = float('inf')
PI = 3.141592653589793
TWO_PI = 6.283185307179586
INV_PI = 0.3183098861837907
INT_MIN = -2147483648.0


def div(a, b):
    """IEEE division: x/0 gives +-inf (sign of both operands) or NaN for 0/0, NaN/0."""
    if b == 0.0:
        if a != a or a == 0.0:
            return NAN
        s = copysign(1.0, a) * copysign(1.0, b)
        return INF if s > 0 else -INF
    return a / b


def sq(v):
    return v * v


def isnan(v):
    return v != v


def rnd(v):
    """Nearest integer, halves away from zero, as a 32-bit int, back as a double."""
    if v != v:
        return INT_MIN
    t = v + 0.5 if v > 0 else v - 0.5
    if t != t or t >= 2147483648.0 or t <= -2147483649.0:
        return INT_MIN
    return float(int(t))


def trunc_index(k, u):
    """Branch index floor(k*u), truncating toward zero (k*u is never negative here)."""
    return int(k * u)


def limit1000(v):
    """A coordinate not <= 1000 (NaN too) becomes 1; one below -1000 becomes -1."""
    if not (v <= 1000.0):
        return 1.0
    if v < -1000.0:
        return -1.0
    return v


# ---------------------------------------------------------------------------
# derived quantities, draws and state
# ---------------------------------------------------------------------------
class Params:
    """The nine derived quantities computed from a, b, c."""

    def __init__(self, a, b, c):
        self.a, self.b, self.c = float(a), float(b), float(c)
        self.A = 0.01 * self.a
        self.B = 0.1 * self.b
        self.C = self.c
        self.aA = fabs(self.A)
        self.aB = fabs(self.B)
        self.aC = fabs(self.C)
        self.omA = 1.0 - self.A
        self.omaA = 1.0 - self.aA
        self.iB = div(1.0, self.B)


class State:
    """Per-thread rand15 state plus the transform object's state fields."""

    def __init__(self, seed=1, branch=0, mode=0, latch=0):
        self.seed = seed & 0xFFFFFFFF
        self.branch = branch
        self.mode = mode
        self.latch = latch

    def rand15(self):
        self.seed = (self.seed * 214013 + 2531011) & 0xFFFFFFFF
        return (self.seed >> 16) & 32767

    def u(self):
        v = self.rand15()
        if v == 32767:
            _h('draw:one')
        elif v == 0:
            _h('draw:zero')
        return v / 32767.0


_LCG_MUL_INV = pow(214013, -1, 1 << 32)


def seed_before(state_after, steps):
    """Step the generator back: the state that gives state_after after `steps` draws."""
    s = state_after & 0xFFFFFFFF
    for _ in range(steps):
        s = ((s - 2531011) * _LCG_MUL_INV) & 0xFFFFFFFF
    return s


# Branch coverage: every branch calls _h('n:tag'); the generator reads _COV.
_COV = set()
_h = _COV.add

XD = {}


def member(n):
    def reg(fn):
        XD[n] = fn
        return fn
    return reg


def _unchanged(x, y, z):
    return (x, y, z, 0.0, 0.0, 0.0)


# ---------------------------------------------------------------------------
# XD0 to XD55
# ---------------------------------------------------------------------------
@member(0)
def xd0(P, st, x, y, z):
    return (x, y, z, x, y, z)


@member(1)
def xd1(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    s = 2 * B * (x * x + y * y + (1 + 0.01 * C) * sq(z))
    d = div(A, s + 0.01) + P.omA
    return (d * x, d * y, d * z, s, d, z)


@member(2)
def xd2(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    s = 2 * B * (x * x + y * y + (1 + 0.04 * C) * sq(z))
    S, K = sin(s), cos(s)
    X = x + A * (x * S - y * K - x)
    Y = y + A * (x * K + y * S - y)
    return (X, Y, z, s, K, z)


@member(3)
def xd3(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    s = 2 * B * (x * x + y * y + (1 + 0.02 * C) * sq(z))
    S, K = sin(s), cos(s)
    X = x + A * (x * S - y * K - x)
    Y = y + A * (z * K + y * S - y)
    Z = z + A * (z * S - x * K - z)
    return (X, Y, Z, s, K, z)


@member(4)
def xd4(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    s = 2 * B * (x * x + y * y + (1 + 0.02 * C) * sq(z))
    S, K = sin(s), cos(s)
    X = x + A * (x * S - y * K + z * K - x)
    Y = y + A * (y * S + x * K - z * K - y)
    Z = z + A * (y * K - x * K + z * S - z)
    return (X, Y, Z, s, K, z)


@member(5)
def xd5(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    d = div(0.1, B * (x * x + y * y + z * z + 1e-4))
    e = (1 + 0.2 * C) * d
    S, K = sin(e), cos(e)
    X = x + A * ((x * S - y * K + z * K) * d - x)
    Y = y + A * ((y * S + x * K - z * K) * d - y)
    Z = z + A * ((y * K - x * K + z * S) * d - z)
    return (X, Y, Z, d, K, z)


@member(6)
def xd6(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    s = 2 * B * (fabs(x * x + y * y + (1 - 0.02 * C) * sq(z)) + 1e-4)
    S, K = sin(s), cos(s)
    X = x + A * (x * S - y * K - x)
    Y = y + A * (y * S + x * K - y)
    Z = z * (div(A, s) + P.omA)
    return (X, Y, Z, s, K, z)


@member(7)
def xd7(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    k = B + 0.25 * C
    X = x + A * (x * sin(B * y) - y * cos(k * x) - x)
    Y = y + A * (y * sin(B * x) + x * cos(k * y) - y)
    return (X, Y, z, cos(k * x), cos(k * y), z)


def _w8(P, z):
    if P.C < 0:
        _h('w8:w_cneg')
        return P.B - 0.25 * P.C * z
    _h('w8:w_else')
    return P.B


@member(8)
def xd8(P, st, x, y, z):
    A, B = P.A, P.B
    f = div(1 + 0.25 * P.aC, B * (x * x + y * y + z * z + 1e-5))
    w = _w8(P, z)
    X = x * (A * (1 + f * sin(w * y)) + P.omA)
    Y = y * (A * (1 + f * sin(w * z)) + P.omA)
    Z = z * (A * (1 + f * sin(w * x)) + P.omA)
    return (X, Y, Z, f, sin(w * y), z)


@member(9)
def xd9(P, st, x, y, z):
    A = P.A
    f = div((1 + 0.25 * P.aC) * P.iB, x * x + y * y + z * z + 1e-5)
    w = _w8(P, z)
    p, q, r = sin(w * x), sin(w * y), sin(w * z)
    X = x * (A * (1 + f * q * r) + P.omA)
    Y = y * (A * (1 + f * p * r) + P.omA)
    Z = z * (A * (1 + f * p * q) + P.omA)
    return (X, Y, Z, f, p, z)


@member(10)
def xd10(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    c = div(B, x * x + y * y + (1 + 0.05 * C) * sq(z) + 1e-5)
    X = x + A * (sin(c * x) - x)
    Y = y + A * (sin(c * y) - y)
    Z = z + A * (sin(c * z) - z)
    return (X, Y, Z, c, sin(c * x), z)


@member(11)
def xd11(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    k = B + C
    X = x + A * (sin(B * x) * cos(k * y) - x)
    Y = y + A * (sin(B * y) * cos(k * z) - y)
    Z = z + A * (sin(B * z) * cos(k * x) - z)
    return (X, Y, Z, cos(k * y), cos(k * x), z)


@member(12)
def xd12(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    s = 2 * B * (x * x + y * y + z * z + 1e-5)
    k = 2 * B + 0.25 * C
    L = cos(s)
    X = x + A * (L * sin(k * y) - x)
    Y = y + A * (L * sin(k * z) - y)
    Z = z + A * (L * sin(k * x) - z)
    return (X, Y, Z, s, L, sin(k * z))


def _xd13_14(P, x, y, z, W):
    A, B, C = P.A, P.B, P.C
    m = 10 * B
    e = div(C + 1, 10 * B)
    p = W(m * y * z + e * x)
    q = W(m * z * x + e * y)
    r = W(m * x * y + e * z)
    return (x * (A * p + P.omA), y * (A * q + P.omA), z * (A * r + P.omA), p, q, r)


@member(13)
def xd13(P, st, x, y, z):
    return _xd13_14(P, x, y, z, cos)


@member(14)
def xd14(P, st, x, y, z):
    return _xd13_14(P, x, y, z, sin)


@member(15)
def xd15(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    w = div(1.0, x * x + y * y + z * z + 0.001)
    v = sqrt(w)
    f = cos((B + C) * acos(v * z))
    if y != 0:
        _h('15:y_nonzero')
        h = 0.25 * w * f * sin(B * atan2(x, y) + C)
    else:
        _h('15:y_zero')
        h = 0.0
    l = A * h + P.omA
    return (l * x, l * y, l * z, h, v, f)


@member(16)
def xd16(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    b = sin((2 * B + 0.25 * C) * y + C)
    K, S = cos(2 * B * z), sin(2 * B * z)
    X = x * (A * b * K + P.omA)
    Y = y + A * (S * b * x - y)
    Z = z + A * (K * x - z)
    return (X, Y, Z, b, K, S * b)


@member(17)
def xd17(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    b = sin(2 * B * y)
    c = (2 * B + 0.25 * C) * z + C
    g = b * cos(c)
    X = x * (A * g + P.omA)
    Y = y + A * (b * x * sin(c) - y)
    Z = z + A * (x * cos(2 * B * y) - z)
    return (X, Y, Z, sin(c), g, b)


@member(18)
def xd18(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    q = div(1.0, 2 * B * (x * x + z * z + 0.02))
    if C == 0:
        _h('18:c_zero')
        qq = q
    else:
        _h('18:c_nonzero')
        qq = q * (1 + 0.01 * C * sin(8 * B * y))
    l = A * qq + P.omA
    return (x * l, y, z * l, q, qq, y)


@member(19)
def xd19(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    f = div(1.0, sq(sin(2 * B * x)) + sq(sin(2 * B * y)) + 0.01)
    if C == 0:
        _h('19:c_zero')
        S, K = 0.0, 1.0
    else:
        _h('19:c_nonzero')
        m = 0.25 * C * sin(4 * z)
        S, K = sin(m), cos(m)
    l = (x * K - y * S) * f
    X = x + A * (l - x)
    Y = y + A * ((y * K + x * S) * f - y)
    return (X, Y, z, f, l, S)


def _xd20_21(P, x, y, z, Pp, Qq, Rr, e1, e3, e2_c0):
    A, B, C = P.A, P.B, P.C
    if C == 0:
        # the text: when C = 0 the sines are 0 and E2 is the closing value
        _h('g20:c_zero')
        sP = sQ = sR = 0.0
        E2 = e2_c0
    else:
        _h('g20:c_nonzero')
        sP, sQ, sR = sin(C * Pp), sin(C * Qq), sin(C * Rr)
        E2 = sP + sQ + sR
    X = x * (div((1 + sP) * A, (Pp + 0.05) * B) + P.omA)
    Y = y * (div((1 + sQ) * A, (Qq + 0.05) * B) + P.omA)
    Z = z * (div((1 + sR) * A, (Rr + 0.05) * B) + P.omA)
    for v in (X, Y, Z):
        if not (v <= 1000.0):
            _h('g20:lim_hi')
        elif v < -1000.0:
            _h('g20:lim_lo')
    return (limit1000(X), limit1000(Y), limit1000(Z), e1, E2, e3)


@member(20)
def xd20(P, st, x, y, z):
    return _xd20_21(P, x, y, z, y * y + z * z, x * x + z * z, x * x + y * y,
                    x * x + y * y + z * z, z * z, y * y)


@member(21)
def xd21(P, st, x, y, z):
    ax, ay, az = fabs(x), fabs(y), fabs(z)
    return _xd20_21(P, x, y, z, ay + az, ax + az, ax + ay,
                    ax + ay + az, az, ay)


@member(22)
def xd22(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    k = PI * C
    d = cos(x + 0.1 * k)
    b = cos((1 + 0.2 * k) * z)
    f = B * cos(y + 0.4 * k) * d * b
    s = A * f + P.omA
    X, Y, Z = s * x, s * y, s * z
    for v in (X, Y, Z):
        if not (v <= 1000.0):
            _h('22:lim_hi')
        elif v < -1000.0:
            _h('22:lim_lo')
    return (limit1000(X), limit1000(Y), limit1000(Z), f, d, b)


@member(23)
def xd23(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    c = 0.2 * PI * C
    d = sin(B * x)
    e = sin(B * y + c)
    f = sin((c + 1) * B * z)
    return (x + A * (d - x), y + A * (e - y), z + A * (f - z), d, e, f)


@member(24)
def xd24(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    v = div(rnd(4 * B * x), 2 * B) - 2 * x
    u = div(rnd(4 * B * y), 2 * B) - 2 * y
    w = div(rnd(4 * B * z), 2 * B) - 2 * z
    o = 0.02 * PI * C
    if C > 0:
        _h('24:c_pos')
        t = v * cos(o) - u * sin(o)
        r = u * cos(o) + v * sin(o)
    elif C == 0:
        _h('24:c_zero')
        t, r = v, u
    else:
        _h('24:c_neg')
        t = v
        r = u * cos(o) + w * sin(o)
        w = w * cos(o) - u * sin(o)
    return (x + A * t, y + A * r, z + A * w, v, u, z)


@member(25)
def xd25(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    d = 10 * B * (x * x + y * y + z * z + 0.01)
    G, H, L = rnd(2 * d * x), rnd(2 * d * y), rnd(2 * d * z)
    X = x + A * (0.1 * C * sin(div(PI * G, 2)) + div(G, d) - 2 * x)
    Y = y + A * (0.1 * C * sin(div(PI * H, 2)) + div(H, d) - 2 * y)
    Z = z + A * (0.1 * C * sin(div(PI * L, 2)) + div(L, d) - 2 * z)
    return (X, Y, Z, d, L, z)


@member(26)
def xd26(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    s = 2 * B * ((1 + 0.04 * C) * sq(x) + y * y + z * z)
    S, K = sin(s), cos(s)
    Y = y + A * (y * S - z * K - y)
    Z = z + A * (z * S + y * K - z)
    return (x, Y, Z, s, K, z)


@member(27)
def xd27(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    s = 2 * B * (x * x + (1 + 0.04 * C) * sq(y) + z * z)
    S, K = sin(s), cos(s)
    X = x + A * (z * K + x * S - x)
    Z = z + A * (z * S - x * K - z)
    return (X, y, Z, s, K, y)


@member(28)
def xd28(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    p, q, r = sq(sin(2 * B * x)), sq(sin(2 * B * y)), sq(sin(2 * B * z))
    g = 0.1 * C
    X = x * ((1 + g * p) * (q + r) * A + P.omA)
    Y = y * ((1 + g * q) * (p + r) * A + P.omA)
    Z = z * ((1 + g * r) * (p + q) * A + P.omA)
    for v in (X, Y, Z):
        if not (v <= 1000.0):
            _h('28:lim_hi')
        elif v < -1000.0:
            _h('28:lim_lo')
    return (limit1000(X), limit1000(Y), limit1000(Z), q + r, p + r, p + q)


@member(29)
def xd29(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    p, q, r = sq(sin(2 * x)), sq(sin(2 * y)), sq(sin(2 * z))
    k = A * B
    X = x * (1 + A - k * (q + r) * (1 + 0.1 * C * p))
    Y = y * (1 + A - k * (p + r) * (1 + 0.1 * C * q))
    Z = z * (1 + A - k * (p + q) * (1 + 0.1 * C * r))
    return (X, Y, Z, p, q, r)


@member(30)
def xd30(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if B < 0:
        _h('30:b_neg')
        k = 32 * B
    else:
        _h('30:b_nonneg')
        k = 8 * B
    m = cos(k * (y * y + z * z) * (1 + C * sq(x)))
    h = cos(k * (x * x + z * z) * (1 + C * sq(y)))
    r = cos(k * (x * x + y * y) * (1 + C * sq(z)))
    X = x * (A * m + P.omA)
    Y = y * (A * h + P.omA)
    Z = z * (A * r + P.omA)
    return (X, Y, Z, x * x + y * y + z * z, r, m + h + r)


@member(31)
def xd31(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    p, q, r = sin(B * x), sin(B * y), sin(B * z)
    e = 0.1 * C
    X = x + A * (cos(B * x) * (y + z) + (y * r - z * q) * (1 + e * p) - x)
    Y = y + A * (cos(B * y) * (z + x) + (z * p - x * r) * (1 + e * q) - y)
    Z = z + A * (cos(B * z) * (x + y) + (x * q - y * p) * (1 + e * r) - z)
    return (X, Y, Z, p, q, r)


def _grid(v, m):
    return div(rnd(v * m), m)


@member(32)
def xd32(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    m = 2 * B
    e = 0.02 * C
    g = _grid(2 * y + e * z, m)
    d = _grid(2 * z + e * x, m)
    X = x + A * (g - 2 * x)
    Y = y + A * (d - 2 * y)
    Z = z + A * (_grid(2 * x + e * y, m) - 2 * z)
    return (X, Y, Z, g, d, z)


@member(33)
def xd33(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    m = B
    e = 0.02 * C
    g = _grid(2 * y + e * x, m)
    d = _grid(2 * z + e * y, m)
    X = x + A * (g - y - x)
    Y = y + A * (d - z - y)
    Z = z + A * (_grid(2 * x + e * z, m) - x - z)
    return (X, Y, Z, g, d, z)


@member(34)
def xd34(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    m = 2 * B
    p, q, r = _grid(x, m), _grid(y, m), _grid(z, m)
    e = 0.02 * C
    X = x + A * (e * r + q - p)
    Y = y + A * (e * p + r - q)
    Z = z + A * (e * q + p - r)
    return (X, Y, Z, p, q, z)


@member(35)
def xd35(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    m = 2 * B
    p, q, r = _grid(x, m), _grid(y, m), _grid(z, m)
    e = 0.02 * C
    X = x + A * (e * r + p + q - y - x)
    Y = y + A * (e * p + q + r - z - y)
    Z = z + A * (e * q + r + p - x - z)
    return (X, Y, Z, p, q, z)


@member(36)
def xd36(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    g = div(0.2 * B, 2 * sq(y) + 2 * sq(z) + 0.1)
    h = div(0.2 * B, 2 * sq(x) + 2 * sq(y) + 0.1)
    k = div(0.2 * B, 2 * sq(x) + 2 * sq(z) + 0.1)
    al = 1 + 0.2 * C
    if g > h and g > k:
        _h('36:g')
        th = div(2 * al * g, h * k)
        X = x * (A * g + P.omA)
        Y = y + A * (k * y * cos(th) - h * z * sin(th) - y)
        Z = z + A * (h * z * cos(th) + k * y * sin(th) - z)
        E1, E2 = sin(th), g
    elif k > g and k > h:
        _h('36:k')
        th = div(2 * al * k, g * h)
        X = x + A * (g * x * cos(th) + h * z * sin(th) - x)
        Y = y * (A * k + P.omA)
        Z = z + A * (h * z * cos(th) - g * x * sin(th) - z)
        E1, E2 = sin(th), k
    elif h > g and h > k:
        _h('36:h')
        th = div(2 * al * h, g * k)
        X = x + A * (g * x * cos(th) - k * y * sin(th) - x)
        Y = y + A * (k * y * cos(th) + g * x * sin(th) - y)
        Z = z * (A * h + P.omA)
        E1, E2 = sin(th), h
    else:
        _h('36:none')
        X = x * (A * g + P.omA)
        Y = y * (A * k + P.omA)
        Z = z * (A * h + P.omA)
        E1 = E2 = 0.0
    for v in (X, Y, Z):
        if not (v <= 1000.0):
            _h('36:lim_hi')
        elif v < -1000.0:
            _h('36:lim_lo')
    return (limit1000(X), limit1000(Y), limit1000(Z), E1, E2, g + h + k)


@member(37)
def xd37(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    Pp = y * y + z * z
    Qq = x * x + z * z
    Rr = x * x + y * y
    f = div(0.25 * B, Pp + 0.05)
    k = div(0.25 * B, Qq + 0.05)
    h = div(0.25 * B, Rr + 0.05)
    m = 0.2 * C
    if h > f and h > k:
        _h('37:h')
        X = x + A * (x * cos(h) - y * sin(h) - x)
        Y = y + A * (y * cos(h) + x * sin(h) - y)
        Z = z * (1 + A * sin(m * Rr))
    elif f > h and f > k:
        _h('37:f')
        X = x * (1 + A * sin(m * Pp))
        Y = y + A * (y * cos(f) - z * sin(f) - y)
        Z = z + A * (y * sin(f) + z * cos(f) - z)
    elif k > f and k > h:
        _h('37:k')
        X = x + A * (z * sin(k) + x * cos(k) - x)
        Y = y * (1 + A * sin(m * Qq))
        Z = z + A * (z * cos(k) - x * sin(k) - z)
    else:
        _h('37:none')
        X, Y, Z = x, y, z
    return (X, Y, Z, f, k, h)


@member(38)
def xd38(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    a = B * atan2(x, y)
    b = (1 + 0.2 * C * z) * a
    S, K = sin(b), cos(b)
    X = x + A * (x * S - y * K - x)
    Y = y + A * (x * K + y * S - y)
    return (X, Y, z, S, a, z)


@member(39)
def xd39(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    t = INV_PI * atan2(y, x)
    ph = 2 * (t - floor(t * B) * P.iB)
    e, f = sin(ph), cos(ph)
    h = 1 + 0.02 * C * cos(t * B)
    if B > 0:
        _h('39:b_pos')
        X = x + A * (h * (x * f - y * e) - x)
        Y = y + A * (h * (y * f + x * e) - y)
    else:
        _h('39:b_nonpos')
        X = x + A * (h * (x * e - y * f) - x)
        Y = y + A * (h * (y * e + x * f) - y)
    return (X, Y, z, e, h, z)


def _mod2(n):
    # remainder of the integer n by 2 with the sign of n (C's %)
    return fmod(n, 2.0)


@member(40)
def xd40(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if B <= 0:
        _h('40:b_nonpos')
        F, G, H = rnd(B * x), rnd(B * y), rnd(B * z)
        d = div(8.0, B)
        X = x + A * (F * d - 0.02 * C * _mod2(F) - 2 * x)
        Y = y + A * (G * d - 0.02 * C * _mod2(G) - 2 * y)
        Z = z + A * (H * d - 0.02 * C * _mod2(H) - 2 * z)
    else:
        _h('40:b_pos')
        F, G, H = rnd(2 * B * x), rnd(2 * B * y), rnd(2 * B * z)
        d = div(A, B)
        X = x - F * d + 0.02 * C * A * _mod2(F)
        Y = y - G * d + 0.02 * C * A * _mod2(G)
        Z = z - H * d + 0.02 * C * A * _mod2(H)
    for v in (F, G, H):
        if _mod2(v) < 0:
            _h('40:odd_neg')
        elif _mod2(v) > 0:
            _h('40:odd_pos')
    return (X, Y, Z, F, G, z)


@member(41)
def xd41(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph = atan2(y, x)
    d = 10 * B * (C * z + ph)
    if B <= 0:
        _h('41:sin')
        e = sin(d)
    else:
        _h('41:cos')
        e = cos(d)
    f = A * (e + 1) + P.omA
    return (x * f, y * f, z, e + 1, ph, z)


@member(42)
def xd42(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph = atan2(z, x)
    d = 10 * B * (C * y + ph)
    if B <= 0:
        _h('42:sin')
        e, q = sin(d), z
    else:
        _h('42:cos')
        e, q = cos(d), y
    f = div(1.0, e + 1.5 + q * q)
    g = A * f + P.omA
    return (g * x, g * y, g * z, f, ph, y)


def _sph(x, y, z):
    return atan2(y, x), sqrt(x * x + y * y + z * z + 1e-4)


@member(43)
def xd43(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph, rho = _sph(x, y, z)
    th = acos(div(z, rho))
    if B <= 0:
        _h('43:b_nonpos')
        m = sin(10 * B * th)
    else:
        _h('43:b_pos')
        m = cos(10 * B * th)
    l = cos(10 * B * ph) * m
    if C <= 0:
        be = -1 - 0.02 * C
        if l > be:
            _h('43:c_nonpos_l')
            t = l
        else:
            _h('43:c_nonpos_beta')
            t = be
    elif l <= 0:
        # AMBIGUOUS: with C > 0 a NaN l fails "l <= 0" and takes the "l > 0" form (plain if/else)
        be = 0.01 * C - 1
        if l > be:
            _h('43:c_pos_lneg_l')
            t = l
        else:
            _h('43:c_pos_lneg_beta')
            t = be
    else:
        be = 2 - l - 0.02 * C
        if l < be:
            _h('43:c_pos_lpos_l')
            t = l
        else:
            _h('43:c_pos_lpos_beta')
            t = be
    s = A * (t + 1) + P.omA
    return (s * x, s * y, s * z, t + 1, ph, th)


@member(44)
def xd44(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph, rho = _sph(x, y, z)
    c = sin((2 + 0.25 * C) * ph)
    h = div(z, rho)
    l = h * h + c * c
    if B <= 0:
        _h('44:sin')
        m = sin(10 * B * sqrt(l))
    else:
        _h('44:cos')
        m = cos(10 * B * l)
    s = A * (m + 1) + P.omA
    return (s * x, s * y, s * z, m + 1, c, h)


@member(45)
def xd45(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph, rho = _sph(x, y, z)
    c = sin(2 * ph)
    h = sin(div((1 + 0.25 * C) * PI * z, rho))
    l = h * h + c * c
    if B <= 0:
        _h('45:sin')
        m = sin(10 * B * sqrt(l))
    else:
        _h('45:cos')
        m = cos(10 * B * l)
    s = A * (m + 1) + P.omA
    return (s * x, s * y, s * z, m + 1, c, h)


@member(46)
def xd46(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph, rho = _sph(x, y, z)
    k = 1 + 0.25 * C
    d = sin(2 * k * ph)
    l = sin(div(k * PI * z, rho))
    if B <= 0:
        _h('46:sin')
        o = sin(10 * B * sq(d) * l)
    else:
        _h('46:cos')
        o = cos(10 * B * d * l)
    s = A * (o + 1) + P.omA
    return (s * x, s * y, s * z, o + 1, d, l)


@member(47)
def xd47(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph, rho = _sph(x, y, z)
    d = sin((2 + 0.25 * C) * ph)
    g = div(2 * z, rho)
    if B <= 0:
        _h('47:sin')
        o = sin(10 * B * sq(g) * d)
    else:
        _h('47:cos')
        o = cos(10 * B * sq(g) + 0.1 * C * d)
    s = A * (o + 1) + P.omA
    return (s * x, s * y, s * z, o + 1, d, g)


@member(48)
def xd48(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph, rho = _sph(x, y, z)
    n = floor(0.1 * C)
    if C == 0:
        _h('48:c_zero')
        f = ph
    else:
        _h('48:c_nonzero')
        f = ph + TWO_PI * n
    if not (f <= PI):
        _h('48:wrap_down')
        f = f - TWO_PI
    elif f < -PI:
        _h('48:wrap_up')
        f = f + TWO_PI
    l = div(PI * z, rho)
    o = 2 * B * (n + 1) * sq(l)
    if B <= 0:
        _h('48:b_nonpos')
        t, r = sin(o), cos(2 * B * sq(f))
    else:
        _h('48:b_pos')
        t, r = cos(o), sin(2 * B * sq(f))
    s = A * (t * r + 1) + P.omA
    return (s * x, s * y, s * z, t * r + 1, f, l)


@member(49)
def xd49(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph, rho = _sph(x, y, z)
    c = PI * sin(2 * ph)
    f = div(PI * z, rho)
    l = B * (f * f + c * c)
    v = 2 * B * (0.1 * C * c + f)
    if B <= 0:
        _h('49:sin')
        o, m = sin(l), sin(v)
    else:
        _h('49:cos')
        o, m = cos(l), cos(v)
    s = A * (o * m + 1) + P.omA
    return (s * x, s * y, s * z, o * m + 1, c, f)


@member(50)
def xd50(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    ph, rho = _sph(x, y, z)
    g = div(z, rho)
    h = sin(ph + 0.2 * C * g)
    if B <= 0:
        _h('50:sin')
        m, l = sin(10 * B * sq(g)), sin(10 * B * sq(h))
    else:
        _h('50:cos')
        m, l = cos(10 * B * sq(g)), cos(10 * B * sq(h))
    o = 1.2 - sq(m) * sq(l)
    s = A * o + P.omA
    return (s * x, s * y, s * z, o, m, l)


@member(51)
def xd51(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    x2, y2, z2 = x * x, y * y, z * z
    g = 10 * B * (x2 + y2 + z2)
    S, K = sin(g), cos(g)
    h = 0.2 * C * A
    sx = 1 + h * (y2 + z2)
    sy = 1 + h * (x2 + z2)
    sz = 1 + h * (x2 + y2)
    if z2 > x2 and z2 > y2:
        _h('51:z')
        X = x + A * (x * S - y * K - x)
        Y = y + A * (y * S + x * K - y)
        Z = z * sz
    elif x2 > y2 and x2 > z2:
        _h('51:x')
        X = x * sx
        Y = y + A * (y * S - z * K - y)
        Z = z + A * (y * K + z * S - z)
    elif y2 > x2 and y2 > z2:
        _h('51:y')
        X = x + A * (z * K + x * S - x)
        Y = y * sy
        Z = z + A * (z * S - x * K - z)
    else:
        _h('51:none')
        X, Y, Z = x * sx, y * sy, z * sz
    return (X, Y, Z, g, x2 + y2, K)


@member(52)
def xd52(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    c = 20 * B * sqrt(x * x + y * y + z * z + 1e-5)
    e = sin(c)
    f, g = sin(e), cos(e)
    X = x + A * (x * f - y * g - x)
    Y = y + A * (y * f + x * g - y)
    Z = z * (1 + 0.1 * C * A * e)
    return (X, Y, Z, c, e, g)


@member(53)
def xd53(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    c = 20 * B * sqrt(x * x + y * y + z * z + 1e-5)
    e = sin(c)
    h, l = sin(A * e), cos(A * e)
    return (x * l - y * h, x * h + y * l, z * (1 + 0.1 * C * A * e), c, e, l)


@member(54)
def xd54(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    rho = sqrt(x * x + y * y + z * z)
    ph = atan2(y, x)
    if rho >= 1e-20:
        _h('54:rho_big')
        th = acos(div(z, rho))
    else:
        _h('54:rho_small')
        th = 0.0
    if B <= 0:
        _h('54:b_nonpos')
        m = th + PI * A * cos(10 * B * ph)
    else:
        _h('54:b_pos')
        m = th * (1 + A * cos(10 * B * ph))
    t = ph + 0.2 * A * C * m
    return (rho * sin(m) * cos(t), rho * sin(m) * sin(t), rho * cos(m), rho, m, t)


@member(55)
def xd55(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    aA = P.aA
    if B <= 0:
        _h('55:b_nonpos')
        e, f, g = 30 * A * z, 30 * A * x, 30 * A * y
        l = sin(e) * cos(f)
        o = sin(f)
        if A >= 0:
            _h('55:a_nonneg')
            tau = 2 * fabs(l)
        else:
            _h('55:a_neg')
            tau = 2 * l + g
        a = B if C == 0 else B * (1 + 0.02 * C * cos(tau))
        X = x + aA * (a * o * cos(g) - x)
        Y = y + aA * (a * sin(g) * cos(e) - y)
        Z = z + aA * (a * l - z)
        return (X, Y, Z, o, l, z)
    _h('55:b_pos')
    h = TWO_PI * sin(30 * aA * (x + y))
    m = PI * sin(30 * aA * (x + z))
    o = cos(m)
    if A >= 0:
        _h('55:a_nonneg')
        tau = 2 * fabs(m)
    else:
        _h('55:a_neg')
        tau = 2 * m + h
    a = B if C == 0 else B * (1 + 0.02 * C * cos(tau))
    X = x + aA * (a * o * cos(h) - x)
    Y = y + aA * (a * o * sin(h) - y)
    Z = z + aA * (a * sin(m) - z)
    return (X, Y, Z, h, m, Z)


# ---------------------------------------------------------------------------
# XD56 to XD90
# ---------------------------------------------------------------------------
@member(56)
def xd56(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    u1, u2, u3 = st.u(), st.u(), st.u()
    if B < 0:
        _h('56:b_neg')
        k = 2 * B * P.aA
    else:
        _h('56:b_nonneg')
        k = B * P.aA
    e = 2 * u1 - 1
    f = 2 * u2 - 1
    m = fabs(e) if fabs(e) > fabs(f) else fabs(f)
    if C == 0:
        _h('56:c_zero')
        g = 1.0
    else:
        if A >= 0:
            _h('56:a_nonneg')
            hh = 1 - m
        else:
            _h('56:a_neg')
            hh = sq(1 - m)
        g = 1 + 0.1 * C * hh
    n = trunc_index(6, u3)
    _h('56:n%d' % n)
    X, Y, Z = P.omaA * x, P.omaA * y, P.omaA * z
    if n == 0:
        X, Y, Z = X + g * k, Y + e * k, Z + f * k
    elif n == 1:
        X, Y, Z = X + -g * k, Y + e * k, Z + f * k
    elif n == 2:
        X, Y, Z = X + e * k, Y + g * k, Z + f * k
    elif n == 3:
        X, Y, Z = X + e * k, Y + -g * k, Z + f * k
    elif n == 4:
        X, Y, Z = X + e * k, Y + f * k, Z + g * k
    else:
        X, Y, Z = X + e * k, Y + f * k, Z + -g * k
    E1, E2, E3 = X, Y, Z
    if B < 0 and A != 0:
        _h('56:shrink')
        s = div(k, fabs(X) + fabs(Y) + fabs(Z) + 1) + P.omaA
        X, Y, Z = X * s, Y * s, Z * s
    return (X, Y, Z, E1, E2, E3)


@member(57)
def xd57(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    e = 20 * B * sqrt(x * x + y * y + 1e-30)
    ph = atan2(y, x)
    if C == 0:
        _h('57:c_zero')
        m = A
    elif C < 0:
        _h('57:c_neg')
        m = A * cos(C * ph)
    else:
        _h('57:c_pos')
        m = A * (0.5 * cos(C * ph) + 0.5)
    s2e = sin(2 * e)
    if B <= 0:
        o = fabs(sin(e))
        if s2e <= 0:
            _h('57:b_nonpos_s2e_nonpos')
            step = o - 1
        else:
            _h('57:b_nonpos_s2e_pos')
            step = 1 - o
    else:
        o = fabs(cos(e))
        if s2e <= 0:
            _h('57:b_pos_s2e_nonpos')
            step = 1 - o
        else:
            _h('57:b_pos_s2e_pos')
            step = o - 1
    h = div(step * PI, 4 * e)
    X = x * (h * m + 1)
    Y = y * (h * m + 1)
    Z = z * (o * m + P.omA)
    return (X, Y, Z, h, o, z)


@member(58)
def xd58(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    e = sqrt(x * x + y * y + 1e-5)
    g = C * z + 20 * B * e
    l = div(0.5, e)
    if B <= 0:
        _h('58:b_nonpos')
        r = 1 - l * sin(g)
        q = cos(g) + 1
    else:
        _h('58:b_pos')
        r = 1 + l * cos(g)
        q = sin(g) + 1
    X = x * (P.omA + A * r)
    Y = y * (A * r + P.omA)
    Z = z * (P.omA + 0.5 * A * q)
    return (X, Y, Z, e, sin(g), z)


@member(59)
def xd59(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    u1, u2 = st.u(), st.u()
    n = P.aC + 2
    b = div(TWO_PI, n)
    c = P.aA * P.aB
    e = TWO_PI * (2 * u1 - 1)
    l = 2 * u2 - 1
    g = b * rnd(0.5 * INV_PI * n * e - 0.5)
    m = div(e - g, b)
    w = cos(g) + (cos(g + b) - cos(g)) * m
    v = sin(g) + (sin(g + b) - sin(g)) * m
    x0, y0, z0 = P.omaA * x, P.omaA * y, P.omaA * z
    if B >= 0:
        _h('59:b_nonneg')
        L = 2 * l
        if C < 0:
            _h('59:c_neg')
            F = (1 - fabs(l)) * c
        elif fabs(L) <= 1:
            _h('59:L_in')
            F = c
        else:
            _h('59:L_out')
            F = (2 - fabs(L)) * c
        if A >= 0:
            _h('59:a_nonneg')
            Lp = L
        else:
            Lp = div(L * L, 2)
            if L <= 0:
                _h('59:a_neg_Lneg')
                Lp = -Lp
            else:
                _h('59:a_neg_Lpos')
        X, Y, Z = x0 + F * w, y0 + c * Lp, z0 + F * v
        E3 = m
    else:
        _h('59:b_neg')
        p = asin(l) + 1.5707963267948966
        if C < 0:
            _h('59:q_cneg')
            q = 0.333333333333 * n + 3
        else:
            _h('59:q_4')
            q = 4.0
        j = div(PI, q)
        i = j * rnd(INV_PI * q * p - 0.5)
        mp = div(p - i, j)
        s = sin(i) + (sin(i + j) - sin(i)) * mp
        if i == 0 and C >= 0:
            _h('59:P_cosj')
            Pv = cos(j)
        else:
            _h('59:P_interp')
            Pv = cos(i) + (cos(i + j) - cos(i)) * mp
        if A >= 0:
            _h('59:a_nonneg')
            Pp = Pv
        else:
            Pp = Pv * Pv
            if Pv <= 0:
                _h('59:a_neg_Pneg')
                Pp = -Pp
            else:
                _h('59:a_neg_Ppos')
        X, Y, Z = x0 + c * s * w, y0 + c * Pp, z0 + c * s * v
        E3 = mp
    E1 = e
    if e < 0:
        _h('59:e_neg')
        E1 = e + TWO_PI
    return (X, Y, Z, E1, l, E3)


@member(60)
def xd60(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    x0, y0, z0 = P.omaA * x, P.omaA * y, P.omaA * z
    if B >= 0:
        _h('60:b_nonneg')
        u1, u2, u3 = st.u(), st.u(), st.u()
        b = TWO_PI * u1
        d = u2 - u3
        f = 2 * fabs(d)
        g, h = sin(b), cos(b)
        if C == 0:
            _h('60:c_zero')
            m = 1.0
        elif A >= 0:
            _h('60:a_nonneg')
            m = 1 + 0.02 * C * sin(f)
        else:
            _h('60:a_neg')
            m = 1 + 0.02 * C * sin(f * b)
        o = P.aA * B * m
        if f <= 1:
            _h('60:f_in')
            return (x0 + o * h, y0 + o * g, z0 + 2 * o * d, g, h, d)
        if d > 0:
            _h('60:f_out_dpos')
            Z = z0 + o
        else:
            _h('60:f_out_dneg')
            Z = z0 - o
        return (x0 + o * h * (2 - f), y0 + o * g * (2 - f), Z, g, h, d)
    _h('60:b_neg')
    u1, u2 = st.u(), st.u()
    b = 2 * u1 - 1
    d = TWO_PI * u2
    h = sqrt(1.000000001 - b * b)
    if C == 0:
        _h('60:c_zero')
        o = 1.0
    elif A >= 0:
        _h('60:a_nonneg')
        o = 1 + 0.02 * C * sin(PI * fabs(b))
    else:
        _h('60:a_neg')
        o = 1 + 0.02 * C * sin(PI * (h * d))
    r = -P.aA * B * o
    return (x0 + r * h * cos(d), y0 + r * h * sin(d), z0 + r * b, sin(d), b, h)


def _gamma61(P):
    if P.C == 0:
        return 0.0, 1.0
    gam = 0.01 * PI * P.C
    return sin(gam), cos(gam)


@member(61)
def xd61(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    gs, gc = _gamma61(P)
    if C <= 0:
        h = sin(20 * B * (gc * y - gs * z))
    else:
        h = sin(20 * B * (gc * y - gs * x))
    if B > 0 and C <= 0:
        _h('61:bpos_cnonpos')
        off = (h, 0.0, 0.0)
    elif B > 0:
        _h('61:bpos_cpos')
        off = (h * gc, h * gs, 0.0)
    elif C <= 0:
        _h('61:bnonpos_cnonpos')
        off = (0.0, h * gs, h * gc)
    else:
        _h('61:bnonpos_cpos')
        off = (0.0, 0.0, h)
    # AMBIGUOUS: the zero components of the offset are added too (x + 2A*0), as written
    return (x + 2 * A * off[0], y + 2 * A * off[1], z + 2 * A * off[2], h, gs, z)


@member(62)
def xd62(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    gs, gc = _gamma61(P)
    if C <= 0:
        _h('62:c_nonpos')
        m = 20 * B * (gc * y - gs * z)
        off = (sin(m), cos(m) * gs, cos(m) * gc)
        E1 = cos(m)
    else:
        _h('62:c_pos')
        m = 20 * B * (gc * y - gs * x)
        off = (sin(m) * gc, sin(m) * gs, cos(m))
        E1 = sin(m)
    return (x + 2 * A * off[0], y + 2 * A * off[1], z + 2 * A * off[2], E1, gs, z)


def _bump(P, k, t, v):
    """beta(v) of XD63-XD65 and the w.B/(t^2+1) bumps of XD75."""
    if P.C == 0:
        return 0.0
    w = sin(P.C * t * (1 - v))
    if P.A < 0:
        w = w * w * w
    return div(w * k, t * t + 1)


def _xd63_65(P, st, q, p1, p2):
    A, B, C = P.A, P.B, P.C
    k = B * P.aA
    t = 0.25 * P.aC
    q, p1, p2 = P.omaA * q, P.omaA * p1, P.omaA * p2
    if C == 0:
        _h('g63:c_zero')
    elif A < 0:
        _h('g63:a_neg')
    else:
        _h('g63:a_nonneg')
    if B <= 0:
        _h('g63:b_nonpos')
        u1, u2, u3 = st.u(), st.u(), st.u()
        c = TWO_PI * u1
        b = u2 + u3
        if b > 1:
            _h('g63:fold')
            b = 2 - b
        p1 = p1 + b * k * cos(c)
        p2 = p2 + b * k * sin(c)
        q = q + _bump(P, k, t, b)
    else:
        _h('g63:b_pos')
        u1, u2 = st.u(), st.u()
        c = 2 * u1 - 1
        b = 2 * u2 - 1
        p1 = p1 + c * k
        p2 = p2 + b * k
        mm = fabs(c) if fabs(c) > fabs(b) else fabs(b)
        q = q + _bump(P, k, t, mm)
    return q, p1, p2, c, b


@member(63)
def xd63(P, st, x, y, z):
    q, p1, p2, c, b = _xd63_65(P, st, x, y, z)
    return (q, p1, p2, c, b, q)


@member(64)
def xd64(P, st, x, y, z):
    q, p1, p2, c, b = _xd63_65(P, st, y, x, z)
    return (p1, q, p2, c, b, q)


@member(65)
def xd65(P, st, x, y, z):
    q, p1, p2, c, b = _xd63_65(P, st, z, x, y)
    return (p1, p2, q, c, b, q)


MAX_PASSES = 1000  # decision: iterated pass counts taken from C are capped at 1000


def _passes(P):
    n = rnd(P.aC - 0.5) + 1
    if n > MAX_PASSES:
        n = MAX_PASSES
    return int(n) if n > 0 else 0


def _iterated(P, x, y, z, step, planar):
    if P.C == 0:
        _h('iter:c_zero')
        return _unchanged(x, y, z)
    N = _passes(P)
    X, Y, Z = x, y, z
    for _ in range(N):
        X, Y, Z = step(X, Y, Z)
    dx, dy, dz = X - x, Y - y, Z - z
    E1 = dx
    E2 = fabs(dy) + fabs(dx)
    if planar:
        E3 = sqrt(dx * dx + dy * dy)
    else:
        E3 = sqrt(dx * dx + dy * dy + dz * dz)
    return (X, Y, Z, E1, E2, E3)


@member(66)
def xd66(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if C >= 0:
        _h('66:c_nonneg')
        Ap = A
    else:
        _h('66:c_neg')
        Ap = -A

    def step(x, y, z):
        return (x - A * sin(tan(6 * B * y) + 2 * B * y),
                y - Ap * sin(tan(6 * B * x) + 2 * B * x), z)
    return _iterated(P, x, y, z, step, True)


@member(67)
def xd67(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    aB = P.aB
    if C >= 0:
        _h('67:c_nonneg')

        def step(x, y, z):
            s = sin(15 * B * y)
            return (x - A * sin(5 * aB * y + s),
                    y + A * sin(sin(15 * B * x) + 5 * aB * x),
                    z - A * sin(5 * aB * x + s))
    else:
        _h('67:c_neg')

        def step(x, y, z):
            return (x - A * sin(sin(15 * B * y) + 5 * aB * y),
                    y + A * sin(sin(15 * B * z) + 5 * aB * z),
                    z + A * sin(sin(15 * B * x) + 5 * aB * x))
    return _iterated(P, x, y, z, step, False)


@member(68)
def xd68(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if C >= 0:
        _h('68:c_nonneg')

        def step(x, y, z):
            return (x - A * sin(sin(15 * B * y) + 25 * sq(B) * sq(y)),
                    y + A * sin(sin(15 * B * x) + 25 * sq(B) * sq(x)), z)
    else:
        _h('68:c_neg')

        def step(x, y, z):
            return (x - A * sin(sin(15 * B * y) + 5 * B * y),
                    y - A * sin(sin(15 * B * x) + 5 * B * x), z)
    return _iterated(P, x, y, z, step, True)


@member(69)
def xd69(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if C >= 0:
        _h('69:c_nonneg')
        f = 10 * B
    else:
        _h('69:c_neg')
        f = 20 * B

    def step(x, y, z):
        return (x - A * sin(10 * B * y) * cos(f * x),
                y + A * sin(10 * B * x) * cos(f * y), z)
    return _iterated(P, x, y, z, step, True)


@member(70)
def xd70(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if C >= 0:
        _h('70:c_nonneg')
        f = 10 * B
    else:
        _h('70:c_neg')
        f = 20 * B

    def step(x, y, z):
        l, m, o = sin(10 * B * x), sin(10 * B * y), sin(10 * B * z)
        return (x - A * cos(f * x) * m * o,
                y + A * cos(f * y) * o * l,
                z - A * cos(f * z) * l * m)
    return _iterated(P, x, y, z, step, False)


@member(71)
def xd71(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    h, m, l = cos(10 * B * x), cos(10 * B * y), cos(10 * B * z)
    c = 0.04 * C
    if B >= 0:
        _h('71:b_nonneg')
        w = sq(l * m) + c * sq(l + m)
        v = sq(l * h) + c * sq(l + h)
        u = sq(m * h) + c * sq(m + h)
    else:
        _h('71:b_neg')
        w = l * m + c * (l * l + m * m)
        v = l * h + c * (l * l + h * h)
        u = m * h + c * (m * m + h * h)
    return (x * (A * w + P.omA), y * (A * v + P.omA), z * (A * u + P.omA), w, v, u)


@member(72)
def xd72(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    x2, y2, z2 = x * x, y * y, z * z
    if z2 > x2 and z2 > y2:
        _h('72:z')
        lam, v, which = atan2(y, x), z, 'z'
    elif y2 > x2 and y2 > z2:
        _h('72:y')
        lam, v, which = atan2(x, z), y, 'y'
    elif x2 > y2 and x2 > z2:
        _h('72:x')
        lam, v, which = atan2(z, y), x, 'x'
    else:
        _h('72:none')
        return (x, y, z, 1.0, 0.0, 0.0)
    if B > 0:
        _h('72:b_pos')
        o = cos(10 * B * (C * v + lam)) + 1
    elif C <= 0:
        _h('72:b_nonpos_c_nonpos')
        o = cos(10 * B * lam) + 1 + sin(2 * C * sq(v))
    else:
        _h('72:b_nonpos_c_pos')
        o = cos(10 * B * lam) * cos(C * v) + 1
    k = A * o + P.omA
    if which == 'z':
        X, Y, Z = k * x, k * y, z
    elif which == 'y':
        X, Y, Z = k * x, y, k * z
    else:
        X, Y, Z = x, k * y, k * z
    return (X, Y, Z, o, lam, v)


@member(73)
def xd73(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    u1, u2 = st.u(), st.u()
    a = P.aB * P.aA
    c = 2 * u1 - 1
    e = TWO_PI * u2
    m = 1.000000001 - c * c
    if A < 0:
        _h('73:a_neg')
        o = sin(3 * m)
    else:
        _h('73:a_nonneg')
        o = sqrt(m)
    if B >= 0:
        _h('73:b_nonneg')
        q = m
    else:
        _h('73:b_neg')
        q = sqrt(m)
    if C > 0:
        _h('73:c_pos')
        v = c + 0.05 * C * (q - 0.8)
    elif C == 0:
        _h('73:c_zero')
        v = c
    else:
        _h('73:c_neg')
        v = c * (1 - 0.05 * C * (q - 0.8))
    X = P.omaA * x + o * a * cos(e)
    Y = P.omaA * y + v * a
    Z = P.omaA * z + o * a * sin(e)
    return (X, Y, Z, e, c, sq(sin(e)) * sq(cos(e)) * m)


@member(74)
def xd74(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    f = x * x + z * z + 0.05
    e = 0.2 * B
    if B >= 0:
        _h('74:b_nonneg')
        Y = y + A * (f * f * C + div(y * e, f) - y)
    else:
        _h('74:b_neg')
        Y = y + A * (f * f * C * (z * z - x * x) - div(y * e, f) - y)
    q = div(fabs(e), y * y + 0.05)
    X = x + A * (x * q - x)
    Z = z + A * (z * q - z)
    return (X, Y, Z, f, z * z - x * x, sq(x) * sq(y) * sq(z))


@member(75)
def xd75(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    aA = P.aA
    t = 0.25 * P.aC
    if B <= 0:
        _h('75:b_nonpos')
        u1, u2 = st.u(), st.u()
        b = TWO_PI * u1
        d = 1 - aA * u2
        if C == 0:
            _h('75:c_zero')
            h = 0.0
        else:
            _h('75:c_nonzero')
            w = sin(C * t * (1 - d))
            if A < 0:
                w = w * w * w
            h = div(-w * B, t * t + 1)
        return (-B * d * cos(b), -B * d * sin(b), h, b, d, h)
    _h('75:b_pos')
    n = trunc_index(4, st.u())
    _h('75:n%d' % n)
    u2, u3 = st.u(), st.u()
    if n == 0:
        b = (2 - aA) * u2 - 1
        c = 1 - aA * u3
    elif n == 1:
        c = (2 - aA) * u2 - 1
        b = aA * u3 - 1
    elif n == 2:
        b = 1 - (2 - aA) * u2
        c = aA * u3 - 1
    else:
        c = 1 - (2 - aA) * u2
        b = 1 - aA * u3
    ab, ac = fabs(b), fabs(c)
    M = ab if ab > ac else ac
    mn = ac if ab > ac else ab
    if C == 0:
        _h('75:c_zero')
        h = 0.0
    else:
        _h('75:c_nonzero')
        # AMBIGUOUS: "w as above for 1 - M" read as w = sin(C.t.(1 - M)) (1 - d replaced by 1 - M)
        w = sin(C * t * (1 - M))
        if A < 0:
            w = w * w * w
        h = div(w * B, t * t + 1)
    return (B * b, B * c, h, M, mn, h)


def _toward(v, target, A):
    return v + A * (target - v)


@member(76)
def xd76(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    aB = P.aB
    mul = 1 + 0.1 * C * A
    ax, ay, az = fabs(x), fabs(y), fabs(z)
    X, Y, Z = x * mul, y * mul, z * mul
    if B <= 0:
        if x >= ay and x >= az:
            _h('76:c_xpos')
            X = _toward(x, aB, A); E3 = fabs(X - x)
        elif x <= -ay and x <= -az:
            _h('76:c_xneg')
            X = _toward(x, -aB, A); E3 = fabs(X - x)
        elif y >= ax and y >= az:
            _h('76:c_ypos')
            Y = _toward(y, aB, A); E3 = fabs(Y - y)
        elif y <= -ax and y <= -az:
            _h('76:c_yneg')
            Y = _toward(y, -aB, A); E3 = fabs(Y - y)
        elif ax > z or ay > z:
            _h('76:c_zneg')
            Z = _toward(z, -aB, A); E3 = fabs(Z - z)
        else:
            _h('76:c_zpos')
            Z = _toward(z, aB, A); E3 = fabs(Z - z)
        # AMBIGUOUS: largest/smallest of |x|,|y|,|z| by plain comparisons (NaN inputs not tabled)
        E1 = ax
        if ay > E1:
            E1 = ay
        if az > E1:
            E1 = az
        E2 = ax
        if ay < E2:
            E2 = ay
        if az < E2:
            E2 = az
    else:
        if x >= ay:
            _h('76:s_xpos')
            X = _toward(x, aB, A); E3 = fabs(X - x)
        elif ay > -x:
            if y < ax:
                _h('76:s_yneg')
                Y = _toward(y, -aB, A); E3 = fabs(Y - y)
            else:
                _h('76:s_ypos')
                Y = _toward(y, aB, A); E3 = fabs(Y - y)
        else:
            _h('76:s_xneg')
            X = _toward(x, -aB, A); E3 = fabs(X - x)
        E1 = ax if ax > ay else ay
        E2 = ay if ax > ay else ax
    return (X, Y, Z, E1, E2, E3)


def _diff_extras(x, y, z, X, Y, Z):
    ex, ey = fabs(X - x), fabs(Y - y)
    return (ex, ey, fabs(Z - z) + ex + ey)


@member(77)
def xd77(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if B >= 0:
        if fabs(x) <= B and fabs(y) <= B and fabs(z) <= (1 + 0.01 * C) * B:
            _h('77:box_in')
            return (x, y, z, x, y, 0.0)
        _h('77:box_out')
        X, Y, Z = P.omA * x, P.omA * y, P.omA * z
        return (X, Y, Z) + _diff_extras(x, y, z, X, Y, Z)
    e = sqrt(x * x + y * y + sq((1 - 0.01 * C) * z))
    if e <= -B:
        _h('77:ball_in')
        return (x, y, z, x, y, e + B)
    _h('77:ball_out')
    X, Y, Z = P.omA * x, P.omA * y, P.omA * z
    return (X, Y, Z, fabs(X - x), fabs(Y - y), e + B)


@member(78)
def xd78(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if B >= 0:
        ax, ay, az = fabs(x), fabs(y), fabs(z)
        M = ax
        if ay > M:
            M = ay
        if az > M:
            M = az
        if M <= B:
            if C == 0:
                _h('78:box_in_stay')
                return (x, y, z, x, y, 0.0)
            _h('78:box_in')
            g = 0.1 * C * A
            f = 1 - g + div(B * g, M + 1e-4)
        else:
            _h('78:box_out')
            f = div(B * A, M) + P.omA
        X, Y, Z = f * x, f * y, f * z
        return (X, Y, Z) + _diff_extras(x, y, z, X, Y, Z)
    e = sqrt(x * x + y * y + z * z + 1e-5)
    if e <= P.aB:
        if C == 0:
            _h('78:ball_in_stay')
            return (x, y, z, x, y, e + B)
        _h('78:ball_in')
        h = 0.1 * C * A
        g = div(P.aB * h, e + 1e-4) + 1 - h
    else:
        _h('78:ball_out')
        g = div(P.aB * A, e) + P.omA
    X, Y, Z = g * x, g * y, g * z
    return (X, Y, Z, fabs(X - x), fabs(Y - y), e + B)


def _twist_angle(P, e2, v):
    A, B, C = P.A, P.B, P.C
    f = div(1.0, B * B * e2 + 1)
    if B <= 0:
        _h('tw:b_nonpos')
        f = 1 - f
    else:
        _h('tw:b_pos')
    q = C * 0.1 * 0.1 * C
    if C > 0:
        _h('tw:c_pos')
        f = f * cos(q * v)
    elif C == 0:
        _h('tw:c_zero')
        f = f * v
    else:
        _h('tw:c_neg')
        f = f * sq(cos(q * v))
    return 100 * A * P.aA * f


@member(79)
def xd79(P, st, x, y, z):
    e2 = y * y + z * z
    h = _twist_angle(P, e2, x)
    return (x, y * cos(h) - z * sin(h), y * sin(h) + z * cos(h), e2, h, x)


@member(80)
def xd80(P, st, x, y, z):
    e2 = x * x + z * z
    h = _twist_angle(P, e2, y)
    return (x * cos(h) + z * sin(h), y, z * cos(h) - x * sin(h), e2, h, y)


@member(81)
def xd81(P, st, x, y, z):
    e2 = x * x + y * y
    h = _twist_angle(P, e2, z)
    return (x * cos(h) - y * sin(h), y * cos(h) + x * sin(h), z, e2, h, z)


@member(82)
def xd82(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    a = 20 * P.aA
    b = a + 1
    c = div(P.aB, b)
    u1, u2 = st.u(), st.u()
    g = 1 - fabs(u1 - u2)
    if B < 0:
        if A >= 0:
            _h('82:bneg_anonneg')
            h = 2 * g - 1
        else:
            _h('82:bneg_aneg')
            h = 4 * g - 2
    else:
        if A >= 0:
            _h('82:bnonneg_anonneg')
            h = 0.0
        else:
            _h('82:bnonneg_aneg')
            h = g - 0.5
    m = g * a
    if C >= 0:
        _h('82:c_nonneg')
        o = -C * log(g + 0.005)
        r = g
    else:
        _h('82:c_neg')
        o = C * log(0.995 * g + 0.005)
        r = g * (0.3 * fabs(sin(PI * o)) + 0.9)
    u = TWO_PI * st.u()
    den = sin(o) - C * cos(o)
    if den == 0:
        _h('82:beta_const')
        be = -1.5707963267948966
    else:
        _h('82:beta_atan2')
        be = atan2(-cos(o) - C * sin(o), den)
    X = (m * sin(o) - sin(be) * r * cos(u)) * c
    Y = (cos(be) * r * cos(u) - m * cos(o)) * c
    Z = (r * sin(u) - b * h) * c
    return (X, Y, Z, m, u, Z)


@member(83)
def xd83(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    u1, u2, u3 = st.u(), st.u(), st.u()
    e = 2 * u1 - 1
    f = 2 * u2 - 1
    m = fabs(e) if fabs(e) > fabs(f) else fabs(f)
    if C != 0 and m < 0.7:
        _h('83:g_bump')
        g = 1 + 0.1 * C * (0.7 - m)
    else:
        _h('83:g_one')
        g = 1.0
    if A != 0 and m > 0.7:
        _h('83:w_bend')
        w = P.aB * (1 + 20 * A - div(1.7 * 20 * A, m + 1))
    else:
        _h('83:w_plain')
        w = P.aB
    n = trunc_index(6, u3)
    _h('83:n%d' % n)
    if n == 0:
        X, Y, Z, E1, E2 = w * g, w * e, w * f, -f, e
    elif n == 1:
        X, Y, Z, E1, E2 = -w * g, w * e, w * f, f, e
    elif n == 2:
        X, Y, Z, E1, E2 = w * e, w * g, w * f, e, -f
    elif n == 3:
        X, Y, Z, E1, E2 = w * e, -w * g, w * f, e, f
    elif n == 4:
        X, Y, Z, E1, E2 = w * e, w * f, w * g, e, f
    else:
        X, Y, Z, E1, E2 = w * e, w * f, -w * g, -e, f
    E3 = e * e + f * f
    if B < 0:
        s = A - 0.2
        if not (s > 0):
            s = 0.0
        k = (fabs(X) + fabs(Y) + fabs(Z) + 0.001) * (-0.4 * s - 0.41667)
        if B > k:
            _h('83:scaled')
            r = div(B, k)
            X, Y, Z = X * r, Y * r, Z * r
        else:
            _h('83:not_scaled')
    return (X, Y, Z, E1, E2, E3)


@member(84)
def xd84(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    if C == 0:
        b = 0.0
    elif B >= 0:
        b = 0.1 if A >= 0 else 0.25
    else:
        b = 0.5 if A >= 0 else 1.0
    _h('84:b%s' % b)
    u1, u2 = st.u(), st.u()
    d = TWO_PI * u1
    f = TWO_PI * u2
    if C == 0:
        _h('84:c_zero')
        h = 0.0
    elif C < 0:
        _h('84:c_neg')
        h = 1 - fabs(cos(C * d))
    else:
        _h('84:c_pos')
        h = sq(sin(0.5 * C * f))
    l = (1 - h * b) * P.aA
    o = 1 - l * cos(f)
    aB = P.aB
    return (aB * o * cos(d), aB * o * sin(d), aB * l * sin(f), d, f, h)


def _tiles(P, st):
    n = rnd(P.aC - 0.5) + 1
    u1, u2 = st.u(), st.u()
    # AMBIGUOUS: a draw of exactly 1 gives i = n (or j = n); used in the formulas as it is
    i = trunc_index(n, u1)
    j = trunc_index(n, u2)
    if i == n or j == n:
        _h('tile:index_n')
    k = div(10 * P.aA, n)
    g = div(P.aB, n)
    return n, i, j, k, g


@member(85)
def xd85(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    n, i, j, k, g = _tiles(P, st)
    m = k * x
    if A < 0 and i % 2 == 1:
        _h('85:m_neg')
        m = -m
    l = k * y
    if B < 0 and j % 2 == 1:
        _h('85:l_neg')
        l = -l
    if C < 0:
        r = (i + j) % 4
        _h('85:rot%d' % r)
        if r == 1:
            m, l = l, -m
        elif r == 2:
            m, l = -m, -l
        elif r == 3:
            m, l = -l, m
    X = (2 * i - n + 1) * g + m
    Y = (2 * j - n + 1) * g + l
    return (X, Y, k * z, float(i), float(j), x + y)


@member(86)
def xd86(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    n, i, j, k, g = _tiles(P, st)
    if A >= 0 or i % 2 == 0:
        _h('86:plain')
        m, o = k * x, k * y
    else:
        _h('86:turned')
        m, o = k * y, -(k * x)
    if B < 0 and j % 2 == 1:
        _h('86:neg')
        m, o = -m, -o
    X = (2 * i + (j % 2) - n + 1) * g + m
    Y = 0.866 * (2 * j - n + 1) * g + o
    if C < 0 and j % 2 == 1:
        _h('86:zshift')
        Z = k * z - g
    else:
        Z = k * z
    return (X, Y, Z, float(i), float(j), x + y)


def _snap3(P, q, tag):
    """Grid snapping of XD87/XD88. q: the three coordinates, listed in priority order
    (first wins ties). Returns the snapped values and deltas in that order."""
    B, C = P.B, P.C
    s = 0.25 * fabs(P.iB)
    h = s / 2
    G = [rnd(4 * P.aB * v) * s for v in q]
    d = [G[i] - q[i] for i in range(3)]
    D = [fabs(v) for v in d]
    far = 0
    for i in (1, 2):
        if D[i] > D[far]:
            far = i
    others = [i for i in range(3) if i != far]
    if D[others[1]] > D[others[0]]:
        second, third = others[1], others[0]
    else:
        second, third = others[0], others[1]
    D1, D2, D3 = D[far], D[second], D[third]
    _h('%s:far%d' % (tag, far))
    if B >= 0:
        if D1 == h:
            _h('%s:E_h' % tag)
            E = h
        else:
            E = h - div((h - D1) * h, h - D2)
        if d[far] >= 0:
            _h('%s:far_dpos' % tag)
            G[far] = G[far] - E
        else:
            _h('%s:far_dneg' % tag)
            G[far] = G[far] + E
    else:
        _h('%s:far_unsnapped' % tag)
        G[far] = q[far]
    if C != 0:
        # AMBIGUOUS: the far coordinate takes this last step too, after its own change
        t = 0.1 * C * (D1 + D2 + D3)
        for i in range(3):
            if d[i] <= 0:
                G[i] = G[i] - (d[i] + h) * t
            else:
                G[i] = G[i] + (h - d[i]) * t
    return G, d


@member(87)
def xd87(P, st, x, y, z):
    A = P.A
    (Gz, Gy, Gx), (dz, dy, dx) = _snap3(P, (z, y, x), '87')
    return (A * Gx + P.omA * x, A * Gy + P.omA * y, A * Gz + P.omA * z, dx, dy, dz)


@member(88)
def xd88(P, st, x, y, z):
    A = P.A
    rho = sqrt(x * x + y * y + z * z) + 0.001
    lam = atan2(z, x)
    th = acos(div(y, rho))
    (Gt, Gl, Gr), (dt, dl, dr) = _snap3(P, (th, lam, rho), '88')
    X = A * Gr * sin(Gt) * cos(Gl) + P.omA * x
    Y = A * Gr * cos(Gt) + P.omA * y
    Z = A * Gr * sin(Gt) * sin(Gl) + P.omA * z
    return (X, Y, Z, dr, dl, dt)


@member(89)
def xd89(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    c = TWO_PI * P.aB
    if C < 0:
        _h('89:P_sq')
        Pf = sq
    else:
        _h('89:P_abs')
        Pf = fabs
    if B <= 0:
        _h('89:b_nonpos')
        e = sin((Pf(x) - Pf(y)) * c)
        d = sin((Pf(y) - Pf(z)) * c)
        f = sq(sin((Pf(z) - Pf(x)) * c)) + d * d + e * e
    else:
        _h('89:b_pos')
        h, o, m = Pf(sin(c * x)), Pf(sin(c * y)), Pf(sin(c * z))
        e = sq(h - o)
        d = sq(o - m)
        f = sq(m - h) + e + d
    f = f + 0.1
    g = div(1.0, f)
    if C != 0:
        _h('89:c_nonzero')
        k = A * g * sq(cos((0.2 * g + f) * 0.314 * P.aC))
    else:
        _h('89:c_zero')
        k = A * g
    s = k + P.omA
    X, Y, Z = s * x, s * y, s * z
    for v in (X, Y, Z):
        if not (v <= 1000.0):
            _h('89:lim_hi')
        elif v < -1000.0:
            _h('89:lim_lo')
    return (limit1000(X), limit1000(Y), limit1000(Z), e, d, g)


@member(90)
def xd90(P, st, x, y, z):
    A, B, C = P.A, P.B, P.C
    aB = P.aB
    b = 10 * P.aA
    n = P.aC + 2
    c = 0.15915494309189535 * n
    j = div(TWO_PI, n)
    f = TWO_PI * (2 * st.u() - 1)
    if B >= 0:
        g = 2 * st.u() - 1
    else:
        u2, u3 = st.u(), st.u()
        g = fabs(u2 - u3)
    i = rnd(f * c - 0.5)
    o = i * j
    t = (f - o) * c
    S0, K0, S1, K1 = sin(o), cos(o), sin(o + j), cos(o + j)
    if C < 0:
        if int(i) % 2 != 0:
            _h('90:quarter0')
            S0, K0 = S0 * 0.25, K0 * 0.25
        else:
            _h('90:quarter1')
            S1, K1 = S1 * 0.25, K1 * 0.25
    S = S0 + (S1 - S0) * t
    K = K0 + (K1 - K0) * t
    if A >= 0 and B >= 0:
        e = b + 1
        if g > div(b, e):
            _h('90:pp_top')
            X, Y, Z = (1 - g) * aB * e * K, b * aB, (1 - g) * aB * e * S
        elif g >= div(-b, e):
            _h('90:pp_side')
            X, Y, Z = K * aB, g * aB * e, S * aB
        else:
            _h('90:pp_bottom')
            X, Y, Z = (g + 1) * aB * e * K, -b * aB, (g + 1) * aB * e * S
    elif A >= 0:
        u4 = st.u()
        if u4 >= div(1.0, 2 * b + 1):
            _h('90:pn_cone')
            X, Y, Z = (1 - g) * aB * K, (2 * g - 1) * aB * b, (1 - g) * aB * S
        else:
            _h('90:pn_base')
            X, Y, Z = (1 - g) * aB * K, -b * aB, (1 - g) * aB * S
    elif B >= 0:
        _h('90:np')
        X, Y, Z = K * aB, g * aB * b, S * aB
    else:
        _h('90:nn')
        X, Y, Z = (1 - g) * aB * K, (2 * g - 1) * aB * b, (1 - g) * aB * S
    E1 = f
    if f < 0:
        _h('90:f_neg')
        E1 = f + TWO_PI
    return (X, Y, Z, E1, g, t)


# ---------------------------------------------------------------------------
# evaluation helpers
# ---------------------------------------------------------------------------
def apply(n, a, b, c, x, y, z, seed=1, branch=0, mode=0, latch=0):
    """One call of member n: returns (outputs, state after)."""
    P = Params(a, b, c)
    st = State(seed, branch, mode, latch)
    out = XD[n](P, st, float(x), float(y), float(z))
    return tuple(float(v) for v in out), st


def fmt(v):
    v = float(v)
    if v != v:
        return 'nan'
    if v == INF:
        return 'inf'
    if v == -INF:
        return '-inf'
    return v.hex()


def case_line(n, a, b, c, x, y, z, seed, branch=0, mode=0, latch=0):
    out, st = apply(n, a, b, c, x, y, z, seed, branch, mode, latch)
    fields = [str(n)] + [fmt(v) for v in (a, b, c, x, y, z)]
    fields += [str(seed), str(branch), str(mode), str(latch)]
    fields += [fmt(v) for v in out]
    fields += [str(st.seed), str(st.branch), str(st.mode), str(st.latch)]
    return ' '.join(fields)


def _ordered(v):
    import struct
    i = struct.unpack('<q', struct.pack('<d', v))[0]
    return i if i >= 0 else -(i & 0x7FFFFFFFFFFFFFFF)


def ulp_dist(p, q):
    if p != p or q != q:
        return 0 if (p != p and q != q) else float('inf')
    if p == q:
        return 0
    if p in (INF, -INF) or q in (INF, -INF):
        return float('inf')
    return abs(_ordered(p) - _ordered(q))


# ---------------------------------------------------------------------------
# self-test against the worked examples of the transform text
# ---------------------------------------------------------------------------
def selftest():
    fails = []

    def check(name, cond):
        if not cond:
            fails.append(name)

    st = State(1)
    check('first five draws', [st.rand15() for _ in range(5)] == [41, 18467, 6334, 26500, 19169])
    out, _ = apply(1, 50, 10, 0, 1, 0, 0)
    d = 0.5 / 2.01 + 0.5
    check('XD1 {50,10,0} on (1,0,0)', out == (d, 0.0, 0.0, 2.0, d, 0.0))
    out, _ = apply(0, 3, -7, 2, 0.25, -1.5, 4)
    check('XD0 identity', out == (0.25, -1.5, 4.0, 0.25, -1.5, 4.0))
    out, _ = apply(20, 100, 0.1, 0, 1, 0, 0)
    check('XD20 limit', out == (1.0, 0.0, 0.0, 1.0, 0.0, 0.0))
    out, _ = apply(37, 40, 5, 2, 0, 0, 0)
    check('XD37 all equal leaves the point', out[:3] == (0.0, 0.0, 0.0))
    _COV.clear()
    apply(36, 40, 5, 2, 0, 0, 0)
    check('XD36 all equal takes the tie case', '36:none' in _COV)
    _COV.clear()
    apply(41, 40, 0, 2, 0.3, 0.2, 0.1)
    check('XD41 B = 0 takes the sine', '41:sin' in _COV and '41:cos' not in _COV)
    check('rnd(2.5) = 3, rnd(-2.5) = -3', rnd(2.5) == 3.0 and rnd(-2.5) == -3.0)
    check('rnd(NaN), rnd(huge)', rnd(NAN) == INT_MIN and rnd(3e9) == INT_MIN and rnd(-INF) == INT_MIN)
    # XD24 grid: 4B.x = 2.5 gives index 3 (B = 1): v = 3/2 - 2x
    out, _ = apply(24, 0, 10, 0, 0.625, -0.625, 0)
    check('XD24 halves away from zero', out[3] == 1.5 - 1.25 and out[4] == -1.5 + 1.25)
    for n in range(66, 71):
        out, _ = apply(n, 60, 7, 0, 0.3, -0.4, 0.5)
        check('XD%d C = 0 makes no pass' % n, out == (0.3, -0.4, 0.5, 0.0, 0.0, 0.0))
    for n in (75, 82, 83, 84, 90):
        o1, s1 = apply(n, 40, -6, 2, 0.3, 0.1, -2, seed=777)
        o2, s2 = apply(n, 40, -6, 2, -5, 9, 1.5, seed=777)
        check('XD%d ignores the input point' % n, o1 == o2 and s1.seed == s2.seed)
    # a draw of exactly 1: XD56 and XD83 take face 5, XD75 side 3
    sd = seed_before(0x7FFF0000, 3)
    _COV.clear()
    apply(56, 40, 10, 0, 0.1, 0.2, 0.3, seed=sd)
    apply(83, 40, 10, 0, 0.1, 0.2, 0.3, seed=sd)
    check('face index 6 occurs in XD56/XD83', '56:n6' in _COV and '83:n6' in _COV)
    o6, _ = apply(56, 40, 10, 0, 0.1, 0.2, 0.3, seed=sd)
    st = State(sd); u1, u2 = st.u(), st.u()
    k = 1.0 * 0.4; e, f = 2 * u1 - 1, 2 * u2 - 1
    check('XD56 face 6 is face 5', o6[:3] == (0.6 * 0.1 + e * k, 0.6 * 0.2 + f * k, 0.6 * 0.3 + -1.0 * k))
    sd = seed_before(0x7FFF0000, 1)
    _COV.clear()
    apply(75, 40, 10, 0, 0, 0, 0, seed=sd)
    check('side index 4 occurs in XD75', '75:n4' in _COV)
    # XD85/XD86 with 0 < |C| < 1: one tile at the origin, only scaled by 10|A|
    # (decision: the tile count follows n = rnd(|C| - 0.5) + 1, so 1 <= |C| < 1.5 gives n = 2)
    for n in (85, 86):
        out, _ = apply(n, 30, 4, 0.7, 0.5, -0.25, 2)
        check('XD%d single tile' % n, out[:3] == (3.0 * 0.5, 3.0 * -0.25, 3.0 * 2) and out[3:5] == (0.0, 0.0))
    # XD87/XD88 with B < 0: a point on the grid stays where it is
    out, _ = apply(87, 100, -10, 0, 0.25, -0.5, 0.75)
    check('XD87 B < 0 grid point stays', out[:3] == (0.25, -0.5, 0.75))
    # XD1 and XD2 transcribed from the text line by line once more
    Pp = Params(37, 4.2, 1.5)
    A, B, C = Pp.A, Pp.B, Pp.C
    x, y, z = 0.3, -0.8, 1.1
    s = 2 * B * (x * x + y * y + (1 + 0.04 * C) * (z * z))
    out, _ = apply(2, 37, 4.2, 1.5, x, y, z)
    check('XD2', out == (x + A * (x * sin(s) - y * cos(s) - x), y + A * (x * cos(s) + y * sin(s) - y), z, s, cos(s), z))
    if fails:
        print('SELFTEST FAILED:', ', '.join(fails))
        return 1
    print('selftest passed')
    return 0


# ---------------------------------------------------------------------------
# golden table generator
# ---------------------------------------------------------------------------
DRAWS = {56: 3, 59: 2, 60: 3, 63: 3, 64: 3, 65: 3, 73: 2, 75: 3, 82: 3, 83: 3,
         84: 2, 85: 2, 86: 2, 90: 4}

# branch tags reached only through a shared helper or built at run time
GROUPS = {8: ['8', 'w8'], 9: ['w8'], 20: ['g20'], 21: ['g20'],
          63: ['g63'], 64: ['g63'], 65: ['g63'],
          66: ['66', 'iter'], 67: ['67', 'iter'], 68: ['68', 'iter'], 69: ['69', 'iter'],
          70: ['70', 'iter'], 79: ['tw'], 80: ['tw'], 81: ['tw'],
          85: ['85', 'tile'], 86: ['86', 'tile']}
DYNAMIC_TAGS = {
    56: ['56:n%d' % i for i in range(7)],
    83: ['83:n%d' % i for i in range(7)],
    75: ['75:n%d' % i for i in range(5)],
    84: ['84:b%s' % v for v in (0.0, 0.1, 0.25, 0.5, 1.0)],
    85: ['85:rot%d' % i for i in range(4)],
    87: ['87:%s' % t for t in ('far0', 'far1', 'far2', 'E_h', 'far_dpos', 'far_dneg', 'far_unsnapped')],
    88: ['88:%s' % t for t in ('far0', 'far1', 'far2', 'E_h', 'far_dpos', 'far_dneg', 'far_unsnapped')],
}

PARAMS_COMMON = [
    (50, 10, 0), (50, 10, 3), (-40, 7, -2.5), (80, -6, 1.7), (-30, -12, -4),
    (100, 0, 2), (60, 0, 0), (25, 5, 0), (-100, 3, 0.5), (150, -2, 12),
    (0, 4, 1), (60, 20, -10), (35, -0.5, 0), (-70, -4, 0), (45, 2.5, 0.8),
    (-20, 15, 7), (70, -9, -6), (20, 1, -0.3),
]
POINTS_COMMON = [
    (1, 0, 0), (0, 0, 0), (0.3, -0.7, 1.2), (-1.1, 0.4, -0.25), (0, -2, 0.5),
    (2.5, 1.5, -0.1), (-0.6, -0.6, 0.9), (0.05, 0.02, -0.03), (-0.4, 0.9, 0),
    (0, 0.5, -1.5), (1.3, -1.3, 0.2), (0.625, -0.625, 0.375), (0.7, 0.7, 0.7),
    (-0.2, 0, 0), (0, 0, -0.8), (0.125, 0.1, 0.05), (-0.375, 0.2, 0.3),
]
LIMIT_MEMBERS = (20, 21, 22, 28, 36, 89)
NONFINITE_MEMBERS = (0, 1, 2, 15, 20, 21, 22, 28, 36, 37, 48, 56, 57, 66, 89)
NONFINITE_POINTS = [(NAN, 0.5, -1), (INF, 0.3, 0.2), (0.4, -INF, 1), (0.2, 0.3, NAN)]
TARGET = 36


def _targeted_seeds(ndraws, rng):
    """Seeds whose draw number p (0-based) gives exactly 32767 (u = 1) or 0."""
    seeds = []
    for p in range(ndraws):
        for val in (32767, 0):
            for _ in range(2):
                after = (rng.getrandbits(1) << 31) | (val << 16) | rng.getrandbits(16)
                seeds.append(seed_before(after, p + 1))
    # all draws at 1 at once
    s = seed_before(0x7FFF0000 | rng.getrandbits(16), 1)
    seeds.append(s)
    return seeds


def _candidates(n, rng):
    params = list(PARAMS_COMMON)
    for _ in range(8):
        params.append((round(rng.uniform(-160, 160), 3), round(rng.uniform(-25, 25), 3),
                       round(rng.uniform(-15, 15), 3)))
    points = list(POINTS_COMMON)
    for _ in range(16):
        points.append(tuple(round(rng.uniform(-3, 3), 4) for _ in range(3)))
    if n in LIMIT_MEMBERS:
        params += [(100, 0.1, 0), (1e5, 10, 0), (-1e5, 3, 2), (3e4, -7, -1)]
        points += [(1500, -1200, 3), (-1, 0, 0), (0, 1, -1)]
    if n in (66, 67, 68, 69, 70):
        params += [(40, 6, 3.7), (-55, 8, -2.2), (30, -5, 25), (20, 9, -0.3)]
    if n in (77, 78):
        params += [(40, 15, 0), (40, 15, 20), (-40, -15, 5), (60, -20, 0)]
        points += [(0.3, -0.7, 0.5), (-0.2, 0.1, 0.4)]
    if n == 88:
        # a point whose radius q = sqrt(x^2) + 0.001 lands exactly on a half step (E = h)
        xv = 0.124
        for _ in range(200):
            if sqrt(xv * xv) + 0.001 == 0.125:
                points.append((xv, 0, 0))
                break
            xv = float.fromhex(xv.hex()) + 2.0 ** -55 if rng.random() < 0.5 else xv - 2.0 ** -55
        params += [(100, 10, 0), (50, 10, 2)]
    if n in (85, 86):
        params += [(40, 6, -4), (-40, -6, -3.4), (-30, 8, 2.6), (35, -7, 0.7), (30, 5, 1.2)]
    if n in (59, 90):
        params += [(40, 6, -3.3), (-40, -6, 5), (-30, 8, -1)]
    nd = DRAWS.get(n, 0)
    cands = []
    if nd:
        seeds = [rng.getrandbits(32) for _ in range(28)] + _targeted_seeds(nd, rng)
        pts = [points[0], points[2], points[3], points[4], points[5]]
        for p in params:
            for q in pts:
                for s in seeds:
                    cands.append((p, q, s))
    else:
        for p in params:
            for q in points:
                cands.append((p, q, rng.getrandbits(32)))
    return cands


def _tags_of(n, p, q, s):
    _COV.clear()
    apply(n, *p, *q, seed=s)
    return frozenset(_COV)


def _conditioning(n, p, q, s):
    """Largest ulp change of any output when one input moves by one ulp (same draws)."""
    base, _ = apply(n, *p, *q, seed=s)
    worst = 0
    vals = list(p) + list(q)
    for i, v in enumerate(vals):
        if v == 0 or v != v or v in (INF, -INF):
            continue
        w = list(vals)
        w[i] = float(v) * (1 + 2.0 ** -52)
        out, _ = apply(n, *w[:3], *w[3:], seed=s)
        for o1, o2 in zip(base, out):
            d = ulp_dist(o1, o2)
            if d > worst:
                worst = d
    return worst


def expected_tags(n):
    src = open(os.path.abspath(__file__)).read()
    lit = set(re.findall(r"_h\('([^'%]+)'\)", src))
    groups = GROUPS.get(n, [str(n)])
    tags = {t for t in lit if t.split(':')[0] in groups}
    for g in groups:
        if g.isdigit():
            tags |= set(DYNAMIC_TAGS.get(int(g), []))
    if n == 86:
        tags -= {t for t in tags if t.startswith('85:')}
    if n in DRAWS:
        tags |= {'draw:one', 'draw:zero'}
    tags |= set(_INPUT_TAGS)
    return tags


_INPUT_TAGS = ['in:%s%s' % (v, s) for v in 'bcxyz' for s in '-0+'] + ['in:a-', 'in:a+']


def _input_tags(p, q):
    t = set()
    for name, v in zip('abcxyz', tuple(p) + tuple(q)):
        if v != v:
            continue
        t.add('in:%s%s' % (name, '-' if v < 0 else ('0' if v == 0 else '+')))
    return t


COND_LIMIT = 16


def select_cases(n):
    rng = random.Random(9000 + n)
    cands = _candidates(n, rng)
    info = []
    for (p, q, s) in cands:
        info.append((p, q, s, _tags_of(n, p, q, s) | _input_tags(p, q)))
    want = expected_tags(n)
    reached = set().union(*(i[3] for i in info))
    chosen = []
    covered = set()
    cond_cache = {}

    def cond(idx):
        if idx not in cond_cache:
            p, q, s, _ = info[idx]
            cond_cache[idx] = _conditioning(n, p, q, s)
        return cond_cache[idx]

    order = list(range(len(info)))
    rng.shuffle(order)
    # greedy cover, preferring well-conditioned cases
    while True:
        best, gain = None, 0
        for idx in order:
            g = len((info[idx][3] & reached) - covered)
            if g > gain:
                if cond(idx) <= COND_LIMIT:
                    best, gain = idx, g
        if best is None:
            for idx in order:
                g = len((info[idx][3] & reached) - covered)
                if g > gain:
                    best, gain = idx, g
        if best is None:
            break
        chosen.append(best)
        covered |= info[best][3]
    # fill with well-conditioned cases of varied parameters
    used_params = {}
    for idx in order:
        if len(chosen) >= TARGET:
            break
        if idx in chosen:
            continue
        p = info[idx][0]
        if used_params.get(p, 0) >= 2:
            continue
        if cond(idx) > COND_LIMIT:
            continue
        chosen.append(idx)
        used_params[p] = used_params.get(p, 0) + 1
    for idx in order:
        if len(chosen) >= TARGET:
            break
        if idx not in chosen and cond(idx) <= COND_LIMIT:
            chosen.append(idx)
    cases = [(info[i][0], info[i][1], info[i][2], cond(i)) for i in chosen]
    if n in NONFINITE_MEMBERS:
        for q in NONFINITE_POINTS:
            for p in (PARAMS_COMMON[1], PARAMS_COMMON[2]):
                cases.append((p, q, rng.getrandbits(32), 0))
    ill = sum(1 for i in chosen if cond(i) > COND_LIMIT)
    return cases, want - covered, ill


def write_tables(outdir, members_sets=((range(0, 56), 'xd_0_55.txt'), (range(56, 91), 'xd_56_90.txt'))):
    os.makedirs(outdir, exist_ok=True)
    report = []
    for members, fname in members_sets:
        lines = ['# golden cases of the numbered transforms, written by xd_reference.py',
                 '# n a b c x y z seed branch mode latch X Y Z E1 E2 E3 '
                 'seed_after branch_after mode_after latch_after']
        for n in members:
            cases, missing, ill = select_cases(n)
            lines.append('# XD%d: %d cases' % (n, len(cases)))
            for (p, q, s, cnd) in cases:
                if cnd > COND_LIMIT:
                    # kept for branch coverage; compare with a wider tolerance
                    lines.append('# sensitive case: moving one input by 1 ulp moves an output by %d ulps' % cnd)
                lines.append(case_line(n, *p, *q, s))
            report.append((n, len(cases), sorted(missing), ill))
        with open(os.path.join(outdir, fname), 'w') as fh:
            fh.write('\n'.join(lines) + '\n')
    return report


def _parse(tok):
    if tok in ('nan', 'inf', '-inf'):
        return float(tok)
    return float.fromhex(tok)


def check_tables(outdir):
    """Read the tables back and recompute every case (round-trip check of the writer)."""
    bad = total = 0
    for fname in ('xd_0_55.txt', 'xd_56_90.txt'):
        for line in open(os.path.join(outdir, fname)):
            if line.startswith('#') or not line.strip():
                continue
            f = line.split()
            if len(f) != 21:
                print('bad field count:', line.strip())
                bad += 1
                continue
            n = int(f[0])
            a, b, c, x, y, z = (_parse(t) for t in f[1:7])
            seed, br, mo, la = (int(t) for t in f[7:11])
            want = [_parse(t) for t in f[11:17]]
            want_state = [int(t) for t in f[17:21]]
            out, st = apply(n, a, b, c, x, y, z, seed, br, mo, la)
            same = all((p != p and q != q) or (p == q and copysign(1, p) == copysign(1, q))
                       for p, q in zip(out, want))
            if not same or [st.seed, st.branch, st.mode, st.latch] != want_state:
                print('mismatch:', line.strip())
                bad += 1
            total += 1
    print('%d cases read back, %d mismatches' % (total, bad))
    return 1 if bad else 0


def main(argv):
    if len(argv) > 1 and argv[1] == '--selftest':
        return selftest()
    if len(argv) > 2 and argv[1] == '--check':
        return check_tables(argv[2])
    if len(argv) > 1 and argv[1] == '--coverage':
        for n in range(91):
            cases, missing, ill = select_cases(n)
            print('XD%-3d cases %3d  ill-conditioned %2d  unreached %s' % (n, len(cases), ill, ' '.join(missing)))
        return 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    rep = write_tables(argv[1])
    bad = [r for r in rep if r[2]]
    for n, k, missing, ill in rep:
        if missing or ill:
            print('XD%d: %d cases, ill-conditioned %d, unreached branches: %s' % (n, k, ill, ' '.join(missing)))
    print('wrote %d members' % len(rep))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
