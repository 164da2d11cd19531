"""An independent model of Varnok's maximum-likelihood ratings, written for the tests.

fit() takes the bytes of a game file and the model's settings and returns the ratings, the
white advantage A, the draw parameter D, their curvature errors and the likelihood of
superiority. It reads the game file with the classic model's tag reader (varnok_model), so that
a game counts exactly where the program counts it, and then does everything else its own way:
the ordered-pair counts, the clusters, the virtual draws of the prior, the programs without a
finite rating, and the negative log-likelihood minimised with scipy.optimize directly, from its
own analytic gradient and Hessian. It knows nothing of how the program finds the maximum.

The models (README.md, "The models"), with f(x) = 1 / (1 + 10^(-x/400)) and, for a game of
White w against Black b, delta = r_w - r_b + A:
  Rao-Kupper: P(White wins) = f(delta - D), P(Black wins) = f(-delta - D), P(draw) the rest.
  Logistic:   the same at rho instead of delta, rho the number with
              f(rho - D) - f(-rho - D) = 2 f(delta) - 1 (White's expected score is f(delta)),
              from the README's closed form; and, with D estimated, 2 ln f(-D) more.
On the natural scale (u = k delta, d = k D, k = ln 10 / 400) the draw probability is
(1 - e^(-2d)) s(d - x) s(d + x) with s the logistic function and x = u or k rho.

The prior: the classic form (P/deg(i) + P/deg(j))/2 virtual draws per ordered pair, entering as
draws; the relative form (N/deg(i) + N/deg(j))/4 per ordered pair, each counted as
ln P(draw | delta) - ln P(draw | delta = A); "auto" the N of greatest evidence, searched as the
README says. The classic Rao-Kupper likelihood is a sum of concave log-logistic terms: its
gradient and Hessian are analytic, and a trust-region Newton method finds its minimum from any
start. The other forms have an analytic gradient and a Hessian of its central differences (the
program's second derivatives are analytic: the two are computed independently), and the
trust-region method, which follows directions of negative curvature, leaves their saddle
points.
"""

import math
import os
import sys

import numpy as np
from scipy import optimize, special, stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import varnok_model  # noqa: E402

K = math.log(10.0) / 400.0

# The fit is taken as the maximum when a Newton step from it would move no parameter by more
# than this (Elo); the comparisons allow 0.01.
STEP_LIMIT = 1e-7
# Past these the maximum is taken to lie at infinity (no finite A or D): nothing to compare.
LARGEST_A = 1500.0
LARGEST_D = 3000.0
# An information matrix this badly conditioned has a flat direction: no finite error.
LARGEST_CONDITION = 1e13


class Refused(Exception):
    """Settings the program must refuse (a fixed D of 0 where the likelihood needs a draw)."""


class Degenerate(Exception):
    """A database and settings whose maximum the model does not settle (A or D at infinity,
    a flat direction, an anchor outside its cluster's core): nothing to compare."""


# ---------------------------------------------------------------------------------------------
# The games


class Games:
    """The finished games between two different programs, by colours.

    names[i] is the name of program i (1-based, in order of first appearance, as the store
    numbers them); pairs[(w, b)] = [n1, n0, n2]: White won, drawn, Black won.
    """

    def __init__(self, pgn):
        store = varnok_model.Store()
        varnok_model.read_tags(pgn, store)
        self.names = store.names
        self.pairs = {}
        for (w, b), (white_wins, black_wins, draws) in store.cells.items():
            if w == b or white_wins + black_wins + draws == 0:
                continue
            self.pairs[(w, b)] = [white_wins, draws, black_wins]
        self.opponents = {}
        for w, b in self.pairs:
            self.opponents.setdefault(w, set()).add(b)
            self.opponents.setdefault(b, set()).add(w)
        # Programs with at least one finished game against another one.
        self.programs = sorted(self.opponents)

    @classmethod
    def from_pairs(cls, names, pairs):
        """The games of given counts: pairs[(w, b)] = [n1, n0, n2] (entries without a game
        are left out)."""
        games = cls.__new__(cls)
        games.names = names
        games.pairs = {wb: list(n) for wb, n in pairs.items() if sum(n) > 0}
        games.opponents = {}
        for w, b in games.pairs:
            games.opponents.setdefault(w, set()).add(b)
            games.opponents.setdefault(b, set()).add(w)
        games.programs = sorted(games.opponents)
        return games

    def index(self, name):
        if isinstance(name, str):
            name = name.encode("latin-1")
        for i in range(1, len(self.names)):
            if self.names[i] == name:
                return i
        raise KeyError(name)

    def real_games(self, group):
        """The finished games played between programs of the group."""
        return sum(sum(n) for (w, b), n in self.pairs.items() if w in group and b in group)

    def games_of(self, group):
        """The finished games in which a program of the group played."""
        return sum(sum(n) for (w, b), n in self.pairs.items() if w in group or b in group)


def clusters(games):
    """Programs connected through finished games, numbered by their lowest program index."""
    seen = set()
    result = []
    for start in games.programs:
        if start in seen:
            continue
        members = {start}
        todo = [start]
        while todo:
            p = todo.pop()
            for q in games.opponents[p]:
                if q not in members:
                    members.add(q)
                    todo.append(q)
        seen |= members
        result.append(sorted(members))
    return result


def scored_against(games):
    """i -> j when i won or drew at least one game against j."""
    edges = {i: set() for i in games.programs}
    for (w, b), (n1, n0, n2) in games.pairs.items():
        if n1 or n0:
            edges[w].add(b)
        if n2 or n0:
            edges[b].add(w)
    return edges


def reachable(edges, start):
    found = {start}
    todo = [start]
    while todo:
        p = todo.pop()
        for q in edges[p]:
            if q not in found:
                found.add(q)
                todo.append(q)
    return found


