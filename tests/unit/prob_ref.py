#!/usr/bin/env python3
"""Expected draws of the random streams and variates, worked out from the
generator and variate formulas alone (Python floats are IEEE doubles and its
log, exp, sqrt and ** are the C library's), for the known-draw tests of
prob_test.cpp.  Run it to see every value those tests expect, in their order.
"""
import math

M32 = 1 << 32


class Knuth:
    def __init__(self, state):
        self.state = state

    def u(self):
        x = (self.state + 1) % M32
        if x == 0:
            x = 1
        self.state = (x * 1664525) % M32
        return self.state / 4294967296.0


class Ibm:
    INV = 1.0 / 2147483647.0

    def __init__(self, state):
        self.state = state

    def u(self):
        s = self.state if self.state < 1 << 31 else self.state - M32  # signed 32 bits
        if s == 0:
            s = 1
        hi = int(s / 127773)  # toward zero, as 32-bit division
        lo = s - hi * 127773
        t = 16807 * lo - 2836 * hi
        if t <= 0:
            t += 2147483647
        self.state = t % M32
        return t * Ibm.INV


def trunc(x):
    return int(x)  # toward zero


def expo(mean, s):
    return -mean * math.log(s.u())


def uniform(lo, hi, s):
    d = abs(lo - hi)
    return s.u() * d + min(lo, hi)


def iuniform(lo, hi, s):
    d = abs(lo - hi)
    if d == 0:
        return lo
    return min(lo, hi) + trunc((d + 1) * s.u())


def percent(p, s):
    return 1 if s.u() < p / 100 else 0


class Normal:
    """The polar method with the second value of each pair kept for the next
    call with the same parameters."""

    def __init__(self):
        self.key, self.pair, self.index = None, None, 2

    def __call__(self, mean, sd, trunc0, s):
        if sd == 0:
            return mean
        if self.index <= 1 and self.key == (mean, sd):
            v = self.pair[self.index]
            self.index += 1
        else:
            while True:
                x = 2 * s.u() - 1
                y = 2 * s.u() - 1
                q = x * x + y * y
                if not q > 1.0:
                    break
            f = math.sqrt(-2 * math.log(q) / q)
            self.key, self.pair = (mean, sd), (x * f * sd + mean, y * f * sd + mean)
            v, self.index = self.pair[0], 1
        if trunc0:
            if (v < 0) != (mean < 0):
                return 0.0
            if abs(v) > abs(2 * mean):
                return 2 * mean
        return v


def gamma(mean, sd, s):
    if sd == 0:
        return mean
    if mean == sd:
        return expo(mean, s)
    alpha = mean * mean / (sd * sd)
    if alpha < 1:
        scale = mean / alpha
        while True:
            y1 = s.u() ** (1 / alpha)
            y2 = s.u() ** (1 / (1 - alpha))
            if y1 + y2 <= 1.0:
                break
        return -math.log(s.u()) * y1 / (y1 + y2) * scale
    a = 1 / math.sqrt(2 * alpha - 1)
    b = alpha - math.log(4)
    q = alpha + 1 / a
    theta = 4.5
    d = 2.5040774
    while True:
        u1 = s.u()
        v = a * math.log(u1 / (1 - u1))
        x = alpha * math.exp(v)
        z = u1 * u1 * s.u()
        r = b + q * v - x
        if r + d - theta * z >= 0 or r > math.log(z):
            return x * sd * sd / mean


def erlang(mean, sd, s):
    c2 = sd * sd / (mean * mean)
    r = 1 / c2
    k = trunc(r)
    if r == k:
        p, theta = 0.0, mean / k
    else:
        k += 1
        p = (2 * k * c2 + k - 2 - math.sqrt(k * k + 4 - 4 * k * c2)) / (2 * (k - 1) * (1 + c2))
        theta = mean / (k - (k - 1) * p)
    prod, total = s.u(), 0.0
    if p != 0 and s.u() < p:
        return -theta * (total + math.log(prod))
    for _ in range(k - 1):
        if prod < 1e-37:
            total += math.log(prod)
            prod = 1.0
        prod *= s.u()
    return -theta * (total + math.log(prod))