def core_of_cluster(games, members, edges):
    """The cluster's core and the bound of every program of the cluster.

    Returns (core, bound): bound[i] is "finite", "above", "below" or "undetermined". The core
    is the component with the most games between its programs; on a tie, the one whose
    programs played the most games; then the one with the lowest program index.
    """
    reach = {i: reachable(edges, i) for i in members}
    components = []
    placed = set()
    for i in members:  # increasing index: each component is found from its lowest index
        if i in placed:
            continue
        component = sorted(j for j in reach[i] if i in reach[j])
        placed |= set(component)
        components.append(component)
    if len(components) == 1:
        return set(members), {i: "finite" for i in members}

    core = set(min(components, key=lambda c: (-games.real_games(set(c)),
                                              -games.games_of(set(c)), c[0])))
    anchor = min(core)
    core_reaches = reach[anchor]
    bound = {}
    for i in members:
        if i in core:
            bound[i] = "finite"
        elif anchor in reach[i] and i not in core_reaches:
            bound[i] = "above"
        elif i in core_reaches and anchor not in reach[i]:
            bound[i] = "below"
        else:
            bound[i] = "undetermined"
    return core, bound


def virtual_draws(games, prior, form="classic"):
    """(w, b) -> the virtual draws of the prior for that ordered pair: of the classic prior P,
    (P/deg(i) + P/deg(j)) / 2; of the relative prior N, (N/deg(i) + N/deg(j)) / 4, so that the
    programs receive N virtual draws each on average."""
    if prior == 0:
        return {}
    share = 2.0 if form == "classic" else 4.0
    result = {}
    for i in games.programs:
        for j in games.opponents[i]:
            result[(i, j)] = (prior / len(games.opponents[i]) +
                              prior / len(games.opponents[j])) / share
    return result


def logistic_position(u, d):
    """k rho of the logistic model at u = k delta and d = k D, in the README's closed form:
    rho = sign(delta) [ln(t cosh(kD) + sqrt(1 + t^2 sinh^2(kD))) - ln(1 - t)] / k with
    t = tanh(k |delta| / 2), 1 - t = 2 f(-|delta|)."""
    u = np.asarray(u, dtype=float)
    t = np.tanh(0.5 * np.abs(u))
    inner = t * math.cosh(d) + np.sqrt(1.0 + (t * math.sinh(d)) ** 2)
    log_one_minus_t = math.log(2.0) + special.log_expit(-np.abs(u))
    return np.sign(u) * (np.log(inner) - log_one_minus_t)


def position_slopes(u, d):
    """d(k rho)/du and d(k rho)/dd, by differentiating the definition
    s(x - d) - s(-x - d) = 2 s(u) - 1 (x = k rho) implicitly."""
    x = logistic_position(u, d)
    win = special.expit(x - d)
    loss = special.expit(-x - d)
    a = win * (1.0 - win)
    b = loss * (1.0 - loss)
    # d/dx: a + b; d/dd: -a + b; d/du of the right side: 2 s(u) s(-u). Far out, where all
    # of them are below the doubles, x moves as u does and d is left alone.
    with np.errstate(divide="ignore", invalid="ignore"):
        du = 2.0 * special.expit(u) * special.expit(-u) / (a + b)
        dd = (a - b) / (a + b)
    far = ~(a + b > 0)
    du = np.where(far, 1.0, du)
    dd = np.where(far, 0.0, dd)
    return x, du, dd


# ---------------------------------------------------------------------------------------------
# The likelihood on the natural scale: per ordered pair, u = k (r_w - r_b + A) and d = k D


def pair_terms(u, d, n1, n0, n2):
    """Log-likelihood of each pair, its derivatives in u and d and its second derivatives."""
    s1 = special.expit(u - d)   # P(White wins)
    s2 = special.expit(-u - d)  # P(Black wins)
    a = s1 * (1.0 - s1)
    b = s2 * (1.0 - s2)
    value = n1 * special.log_expit(u - d) + n2 * special.log_expit(-u - d)
    du = n1 * (1.0 - s1) - n2 * (1.0 - s2)
    dd = -n1 * (1.0 - s1) - n2 * (1.0 - s2)
    uu = -n1 * a - n2 * b
    ud = n1 * a - n2 * b
    dd2 = -n1 * a - n2 * b
    drawn = n0 > 0
    if np.any(drawn):
        if d <= 0.0:
            return None
        one_minus = -math.expm1(-2.0 * d)
        value = value + np.where(drawn, n0 * (math.log(one_minus) + special.log_expit(d - u) +
                                               special.log_expit(u + d)), 0.0)
        du = du + n0 * (s2 - s1)
        dd = dd + n0 * (2.0 / math.expm1(2.0 * d) + s1 + s2)
        uu = uu - n0 * (a + b)
        ud = ud + n0 * (a - b)
        dd2 = dd2 + n0 * (-4.0 / (math.expm1(2.0 * d) * one_minus) - a - b)
    return value, du, dd, uu, ud, dd2


class Likelihood:
    """The negative log-likelihood over the free parameters x.

    The full parameters are (r_1 .. r_n, A, D) = base + M x: M holds the clusters' conditions
    (a cluster's last program takes minus the sum of the others' offsets, so that the average
    stays where it starts; anchors have no column) and the columns of A and D when they are
    estimated.
    """

    def __init__(self, size, white, black, n1, n0, n2, base, columns, priors=None):
        self.size = size  # programs + 1 (index 0 unused)
        # priors: {program: (centre, sd)}, each adding -(r - centre)^2 / (2 sd^2) to the
        # log-likelihood.
        self.prior_weight = np.zeros(len(base))
        self.prior_centre = np.zeros(len(base))
        for i, (centre, sd) in (priors or {}).items():
            self.prior_weight[i] = 1.0 / (sd * sd)
            self.prior_centre[i] = centre
        self.white = np.asarray(white, dtype=int)
        self.black = np.asarray(black, dtype=int)
        self.n1 = np.asarray(n1, dtype=float)
        self.n0 = np.asarray(n0, dtype=float)
        self.n2 = np.asarray(n2, dtype=float)
        self.base = np.asarray(base, dtype=float)
        self.M = np.asarray(columns, dtype=float).reshape(len(base), -1)
        self.a_at = size
        self.d_at = size + 1
        # Ju: the derivative of u / k along the full parameters; Jd that of d / k.
        pairs = len(self.white)
        self.Ju = np.zeros((pairs, len(base)))
        rows = np.arange(pairs)
        self.Ju[rows, self.white] += 1.0
        self.Ju[rows, self.black] -= 1.0
        self.Ju[:, self.a_at] = 1.0
        self.Jd = np.zeros((pairs, len(base)))
        self.Jd[:, self.d_at] = 1.0

    def full(self, x):
        return self.base + self.M @ x

    def _terms(self, x):
        p = self.full(x)
        u = K * (p[self.white] - p[self.black] + p[self.a_at])
        return pair_terms(u, K * p[self.d_at], self.n1, self.n0, self.n2)

    def value(self, x):
        terms = self._terms(x)
        if terms is None:
            return math.inf  # D <= 0 where a draw has to be possible
        offset = self.full(x) - self.prior_centre
        return -float(np.sum(terms[0])) + 0.5 * float(np.sum(self.prior_weight * offset ** 2))

    def gradient(self, x):
        terms = self._terms(x)
        _, du, dd, _, _, _ = terms
        full = K * (self.Ju.T @ du + self.Jd.T @ dd)
        full = full - self.prior_weight * (self.full(x) - self.prior_centre)
        return -(self.M.T @ full)

    def hessian(self, x):
        _, _, _, uu, ud, dd2 = self._terms(x)
        Ju, Jd = self.Ju, self.Jd
        cross = Ju.T @ (ud[:, None] * Jd)
        full = K * K * (Ju.T @ (uu[:, None] * Ju) + cross + cross.T + Jd.T @ (dd2[:, None] * Jd))
        full = full - np.diag(self.prior_weight)
        return -(self.M.T @ full @ self.M)


class FormLikelihood:
    """The negative log-likelihood of the other forms: the logistic model, the relative prior
    (the virtual draws counted against a draw between equals), the guard of the logistic D.

    The same parameters as Likelihood; `virtual` the virtual draws of each row (ordered pair),
    `model` "rao-kupper" or "logistic", `guard` whether 2 ln f(-D) is added. The virtual draws
    count relative (the classic prior has Likelihood). priors as Likelihood's."""

    STEP = 0.01  # Elo: of the central differences of the gradient that make the Hessian

    def __init__(self, size, white, black, n1, n0, n2, virtual, base, columns, model, guard,
                 priors=None):
        self.size = size
        self.prior_weight = np.zeros(len(base))
        self.prior_centre = np.zeros(len(base))
        for i, (centre, sd) in (priors or {}).items():
            self.prior_weight[i] = 1.0 / (sd * sd)
            self.prior_centre[i] = centre
        self.white = np.asarray(white, dtype=int)
        self.black = np.asarray(black, dtype=int)
        self.n1 = np.asarray(n1, dtype=float)
        self.n0 = np.asarray(n0, dtype=float)
        self.n2 = np.asarray(n2, dtype=float)
        self.v = np.asarray(virtual, dtype=float)
        self.base = np.asarray(base, dtype=float)
        self.M = np.asarray(columns, dtype=float).reshape(len(base), -1)
        self.model = model
        self.guard = guard
        self.a_at = size
        self.d_at = size + 1

    def full(self, x):
        return self.base + self.M @ x

    def _position(self, u, d):
        """x and its slopes in u and d."""
        if self.model == "logistic":
            return position_slopes(u, d)
        return u, np.ones_like(u), np.zeros_like(u)

    def log_likelihood(self, p):
        """L at the full parameters p (ratings by index, then A and D)."""
        u = K * (p[self.white] - p[self.black] + p[self.a_at])
        d = K * p[self.d_at]
        if d < 0 or (d == 0 and np.any(self.n0 > 0)):
            return -math.inf
        x = self._position(u, d)[0]
        both = special.log_expit(d - x) + special.log_expit(d + x)
        with np.errstate(invalid="ignore"):
            value = float(np.sum(self.n1 * special.log_expit(x - d) +
                                 self.n2 * special.log_expit(-x - d) + self.n0 * both))
        if math.isnan(value):
            return -math.inf
        drawn = float(np.sum(self.n0))
        if drawn > 0:
            value += drawn * math.log(-math.expm1(-2.0 * d))
        total = float(np.sum(self.v))
        if total > 0:
            xa = self._position(np.array([K * p[self.a_at]]), d)[0]
            equal = special.log_expit(d - xa) + special.log_expit(d + xa)
            value += float(np.sum(self.v * both)) - total * float(equal[0])
        if self.guard:
            value += 2.0 * float(special.log_expit(-d))
        value -= 0.5 * float(np.sum(self.prior_weight * (p - self.prior_centre) ** 2))
        return value

    def full_gradient(self, p):
        """dL/dp over the full parameters."""
        u = K * (p[self.white] - p[self.black] + p[self.a_at])
        d = K * p[self.d_at]
        x, xu, xd = self._position(u, d)
        m = self.n0 + self.v
        up = special.expit(d - x)       # 1 - P(White wins)
        down = special.expit(x + d)     # 1 - P(Black wins)
        win = 1.0 - up
        loss = 1.0 - down
        by_x = self.n1 * up - self.n2 * down + m * (loss - win)
        by_d = -self.n1 * up - self.n2 * down + m * (win + loss)
        gu = xu * by_x
        gd = xd * by_x + by_d
        g = np.zeros(len(p))
        np.add.at(g, self.white, K * gu)
        np.add.at(g, self.black, -K * gu)
        g[self.a_at] += K * float(np.sum(gu))
        g[self.d_at] += K * float(np.sum(gd))
        drawn = float(np.sum(self.n0))
        if drawn > 0:
            g[self.d_at] += K * drawn * 2.0 / math.expm1(2.0 * d)
        total = float(np.sum(self.v))
        if total > 0:
            xa, xau, xad = self._position(np.array([K * p[self.a_at]]), d)
            wa = special.expit(xa - d)
            la = special.expit(-xa - d)
            ex = float((la - wa)[0])
            ed = float((wa + la)[0])
            g[self.a_at] -= total * K * float(xau[0]) * ex
            g[self.d_at] -= total * K * (float(xad[0]) * ex + ed)
        if self.guard:
            g[self.d_at] -= K * 2.0 * float(special.expit(d))
        g -= self.prior_weight * (p - self.prior_centre)
        return g

    def full_curvature(self, p, k):
        """-d^2 L / dp_k^2, by central differences of the gradient."""
        h = self.STEP
        e = np.zeros(len(p))
        e[k] = h
        return -(self.full_gradient(p + e)[k] - self.full_gradient(p - e)[k]) / (2.0 * h)

    def equal_curvature(self, p):
        """-d^2/du^2 [ln s(d - x) + ln s(d + x)] at u = k A: one virtual draw's curvature in the
        rating difference between equal programs (natural units), by central differences of
        its slope."""
        d = K * p[self.d_at]

        def slope(u):
            x, xu, _ = self._position(np.array([u]), d)
            return float((xu * (special.expit(-x - d) - special.expit(x - d)))[0])

        h = 1e-5
        a = K * p[self.a_at]
        return -(slope(a + h) - slope(a - h)) / (2.0 * h)

    def value(self, x):
        value = self.log_likelihood(self.full(x))
        return math.inf if not math.isfinite(value) else -value

    def gradient(self, x):
        return -(self.M.T @ self.full_gradient(self.full(x)))

    def hessian(self, x):
        h = self.STEP
        columns = []
        for j in range(len(x)):
            e = np.zeros(len(x))
            e[j] = h
            columns.append((self.gradient(x + e) - self.gradient(x - e)) / (2.0 * h))
        H = np.array(columns).T
        return 0.5 * (H + H.T)