def hyper(mean, sd, s):
    c2 = (sd / mean) ** 2
    p = (1 + c2 - math.sqrt(c2 * c2 - 1)) / (2 * (1 + c2))
    factor = 0.5 / (1 - p) if s.u() > p else 0.5 / p
    return -mean * factor * math.log(s.u())


def triangular(lo, mode, hi, s):
    if lo == hi:
        return lo
    w = hi - lo
    c = (mode - lo) / w
    u = s.u()
    if u <= c:
        return lo + math.sqrt(w * (mode - lo) * u)
    return hi - math.sqrt((hi - mode) * w * (1 - u))


def poisson(mean, s):
    p = math.exp(-mean)
    k, cum, u = 0, p, s.u()
    while cum < u:
        k += 1
        p = p * mean / k
        cum += p
    return k


def binomial(p, n, s):
    return sum(1 for _ in range(n) if s.u() <= p)


def geometric(p, s):
    if p == 0:
        return 0
    return trunc(math.log(s.u()) / math.log(1 - p))


def empirical(table, s, integral=False):
    while True:
        u, cum = s.u(), 0.0
        for prob, lo, hi in table:
            cum += prob
            if cum >= u:
                return iuniform(hi, lo, s) if integral else uniform(hi, lo, s)


def show(label, values):
    print(label + ": " + ", ".join(repr(v) for v in values))


def draws(make, n, f):
    s = make()
    return [f(s) for _ in range(n)], s.state


if __name__ == "__main__":
    k = Knuth(314159)
    i = Ibm(314159)
    show("streams from 314159 (value, state)", [k.u(), k.state, i.u(), i.state])
    show("ibm from 0", [Ibm(0).u()])
    K = lambda: Knuth(12345)
    show("knuth 12345", draws(K, 2, lambda s: s.u())[0])
    show("expo(2.5)", draws(K, 3, lambda s: expo(2.5, s))[0])
    s = K()
    show("uniform(7,3) (3,7) (7,3)", [uniform(7, 3, s), uniform(3, 7, s), uniform(7, 3, s)])
    show("iuniform(7,3)", draws(K, 8, lambda s: iuniform(7, 3, s))[0])
    show("iuniform(-10,10)", draws(K, 8, lambda s: iuniform(-10, 10, s))[0])
    show("percent(30)", draws(K, 8, lambda s: percent(30, s))[0])
    show("triangular(1,2,5)", draws(K, 4, lambda s: triangular(1, 2, 5, s))[0])
    show("poisson(3.5)", draws(K, 8, lambda s: poisson(3.5, s))[0])
    show("binomial(0.3,10)", draws(K, 4, lambda s: binomial(0.3, 10, s))[0])
    show("geometric(0.2)", draws(K, 8, lambda s: geometric(0.2, s))[0])
    show("geometric(0.7)", draws(K, 8, lambda s: geometric(0.7, s))[0])
    normal = Normal()
    v, st = draws(K, 4, lambda s: normal(10, 2, 0, s))
    show("normal(10,2,0) and the state", v + [st])
    normal = Normal()
    show("normal(2,5,1)", draws(K, 6, lambda s: normal(2, 5, 1, s))[0])
    v, st = draws(K, 3, lambda s: gamma(3, 1, s))
    show("gamma(3,1) and the state", v + [st])
    v, st = draws(K, 3, lambda s: gamma(1, 2, s))
    show("gamma(1,2) and the state", v + [st])
    v, st = draws(K, 3, lambda s: erlang(4, 2, s))
    show("erlang(4,2) and the state", v + [st])
    v, st = draws(K, 3, lambda s: erlang(4, 3, s))
    show("erlang(4,3) and the state", v + [st])
    show("hyper(2,4)", draws(K, 3, lambda s: hyper(2, 4, s))[0])
    tab = [(0.25, 0.0, 1.0), (0.5, 10.0, 20.0), (0.25, 100.0, 100.5)]
    show("empirical", draws(K, 4, lambda s: empirical(tab, s))[0])
    itab = [(0.5, 1, 3), (0.5, 10, 10)]
    show("iempirical", draws(K, 6, lambda s: empirical(itab, s, True))[0])