# ---------------------------------------------------------------------------------------------
# The fit


class Fit:
    """The result: ratings by program index (None when unbounded), bounds, errors, A, D."""

    def difference_error(self, i, j):
        """The error of r_i - r_j at the confidence (same cluster, both finite)."""
        variance = self.cov[i, i] + self.cov[j, j] - 2.0 * self.cov[i, j]
        return self.z * math.sqrt(max(variance, 0.0))

    def los(self, i, j):
        """Likelihood of superiority of i over j (same cluster, both finite)."""
        diff = self.rating[i] - self.rating[j]
        variance = self.cov[i, i] + self.cov[j, j] - 2.0 * self.cov[i, j]
        if variance <= 1e-18:
            return 0.5 if diff == 0 else (1.0 if diff > 0 else 0.0)
        return float(stats.norm.cdf(diff / math.sqrt(variance)))


def fit(pgn, start_elo=2000.0, prior=2.0, white=None, draw=None, anchors=None, confidence=95.0,
        model="rao-kupper", prior_form="classic", draw_rate=None, scale=1.0,
        errors_from="anchors"):
    """The maximum-likelihood fit of a game file.

    white, draw: a fixed value in Elo, or None to estimate it; draw_rate (percent) fixes D
    instead. anchors: {name: rating}, or {name: (rating, sd)} for an anchor whose rating is free
    with the normal prior N(rating, sd^2): its cluster then keeps no average (its level is set
    by the priors). prior: a number, or "auto" (relative). scale: a number, or "equality"
    (Rao-Kupper only).
    errors_from: "anchors", or "average": in a group (a cluster's fitted programs) with an
    anchor, the error of r_i is that of r_i - m, m the average rating of the group's programs
    (an anchor's too): Var(r_i - m) = v^T Cov v, v = e_i - (1/M) sum over the group of e_j.
    Raises Refused or Degenerate (see there).
    """
    games = Games(pgn)
    anchored = {}
    priors = {}
    for name, value in (anchors or {}).items():
        if isinstance(value, tuple) and value[1]:
            priors[games.index(name)] = (float(value[0]), float(value[1]))
        else:
            anchored[games.index(name)] = float(value[0] if isinstance(value, tuple) else value)
    if draw_rate is not None:
        draw = 400.0 * math.log10((100.0 + draw_rate) / (100.0 - draw_rate))
    settings = {"start_elo": start_elo, "prior": prior, "white": white, "draw": draw,
                "confidence": confidence, "model": model,
                "prior_form": "relative" if prior == "auto" else prior_form,
                "errors_from": errors_from, "priors": priors}
    cluster_list = clusters(games)
    if scale == 1.0:
        return fit_prior(games, cluster_list, anchored, settings)
    return fit_scaled(games, cluster_list, anchored, settings, scale)


def slope_at_equality(draw):
    """4x / (1 + x)^2 with x = 10^(-D/400): the Rao-Kupper expected score's slope at equality
    relative to the logistic one."""
    x = 10.0 ** (-draw / 400.0)
    return 4.0 * x / (1.0 + x) ** 2


def fit_scaled(games, cluster_list, anchored, settings, scale):
    """The fit whose rating differences are `scale` times the model's (README, "--scale"): the
    likelihood takes (R_w - R_b) / s, so each anchor keeps its rating, the other ratings are
    c + s (r - c) about their cluster's anchor or average c, the errors s times the model's.
    With "equality", s is the slope at equality of D, fixed or as fitted: where a cluster holds
    two anchors, or an anchor has an SD, the fit depends on s, and s is found again until it
    settles. An anchor with an
    SD counts as an anchor here, its prior N(c + (rating - c) / s, (sd / s)^2) in the model's
    units, its rating free; its SD is printed as given."""
    priors = settings.get("priors", {})
    centre = {}
    for number, members in enumerate(cluster_list, start=1):
        given = [i for i in members if i in anchored]
        centre[number] = anchored[given[0]] if given else settings["start_elo"]
    cluster_of = {i: number for number, members in enumerate(cluster_list, start=1)
                  for i in members}

    def at(s):
        model_anchors = {i: centre[cluster_of[i]] + (r - centre[cluster_of[i]]) / s
                         for i, r in anchored.items()}
        model_priors = {i: (centre[cluster_of[i]] + (c - centre[cluster_of[i]]) / s, sd / s)
                        for i, (c, sd) in priors.items()}
        return fit_prior(games, cluster_list, model_anchors, dict(settings, priors=model_priors))

    if scale != "equality":
        s = float(scale)
        inner = at(s)
    elif settings["draw"] is not None:
        s = slope_at_equality(settings["draw"])
        inner = at(s)
    else:
        s = 1.0
        inner = at(s)
        spanned = bool(priors) or any(sum(1 for i in members if i in anchored) >= 2
                                      for members in cluster_list)
        for _ in range(100):
            following = slope_at_equality(inner.draw) if inner.draw is not None else 1.0
            if not spanned:
                s = following
                break
            if abs(following - s) <= 1e-13 * s:
                break
            s = following
            inner = at(s)
    result = Fit()
    result.__dict__.update(inner.__dict__)
    result.inner = inner
    result.scale = s
    result.rating = {}
    result.error = {}
    for i, r in inner.rating.items():
        if r is None:
            result.rating[i] = None
        elif i in anchored:
            result.rating[i] = anchored[i]
        else:
            c = centre[cluster_of[i]]
            result.rating[i] = c + s * (r - c)
        e = inner.error[i]
        result.error[i] = None if e is None else s * e
    result.cov = inner.cov * s * s
    result.anchors = anchored
    result.priors = priors
    return result


def evidence(result):
    """V(N) of a fit with relative virtual draws (README, "--prior auto"):
    L(x) - 1/2 sum ln H_kk + 1/2 sum ln P_ii, H_kk = -d^2 L / dp_k^2 at the fit over every free
    rating but the first program of each cluster without an anchor, and A and D where free;
    P_ii = sum over the ordered pairs with program i of v times the curvature of
    ln P(draw | delta) in delta at delta = A; all in Elo. An anchor with an SD makes its cluster
    anchored; L then has its prior's term, H_kk its curvature 1 / sd^2, and its P_ii is
    1 / sd^2."""
    model = result.likelihood
    p = model.full(result.x)
    value = model.log_likelihood(p)
    if not math.isfinite(value):
        return -math.inf
    equal = K * K * model.equal_curvature(p)
    received = {}
    for w, b, v in zip(model.white, model.black, model.v):
        received[w] = received.get(w, 0.0) + v
        received[b] = received.get(b, 0.0) + v
    information = 0.0
    prior = 0.0
    for group in result.groups:
        anchored = any(i in result.anchors or i in result.priors for i in group)
        for i in (group if anchored else group[1:]):
            if i in result.anchors:
                continue
            h = model.full_curvature(p, i)
            q = (1.0 / result.priors[i][1] ** 2 if i in result.priors
                 else equal * received.get(i, 0.0))
            if not (h > 0 and q > 0):
                return -math.inf
            information += math.log(h)
            prior += math.log(q)
    for free, at in ((result.white_free, model.a_at), (result.draw_free, model.d_at)):
        if free:
            h = model.full_curvature(p, at)
            if not h > 0:
                return -math.inf
            information += math.log(h)
    return value - 0.5 * information + 0.5 * prior


def fit_prior(games, cluster_list, anchored, settings):
    """The fit at the settings' prior: a number, or "auto", the N of greatest evidence found as
    the README says: V at N = 3 and 6; if V(6) > V(3), at twice the last N while V rises (up to
    16); otherwise at half the last N while V does not fall (down to 0.25); then the vertex of
    the parabola in ln N through the best N and its two neighbours among those computed, kept
    between them (the best N itself at 0.25 or 16, where the parabola opens upwards, or where a
    neighbour has no evidence: a fit without a maximum has none)."""
    if settings["prior"] != "auto":
        return fit_games(games, virtual_draws(games, settings["prior"], settings["prior_form"]),
                         cluster_list, anchored, settings)

    def at_prior(n):
        these = dict(settings, prior=n, prior_form="relative")
        return fit_games(games, virtual_draws(games, n, "relative"), cluster_list, anchored,
                         these)

    tried = []  # (N, V) in the order tried
    fits = {}

    def value(n):
        """V(N); none (minus infinity) where the fit has no maximum, but for N = 3, where
        there is no choice without it."""
        try:
            fits[n] = at_prior(n)
        except Degenerate:
            if n == 3.0:
                raise
            tried.append((n, -math.inf))
            return -math.inf
        tried.append((n, evidence(fits[n])))
        return tried[-1][1]

    value(3.0)
    value(6.0)
    evidence_of = dict(tried)
    if evidence_of[6.0] > evidence_of[3.0]:
        last, before = 6.0, 3.0
        while evidence_of[last] > evidence_of[before] and last < 16.0:
            nxt = min(2.0 * last, 16.0)
            evidence_of[nxt] = value(nxt)
            last, before = nxt, last
    else:
        last, before = 3.0, 6.0
        while evidence_of[last] >= evidence_of[before] and last > 0.25:
            nxt = max(last / 2.0, 0.25)
            evidence_of[nxt] = value(nxt)
            last, before = nxt, last
    best = tried[0][0]
    for n, v in tried:
        if v > evidence_of[best]:
            best = n
    ordered = sorted(evidence_of)
    k = ordered.index(best)
    chosen = best
    if 0 < k < len(ordered) - 1 and all(math.isfinite(evidence_of[n])
                                        for n in ordered[k - 1:k + 2]):
        x0, x1, x2 = (math.log(n) for n in ordered[k - 1:k + 2])
        y0, y1, y2 = (evidence_of[n] for n in ordered[k - 1:k + 2])
        d1 = (y1 - y0) / (x1 - x0)
        d2 = (y2 - y1) / (x2 - x1)
        curvature = (d2 - d1) / (x2 - x0)
        if curvature < 0:
            vertex = 0.5 * (x0 + x1) - d1 / (2.0 * curvature)
            chosen = (ordered[k - 1] if vertex <= x0 else ordered[k + 1] if vertex >= x2
                      else math.exp(vertex))
    result = fits[chosen] if chosen in fits else at_prior(chosen)
    result.prior = chosen
    result.prior_evidence = tried
    return result


def fit_games(games, extra, cluster_list, anchored, settings, lost_anchor="refuse"):
    """The fit of the games with the virtual draws `extra` and the clusters given.

    lost_anchor: "refuse" raises Degenerate where an anchor is outside its cluster's core; a
    sample ("undetermined") leaves such a cluster without a rating instead.
    """
    start_elo, prior = settings["start_elo"], settings["prior"]
    priors = settings.get("priors", {})
    white, draw, confidence = settings["white"], settings["draw"], settings["confidence"]
    result = Fit()
    result.games = games
    result.names = games.names
    result.settings = settings
    result.clusters = cluster_list
    result.cluster_of = {}
    for number, members in enumerate(result.clusters, start=1):
        for i in members:
            result.cluster_of[i] = number

    # What is fitted: with a prior every cluster whole, without it each cluster's core.
    edges = scored_against(games)
    result.bound = {}
    groups = []
    for members in result.clusters:
        if prior > 0:
            core, bound = set(members), {i: "finite" for i in members}
        else:
            core, bound = core_of_cluster(games, members, edges)
        if any((i in anchored or i in priors) and i not in core for i in members):
            if lost_anchor == "refuse":
                raise Degenerate("an anchor outside its cluster's core")
            core, bound = set(), {i: "undetermined" for i in members}
        result.bound.update(bound)
        if core:
            groups.append(sorted(core))
    fitted = {i for group in groups for i in group}
    result.groups = groups

    relative = settings.get("prior_form", "classic") == "relative"
    model_name = settings.get("model", "rao-kupper")
    rows = []
    virtual = []
    for (w, b) in sorted(set(games.pairs) | set(extra)):
        if w not in fitted or b not in fitted:
            continue
        n1, n0, n2 = games.pairs.get((w, b), [0, 0, 0])
        v = extra.get((w, b), 0.0)
        # The classic prior's virtual draws are draws; the relative ones count apart.
        rows.append((w, b, n1, n0 if relative else n0 + v, n2))
        virtual.append(v if relative else 0.0)
    result.real = {(w, b): list(games.pairs.get((w, b), [0, 0, 0])) for w, b, _, _, _ in rows}
    result.extra = {(w, b): extra.get((w, b), 0.0) for w, b, _, _, _ in rows}
    draws_needed = any(row[3] > 0 for row in rows)
    white_wins = sum(row[2] for row in rows)
    black_wins = sum(row[4] for row in rows)
    if draw is not None and draw == 0 and draws_needed:
        raise Refused("a fixed D of 0 where the likelihood needs a draw")
    if rows and white is None and (white_wins == 0 or black_wins == 0):
        raise Degenerate("A has no finite estimate: White or Black never won")
    if draw is None and draws_needed and white_wins + black_wins == 0:
        raise Degenerate("D has no finite estimate: no decisive game")
    # Without any draw the likelihood falls as D grows (both win probabilities fall): an
    # estimated D stays at its bound 0 and is no free parameter. Without any game left in the
    # fit, an estimated A or D has no estimate at all.
    draw_at_bound = draw is None and not draws_needed
    white_free = white is None and bool(rows)
    draw_free = draw is None and not draw_at_bound

    size = len(games.names)
    base = np.zeros(size + 2)
    columns = []  # one per free parameter, each a vector over the full parameters

    def column(entries):
        c = np.zeros(size + 2)
        for at, v in entries:
            c[at] = v
        columns.append(c)

    for group in groups:
        fixed = [i for i in group if i in anchored]
        if not fixed and any(i in priors for i in group):
            # Every rating free, the level set by the priors alone.
            for i in group:
                base[i] = start_elo
                column([(i, 1.0)])
        elif fixed:
            level = sum(anchored[i] for i in fixed) / len(fixed)
            for i in group:
                if i in anchored:
                    base[i] = anchored[i]
                else:
                    base[i] = level
                    column([(i, 1.0)])
        else:
            for i in group:
                base[i] = start_elo
            last = group[-1]
            for i in group[:-1]:
                column([(i, 1.0), (last, -1.0)])
    base[size] = 0.0 if white is None else float(white)
    base[size + 1] = 100.0 if draw_free else (0.0 if draw is None else float(draw))
    if white_free:
        column([(size, 1.0)])
    if draw_free:
        column([(size + 1, 1.0)])
    M = np.array(columns).T if columns else np.zeros((size + 2, 0))

    fitted_priors = {i: c for i, c in priors.items() if i in fitted}
    if model_name == "rao-kupper" and not relative:
        model = Likelihood(size, [r[0] for r in rows], [r[1] for r in rows],
                           [r[2] for r in rows], [r[3] for r in rows], [r[4] for r in rows],
                           base, M, fitted_priors)
    else:
        model = FormLikelihood(size, [r[0] for r in rows], [r[1] for r in rows],
                               [r[2] for r in rows], [r[3] for r in rows], [r[4] for r in rows],
                               virtual, base, M, model_name,
                               model_name == "logistic" and draw is None, fitted_priors)
    free = M.shape[1]
    x = np.zeros(free)
    if free:
        if not rows and not priors:
            raise Degenerate("nothing to fit")
        x = minimise(model, x)
        H = model.hessian(x)
        if np.linalg.cond(H) > LARGEST_CONDITION:
            raise Degenerate("a flat direction of the likelihood")
        cov_x = np.linalg.inv(H)
        cov = M @ cov_x @ M.T
    else:
        cov = np.zeros((size + 2, size + 2))
    full = model.full(x)
    result.likelihood = model
    result.x = x
    if white_free and abs(full[size]) > LARGEST_A:
        raise Degenerate("A runs away: %g" % full[size])
    if draw_free and full[size + 1] > LARGEST_D:
        raise Degenerate("D runs away: %g" % full[size + 1])

    z = float(stats.norm.ppf(0.5 + confidence / 200.0))
    result.z = z
    result.cov = cov
    result.rating = {}
    result.error = {}
    # A program alone in its group sits at its anchor or at the start rating: an anchor's
    # error is 0, the other's rating has none.
    alone = {group[0] for group in groups
             if len(group) == 1 and group[0] not in anchored and group[0] not in priors}
    for i in games.programs:
        if i in fitted:
            result.rating[i] = float(full[i])
            result.error[i] = None if i in alone else z * math.sqrt(max(cov[i, i], 0.0))
        else:
            result.rating[i] = None
            result.error[i] = None
    if settings.get("errors_from", "anchors") == "average":
        for group in groups:
            if not any(i in anchored or i in priors for i in group):
                continue
            for i in group:
                v = np.zeros(size + 2)
                v[group] -= 1.0 / len(group)
                v[i] += 1.0
                result.error[i] = z * math.sqrt(max(float(v @ cov @ v), 0.0))
    if white is None and not rows:
        result.white = result.white_error = None
    else:
        result.white = float(full[size])
        result.white_error = z * math.sqrt(max(cov[size, size], 0.0))
    if draw is None and not rows:
        result.draw = result.draw_error = None
    else:
        result.draw = float(full[size + 1])
        result.draw_error = z * math.sqrt(max(cov[size + 1, size + 1], 0.0))
    result.white_estimated = white is None
    result.draw_estimated = draw is None
    result.white_free = white_free
    result.draw_free = draw_free
    result.prior = prior
    result.confidence = confidence
    result.anchors = anchored
    result.scale = 1.0
    result.priors = priors
    return result


# ---------------------------------------------------------------------------------------------
# Error bars and LOS by simulation


class Samples:
    """The samples of a parametric bootstrap: for each, the rating of every fitted program
    (a float, +inf or -inf where it was above or below the sample's core, None where
    undetermined), A and D; a sample whose likelihood has no maximum has ratings None."""

    def __init__(self):
        self.ratings = []  # per sample: {program: rating} or None (no maximum)
        self.white = []
        self.draw = []


def bootstrap(result, count, seed):
    """`count` samples of the fitted games: every ordered pair's real games drawn again from
    the fitted probabilities (the same number of games, the virtual draws as they were), each
    sample fitted again with the same settings, its bounds found anew without a prior."""
    rng = np.random.default_rng(seed)
    settings = dict(result.settings)
    fitted = {i for group in result.groups for i in group}
    K10 = math.log(10.0) / 400.0
    samples = Samples()
    for _ in range(count):
        drawn = {}
        for (w, b), counts in sorted(result.real.items()):
            n = int(sum(counts))
            if n == 0:
                continue
            x = result.rating[w] - result.rating[b] + result.white
            if settings.get("model") == "logistic":
                x = float(logistic_position(np.array([K10 * x]), K10 * result.draw)[0]) / K10
            p1 = 1.0 / (1.0 + math.exp(-K10 * (x - result.draw)))
            p2 = 1.0 / (1.0 + math.exp(-K10 * (-x - result.draw)))
            drawn[(w, b)] = list(rng.multinomial(n, [p1, max(0.0, 1.0 - p1 - p2), p2]))
        games = Games.from_pairs(result.names, drawn)
        # Each cluster of the sample is the fitted part of one of the fit's.
        groups = [group for group in result.groups if len(group) > 1]
        # An anchor's prior is one observation more: its centre drawn anew about the fitted
        # rating.
        settings["priors"] = {i: (float(rng.normal(result.rating[i], sd)), sd)
                              for i, (_, sd) in sorted(result.priors.items())
                              if result.rating.get(i) is not None}
        try:
            sample = fit_games(games, result.extra, groups, result.anchors, settings,
                               lost_anchor="undetermined")
        except (Degenerate, Refused):
            samples.ratings.append(None)
            samples.white.append(None)
            samples.draw.append(None)
            continue
        ratings = {}
        for i in fitted:
            bound = sample.bound.get(i, "finite")
            if i not in sample.rating:
                ratings[i] = result.rating[i]  # alone in its group: where its condition puts it
            elif bound == "above":
                ratings[i] = math.inf
            elif bound == "below":
                ratings[i] = -math.inf
            else:
                ratings[i] = sample.rating[i]
        samples.ratings.append(ratings)
        samples.white.append(sample.white)
        samples.draw.append(sample.draw)
    return samples


def sample_error(values, z):
    """z times the standard deviation (divisor K - 1) of the K finite values; None when K < 2."""
    finite = [v for v in values if v is not None and math.isfinite(v)]
    if len(finite) < 2:
        return None
    return z * float(np.std(finite, ddof=1))


def sample_los(rating_i, rating_j, values_i, values_j):
    """The share of samples in which i is above j, a tie of two finite ratings one half; a
    sample that does not order them (no maximum, either undetermined, both unbounded the same
    way) counts for the one the fit puts ahead (one half where it puts them level)."""
    ahead = 1.0 if rating_i > rating_j else 0.0 if rating_i < rating_j else 0.5
    wins = 0.0
    for a, b in zip(values_i, values_j):
        if a is None or b is None or (a == b and not math.isfinite(a)):
            wins += ahead
        elif a != b:
            wins += 1.0 if a > b else 0.0
        else:
            wins += 0.5
    return wins / len(values_i)


def simulated(result, count, seed):
    """The errors and the LOS of `result` by `count` samples, as the README states them:
    {"errors": {program: error or None}, "white_error", "draw_error", "without_maximum",
    "error_samples": {program: K}, "los": function (i, j)}."""
    scale = result.scale
    result = getattr(result, "inner", result)  # the samples are in the model's units
    samples = bootstrap(result, count, seed)
    z = result.z
    fitted = sorted(i for group in result.groups for i in group)

    def values(i):
        return [None if s is None else s[i] for s in samples.ratings]

    out = {"errors": {}, "error_samples": {}}
    for i in fitted:
        row = values(i)
        out["error_samples"][i] = sum(1 for v in row if v is not None and math.isfinite(v))
        if i in result.anchors:
            out["errors"][i] = 0.0
        elif len(next(g for g in result.groups if i in g)) == 1 and i in result.priors:
            out["errors"][i] = z * result.priors[i][1]
        elif len(next(g for g in result.groups if i in g)) == 1:
            out["errors"][i] = None
        else:
            error = sample_error(row, z)
            out["errors"][i] = None if error is None else scale * error
    out["white_error"] = (sample_error(samples.white, z) if result.white_estimated else 0.0)
    out["draw_error"] = (sample_error(samples.draw, z) if result.draw_estimated and
                         result.draw_error != 0.0 else 0.0)
    out["without_maximum"] = sum(1 for s in samples.ratings if s is None)
    out["los"] = lambda i, j: sample_los(result.rating[i], result.rating[j], values(i),
                                         values(j))
    return out


def minimise(model, x):
    """The minimum of the negative log-likelihood, to far better than 0.001 Elo.

    The trust-region Newton method finds it from anywhere; its last steps are judged by
    changes of the likelihood that double precision no longer resolves, so Newton steps on
    the gradient alone (quadratic so close to the minimum of a convex function) finish it.
    """
    try:
        return newton_minimum(model, x)
    except OverflowError:
        # D so far out that e^(2 d) is past the doubles: the minimum is not finite.
        raise Degenerate("the minimisation ran past the doubles") from None


def newton_minimum(model, x):
    """The trust-region minimum, polished by Newton steps; where the Hessian there is not
    positive definite (a saddle point of a likelihood that is not concave, where a start on it
    by symmetry leaves the gradient 0), the minimisation starts again a little way along its
    lowest eigenvector, on the side where the likelihood is higher."""
    for _ in range(20):
        x = polished_minimum(model, x)
        values, vectors = np.linalg.eigh(model.hessian(x)) if len(x) else ([], None)
        if not len(x) or values[0] > -1e-9 * max(1.0, abs(values[-1])):
            return x
        lowest = vectors[:, 0] / np.max(np.abs(vectors[:, 0]))
        moves = [x + sign * size * lowest for size in (20.0, 10.0, 5.0, 2.0, 1.0)
                 for sign in (1.0, -1.0)]
        x = min(moves, key=model.value)
    raise Degenerate("a saddle point after another")


def polished_minimum(model, x):
    found = optimize.minimize(model.value, x, jac=model.gradient, hess=model.hessian,
                              method="trust-exact",
                              options={"gtol": 1e-10, "maxiter": 5000,
                                       "initial_trust_radius": 100.0})
    x = found.x
    step = None
    for _ in range(30):
        if not np.all(np.isfinite(x)) or not math.isfinite(model.value(x)):
            raise Degenerate("the minimisation left the domain")
        try:
            step = np.linalg.solve(model.hessian(x), model.gradient(x))
        except np.linalg.LinAlgError:
            raise Degenerate("a singular information matrix") from None
        if np.max(np.abs(step)) < STEP_LIMIT:
            return x
        x = x - step
    raise Degenerate("no convergence: the last Newton step was %g Elo"
                     % float(np.max(np.abs(step))))


# ---------------------------------------------------------------------------------------------
# The bounds of the programs without a finite rating (prior 0)


def profile_value(result, program, t, between):
    """The profile log-likelihood of `program` at rating t: the games among the fitted
    programs, the program and those `between` it and its core, maximised over every other
    parameter (the cores with their conditions, the programs between free, A and D as the
    fit has them)."""
    games = result.games
    settings = result.settings
    white, draw = settings["white"], settings["draw"]
    priors = settings.get("priors", {})
    fitted = {i for group in result.groups for i in group}
    kept = fitted | set(between) | {program}
    rows = [(w, b) + tuple(n) for (w, b), n in sorted(games.pairs.items())
            if w in kept and b in kept]
    size = len(games.names)
    base = np.zeros(size + 2)
    columns = []

    def column(entries):
        c = np.zeros(size + 2)
        for at, v in entries:
            c[at] = v
        columns.append(c)

    for group in result.groups:
        fixed = [i for i in group if i in result.anchors]
        if not fixed and any(i in priors for i in group):
            for i in group:
                base[i] = result.rating[i]
                column([(i, 1.0)])
        elif fixed:
            for i in group:
                base[i] = result.anchors.get(i, result.rating[i])
                if i not in result.anchors:
                    column([(i, 1.0)])
        else:
            for i in group:
                base[i] = result.rating[i]
            for i in group[:-1]:
                column([(i, 1.0), (group[-1], -1.0)])
    for i in between:
        base[i] = t
        column([(i, 1.0)])
    base[program] = t
    draws_needed = any(row[3] > 0 for row in rows)
    base[size] = 0.0 if white is None else float(white)
    draw_free = draw is None and draws_needed
    base[size + 1] = 100.0 if draw_free else (0.0 if draw is None else float(draw))
    if white is None:
        column([(size, 1.0)])
    if draw_free:
        column([(size + 1, 1.0)])
    M = np.array(columns).T if columns else np.zeros((size + 2, 0))
    model = Likelihood(size, [r[0] for r in rows], [r[1] for r in rows], [r[2] for r in rows],
                       [r[3] for r in rows], [r[4] for r in rows], base, M,
                       {i: c for i, c in priors.items() if i in fitted})
    x = minimise(model, np.zeros(M.shape[1])) if M.shape[1] else np.zeros(0)
    return -model.value(x)


def profile_bounds(result):
    """{program: bound} for each program above or below its cluster's core: the rating at
    which its profile log-likelihood falls z^2 / 2 below its supremum. Held at a rating, a
    program above bounds those it reaches that reach the core (below: those that reach it
    and that the core reaches); the supremum, its rating without end, is the fit's own
    likelihood where those between are programs alone (a component with games inside it would
    add its own maximum: not modelled, Degenerate)."""
    games = result.games
    edges = scored_against(games)
    backward = {i: set() for i in games.programs}
    for i, targets in edges.items():
        for j in targets:
            backward[j].add(i)
    supremum = -result.likelihood.value(result.x)
    out = {}
    for group in result.groups:
        cluster = result.clusters[result.cluster_of[group[0]] - 1]
        reaches_core = set().union(*(reachable(backward, c) for c in group))
        from_core = set().union(*(reachable(edges, c) for c in group))
        top = max(result.rating[i] for i in group)
        bottom = min(result.rating[i] for i in group)
        for program in cluster:
            kind = result.bound[program]
            if kind not in ("above", "below"):
                continue
            if kind == "above":
                between = {j for j in reachable(edges, program) if j in reaches_core}
            else:
                between = {j for j in reachable(backward, program) if j in from_core}
            between = sorted(between - set(group) - {program})
            inside = {j: reachable(edges, j) & reachable(backward, j) for j in between}
            if any(len(c) > 1 for c in inside.values()):
                out[program] = math.nan  # not modelled: nothing to compare
                continue
            try:
                out[program] = bound_of(result, program, kind, between, top, bottom, supremum)
            except Degenerate:
                out[program] = None  # the profile has no maximum: no bound
    return out


def bound_of(result, program, kind, between, top, bottom, supremum):
    """The rating at which the profile of `program` falls z^2 / 2 below `supremum`."""
    target = supremum - 0.5 * result.z ** 2
    outward = 1.0 if kind == "above" else -1.0
    near = top if kind == "above" else bottom
    inner = near
    while profile_value(result, program, inner, between) >= target:
        inner -= outward * 400.0
        if abs(inner - near) > 16000.0:
            raise Degenerate("no side of the profile below its target")
    outer = near
    while profile_value(result, program, outer, between) < target:
        outer += outward * 400.0
        if abs(outer - near) > 16000.0:
            raise Degenerate("no side of the profile above its target")
    return optimize.brentq(
        lambda t: profile_value(result, program, t, between) - target,
        min(inner, outer), max(inner, outer), xtol=1e-7)
