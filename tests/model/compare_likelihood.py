#!/usr/bin/env python3
"""The maximum-likelihood ratings of the built program against the independent Python model.

    compare_likelihood.py --by-hand
        the model alone against numbers derived by hand (closed forms of small databases,
        derivatives against finite differences, the programs without a finite rating)
    compare_likelihood.py --program build/varnok [--random N --seed S] [--keep DIR]
        the program on hand-made databases and N random ones, each with several option sets,
        its JSON export against the model: ratings, A and D within 0.01 Elo, curvature errors
        within 0.05 Elo, LOS within 0.001, the unbounded programs of the same kind; where a
        case writes them, every cell of the LOS matrix and of the error matrix alike

Exit status 0 when all agree, 1 on the first case that differs (its differences printed with
names and values), 2 on a usage error, 77 when numpy or scipy is missing (a skipped test).
"""

import argparse
import csv
import json
import math
import os
import random
import subprocess
import sys
import tempfile

from debian_numerics import import_numerics  # noqa: E402

import_numerics(__file__, "the likelihood model")

import numpy as np  # noqa: E402
from scipy import stats  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import likelihood_model as lm  # noqa: E402

K = math.log(10.0) / 400.0
TIME_LIMIT = 60
# Both fits end at the maximum to far better than these (the export prints six decimals): a
# rating, A or D within 1e-5 Elo, an error (up to some hundreds of Elo) within 1e-4, a LOS
# within 1e-7.
ELO_TOLERANCE = 1e-5
ERROR_TOLERANCE = 1e-4
LOS_TOLERANCE = 1e-7
SHOWN_DIFFERENCES = 12
# The seed of the model's own samples, where they are compared with the program's.
MODEL_SEED = 20240611


def game(white, black, result):
    return '[White "%s"]\n[Black "%s"]\n[Result "%s"]\n\n1. e4 e5 %s\n\n' % (
        white, black, result, result)


def games(white, black, wins, draws, losses):
    """White's wins, draws and losses against Black, in that colour order."""
    return ([game(white, black, "1-0")] * wins + [game(white, black, "1/2-1/2")] * draws +
            [game(white, black, "0-1")] * losses)


def pgn(parts):
    return "".join(parts).encode()


def logit(p):
    return math.log(p / (1.0 - p))


# ---------------------------------------------------------------------------------------------
# The model alone, against numbers derived by hand


def one_way_pair(n1, n0, n2):
    """Two programs that met with the same colours only, A fixed at 0, no prior: the three
    frequencies fix u = k (r_X - r_Y) and d = k D, and the multinomial's covariance of the
    frequencies gives their variances (delta method on the two logits)."""
    n = n1 + n0 + n2
    p1, p2 = n1 / n, n2 / n
    l1, l2 = logit(p1), logit(p2)  # l1 = u - d, l2 = -u - d
    v1 = 1.0 / (n * p1 * (1.0 - p1))
    v2 = 1.0 / (n * p2 * (1.0 - p2))
    c12 = -1.0 / (n * (1.0 - p1) * (1.0 - p2))
    u, d = (l1 - l2) / 2.0, -(l1 + l2) / 2.0
    var_u = (v1 + v2 - 2.0 * c12) / 4.0
    var_d = (v1 + v2 + 2.0 * c12) / 4.0
    return u, d, var_u, var_d


def by_hand_checks():
    """(label, problems) for every check of the model alone."""
    z95 = 1.959963984540054
    z68 = float(stats.norm.ppf(0.84))

    def near(problems, what, got, want, tolerance=1e-6):
        if got is None or want is None:
            if got is not want:
                problems.append("%s: model %r, by hand %r" % (what, got, want))
        elif not abs(got - want) <= tolerance:
            problems.append("%s: model %.10g, by hand %.10g" % (what, got, want))

    # X White against Y in every game: 6 wins, 3 draws, 1 loss.
    one_way = pgn(games("X", "Y", 6, 3, 1))
    u, d, var_u, var_d = one_way_pair(6, 3, 1)

    problems = []
    f = lm.fit(one_way, prior=0, white=0)
    near(problems, "X", f.rating[1], 2000 + u / (2 * K))
    near(problems, "Y", f.rating[2], 2000 - u / (2 * K))
    near(problems, "D", f.draw, d / K)
    near(problems, "error of X", f.error[1], z95 * math.sqrt(var_u) / (2 * K))
    near(problems, "error of D", f.draw_error, z95 * math.sqrt(var_d) / K)
    near(problems, "A", f.white, 0.0, 0.0)
    near(problems, "error of A (fixed)", f.white_error, 0.0, 0.0)
    near(problems, "LOS X over Y", f.los(1, 2), float(stats.norm.cdf(u / math.sqrt(var_u))))
    near(problems, "LOS Y over X", f.los(2, 1), float(stats.norm.cdf(-u / math.sqrt(var_u))))
    # Games against oneself and unfinished games count nowhere.
    noisy = one_way + pgn([game("X", "X", "1-0"), game("Y", "X", "*"), game("Y", "Y", "1/2-1/2"),
                           game("X", "Idle", "*")])
    f = lm.fit(noisy, prior=0, white=0)
    near(problems, "X among self-games", f.rating[1], 2000 + u / (2 * K))
    near(problems, "D among self-games", f.draw, d / K)
    if f.games.programs != [1, 2]:
        problems.append("programs with games: %r" % f.games.programs)
    yield "one-way pair, A fixed at 0, no prior: ratings, D, errors, LOS", problems

    problems = []
    f = lm.fit(one_way, prior=0, white=0, confidence=68)
    near(problems, "error of X at 68 %", f.error[1], z68 * math.sqrt(var_u) / (2 * K))
    near(problems, "X at 68 %", f.rating[1], 2000 + u / (2 * K))
    yield "one-way pair at 68 % confidence", problems

    problems = []
    f = lm.fit(one_way, prior=0, white=40, start_elo=2500)
    near(problems, "X with A = 40", f.rating[1], 2500 + (u / K - 40) / 2)
    near(problems, "Y with A = 40", f.rating[2], 2500 - (u / K - 40) / 2)
    near(problems, "D with A = 40", f.draw, d / K)
    yield "one-way pair, A fixed at 40, start 2500: only the difference moves", problems

    problems = []
    f = lm.fit(one_way, prior=0, white=0, anchors={"Y": 2712.5})
    near(problems, "anchored Y", f.rating[2], 2712.5, 0.0)
    near(problems, "X over anchored Y", f.rating[1], 2712.5 + u / K)
    near(problems, "error of anchored Y", f.error[2], 0.0, 0.0)
    near(problems, "error of X over an anchor", f.error[1], z95 * math.sqrt(var_u) / K)
    near(problems, "LOS X over anchored Y", f.los(1, 2),
         float(stats.norm.cdf(u / math.sqrt(var_u))))
    yield "one-way pair with Y anchored: X carries the whole variance", problems

    # Y an anchor with an SD of 40: the likelihood sees only X - Y, the prior only Y, so Y
    # sits at its centre with the prior's variance, and X's variance is the sum.
    problems = []
    f = lm.fit(one_way, prior=0, white=0, anchors={"Y": (2712.5, 40.0)})
    near(problems, "Y with a prior", f.rating[2], 2712.5)
    near(problems, "X over Y with a prior", f.rating[1], 2712.5 + u / K)
    near(problems, "error of Y with a prior", f.error[2], z95 * 40.0)
    near(problems, "error of X over Y with a prior", f.error[1],
         z95 * math.sqrt(40.0 ** 2 + var_u / K ** 2))
    near(problems, "LOS X over Y with a prior", f.los(1, 2),
         float(stats.norm.cdf(u / math.sqrt(var_u))))
    # Both with priors: with the difference's information fixed at the maximum the fit is
    # Gaussian, a product of three normals; its maximum weighs each centre by its precision.
    f = lm.fit(one_way, prior=0, white=0, anchors={"X": (2650.0, 30.0), "Y": (2600.0, 50.0)})
    gap = f.rating[1] - f.rating[2]
    level = (2650.0 / 30.0 ** 2 + (2600.0 + gap) / 50.0 ** 2) / (1 / 30.0 ** 2 + 1 / 50.0 ** 2)
    near(problems, "X between two priors", f.rating[1], level)
    if not 0.0 < gap < u / K:
        problems.append("the gap %.3f is not pulled from %.3f toward 50" % (gap, u / K))
    yield "one-way pair with anchors that have an SD", problems

    problems = []
    f = lm.fit(one_way, prior=0, white=0, anchors={"X": 2600, "Y": 2600})
    near(problems, "LOS of two anchors at one rating", f.los(1, 2), 0.5, 0.0)
    near(problems, "error of anchor X", f.error[1], 0.0, 0.0)
    yield "two anchors at one rating: LOS one half", problems

    # Both colours alike (5 wins, 3 draws, 2 losses for White each way) and the prior of 2:
    # each program has one opponent, so each ordered pair gets (2/1 + 2/1) / 2 = 2 virtual
    # draws, and by symmetry both ratings sit at the start, with u = k A on both pairs.
    symmetric = pgn(games("X", "Y", 5, 3, 2) + games("Y", "X", 5, 3, 2))
    problems = []
    f = lm.fit(symmetric, prior=2)
    u, d, _, _ = one_way_pair(5, 5, 2)
    near(problems, "X", f.rating[1], 2000.0)
    near(problems, "Y", f.rating[2], 2000.0)
    near(problems, "A", f.white, u / K)
    near(problems, "D", f.draw, d / K)
    # A and D together from 24 games of one trinomial: their variances are those of u and d
    # from 24 games (the rating difference is orthogonal to them by the symmetry).
    _, _, var_u, var_d = one_way_pair(10, 10, 4)
    near(problems, "error of A", f.white_error, z95 * math.sqrt(var_u) / K)
    near(problems, "error of D", f.draw_error, z95 * math.sqrt(var_d) / K)
    yield "both colours alike with the prior: A and D from the virtual and real draws", problems

    # The prior over unequal degrees: X met Y, Z and W, Y and Z met each other too. With a
    # prior of 12 each program spreads 12 draws over its opponents (X 4 each, Y and Z 6 each,
    # W 12), half of each with either colour: 5 draws each way between X and Y, 5 between X
    # and Z, 8 between X and W, 6 between Y and Z. The fit is the one of these draws played.
    star = games("X", "Y", 2, 1, 1) + games("Z", "X", 1, 1, 2) + games("W", "X", 1, 0, 1) + \
        games("Y", "Z", 2, 0, 1) + games("Z", "Y", 1, 1, 0)
    problems = []
    spread = lm.virtual_draws(lm.Games(pgn(star)), 12.0)
    want = {("X", "Y"): 5, ("X", "Z"): 5, ("X", "W"): 8, ("Y", "Z"): 6}
    index = {"X": 1, "Y": 2, "Z": 3, "W": 4}
    for (a, b), count in want.items():
        for pair in ((index[a], index[b]), (index[b], index[a])):
            near(problems, "virtual draws %s" % (pair,), spread.get(pair), float(count), 1e-12)
    if len(spread) != 2 * len(want):
        problems.append("virtual draws for pairs that never met: %r" % sorted(spread))
    played = star + sum((games(a, b, 0, count, 0) + games(b, a, 0, count, 0)
                         for (a, b), count in want.items()), [])
    virtual = lm.fit(pgn(star), prior=12)
    real = lm.fit(pgn(played), prior=0)
    for i in range(1, 5):
        near(problems, "program %d with virtual draws" % i, virtual.rating[i], real.rating[i])
        near(problems, "error of %d with virtual draws" % i, virtual.error[i], real.error[i])
    near(problems, "A with virtual draws", virtual.white, real.white)
    near(problems, "D with virtual draws", virtual.draw, real.draw)
    yield "the prior's virtual draws over unequal degrees", problems

    # No draws at all, no prior: D estimated stays at 0 without error; A from the share of
    # White's wins over 20 games.
    no_draws = pgn(games("X", "Y", 7, 0, 3) + games("Y", "X", 7, 0, 3))
    problems = []
    f = lm.fit(no_draws, prior=0)
    near(problems, "D at its bound", f.draw, 0.0, 0.0)
    near(problems, "error of D at its bound", f.draw_error, 0.0, 0.0)
    near(problems, "A", f.white, logit(0.7) / K)
    near(problems, "error of A", f.white_error, z95 * math.sqrt(1.0 / (20 * 0.21)) / K)
    near(problems, "X", f.rating[1], 2000.0)
    f = lm.fit(no_draws, prior=0, draw=0)
    near(problems, "A with D fixed at 0", f.white, logit(0.7) / K)
    yield "no draws and no prior: D at 0, A from White's share", problems

    problems = []
    for label, data, prior in (("a drawn game", one_way, 0), ("the prior's draws", no_draws, 2)):
        try:
            lm.fit(data, prior=prior, draw=0)
            problems.append("a fixed D of 0 with %s was not refused" % label)
        except lm.Refused:
            pass
    yield "a fixed D of 0 refused where a draw is needed", problems

    # Three clusters with the same frequencies and n = 10, 20, 30: one u and one d fit all of
    # them exactly; D is common, so the clusters share its information.
    three = pgn(games("A1", "A2", 6, 3, 1) + games("B1", "B2", 12, 6, 2) +
                games("C1", "C2", 18, 9, 3))
    problems = []
    f = lm.fit(three, prior=0, white=0)
    u, d, _, _ = one_way_pair(6, 3, 1)
    for index, name in ((1, "A1"), (3, "B1"), (5, "C1")):
        near(problems, name, f.rating[index], 2000 + u / (2 * K))
        near(problems, name + "'s partner", f.rating[index + 1], 2000 - u / (2 * K))
    near(problems, "D", f.draw, d / K)
    _, _, _, var_d = one_way_pair(36, 18, 6)
    near(problems, "error of the common D", f.draw_error, z95 * math.sqrt(var_d) / K)
    if sorted(f.cluster_of.items()) != [(1, 1), (2, 1), (3, 2), (4, 2), (5, 3), (6, 3)]:
        problems.append("clusters %r" % f.cluster_of)
    yield "three clusters, one D for all", problems

    # Without a prior: X beat Y in all three games; Y and Z share the one-way games above; W
    # lost twice to Z; V lost once to X. "Scored against": X -> Y, Y <-> Z, Z -> W, X -> V.
    # The core is {Y, Z}; X reaches it and it does not reach X (above); it reaches W and W
    # does not reach it (below); V neither reaches it nor is reached (undetermined).
    bounded = pgn(games("X", "Y", 2, 0, 0) + games("Y", "X", 0, 0, 1) +
                  games("Y", "Z", 6, 3, 1) + games("W", "Z", 0, 0, 2) + games("V", "X", 0, 0, 1))
    problems = []
    f = lm.fit(bounded, prior=0, white=0)
    u, d, var_u, _ = one_way_pair(6, 3, 1)
    want = {1: "above", 2: "finite", 3: "finite", 4: "below", 5: "undetermined"}
    if f.bound != want:
        problems.append("bounds %r, by hand %r" % (f.bound, want))
    near(problems, "Y", f.rating[2], 2000 + u / (2 * K))
    near(problems, "Z", f.rating[3], 2000 - u / (2 * K))
    near(problems, "D from the core's games alone", f.draw, d / K)
    near(problems, "error of Y", f.error[2], z95 * math.sqrt(var_u) / (2 * K))
    for i in (1, 4, 5):
        near(problems, "rating of unbounded %d" % i, f.rating[i], None)
        near(problems, "error of unbounded %d" % i, f.error[i], None)
    f = lm.fit(bounded, prior=2, white=0)
    if set(f.bound.values()) != {"finite"} or any(r is None for r in f.rating.values()):
        problems.append("with the prior, bounds %r" % f.bound)
    # A draw scores for both sides, whatever their colours: A drew as Black against B, which
    # beat it as Black; C drew as White against D, which beat it as White.
    drawn_back = pgn(games("A", "B", 0, 0, 1) + games("B", "A", 0, 1, 0) +
                     games("C", "D", 0, 1, 0) + games("D", "C", 1, 0, 0))
    f = lm.fit(drawn_back, prior=0, white=0, draw=100)
    if set(f.bound.values()) != {"finite"}:
        problems.append("a draw that scores, bounds %r" % f.bound)
    # Two components with no game inside either: the tie goes to the lowest program index,
    # here the loser, who is read first.
    f = lm.fit(pgn([game("Loser", "Winner", "0-1")]), prior=0, white=0, draw=100)
    if f.bound != {1: "finite", 2: "above"} or f.rating[1] != 2000.0:
        problems.append("a tie of components: bounds %r, ratings %r" % (f.bound, f.rating))
    yield "no prior: the core, above, below, undetermined", problems

    # A core of one program has no game to fit: it sits at the start rating (or its anchor),
    # its rating without an error (an anchor's is 0); without any game left, an estimated A
    # or D has no estimate, a given one stays as given. A beat B in every game of both
    # colours: B is below. A chain: A beat B in all 40 of theirs, B beat C in all 40: no
    # component has a game inside it, B's played the most (80): B is the core, A above, C
    # below.
    swept = pgn(games("A", "B", 3, 0, 0) + games("B", "A", 0, 0, 3))
    chain = pgn(games("A", "B", 20, 0, 0) + games("B", "A", 0, 0, 20) +
                games("B", "C", 20, 0, 0) + games("C", "B", 0, 0, 20))
    problems = []
    f = lm.fit(swept, prior=0, start_elo=1500)
    if f.bound != {1: "finite", 2: "below"}:
        problems.append("every game with an unbounded program: bounds %r" % f.bound)
    near(problems, "the core of one", f.rating[1], 1500.0, 0.0)
    near(problems, "its error", f.error[1], None)
    for what, value in (("A", f.white), ("error of A", f.white_error), ("D", f.draw),
                        ("error of D", f.draw_error)):
        near(problems, what + " without a game left", value, None)
    f = lm.fit(swept, prior=0, white=30, draw=100)
    near(problems, "A given, no game left", f.white, 30.0, 0.0)
    near(problems, "D given, no game left", f.draw, 100.0, 0.0)
    f = lm.fit(swept, prior=0, anchors={"A": 2500})
    near(problems, "the anchored core of one", f.rating[1], 2500.0, 0.0)
    near(problems, "its error", f.error[1], 0.0, 0.0)
    f = lm.fit(chain, prior=0)
    if f.bound != {1: "above", 2: "finite", 3: "below"}:
        problems.append("the chain: bounds %r" % f.bound)
    near(problems, "the middle of the chain", f.rating[2], 2000.0, 0.0)
    near(problems, "its error", f.error[2], None)
    yield "no prior: a core of one program, a chain", problems

    # By simulation: a rating's error from the samples in which it is finite, a sample that
    # does not order two programs counting for the one the fit puts ahead.
    problems = []
    near(problems, "error of 1, 3, 5 among others", lm.sample_error(
        [1.0, 3.0, None, math.inf, -math.inf, 5.0], 2.0), 4.0, 1e-12)
    near(problems, "error of one finite sample", lm.sample_error([1.0, None, math.nan], 2.0),
         None)
    values_i = [2050.0, None, math.inf, 1990.0, None, 2000.0, math.inf, -math.inf]
    values_j = [2000.0, 2010.0, math.inf, 2000.0, None, 2000.0, 2300.0, -math.inf]
    # 1, the leader's, the leader's, 0, the leader's, 1/2, 1, the leader's.
    for rating_i, leader, want in ((2100.0, "i", 6.5 / 8), (1900.0, "j", 2.5 / 8),
                                   (2000.0, "neither", 4.5 / 8)):
        near(problems, "LOS with %s ahead in the fit" % leader,
             lm.sample_los(rating_i, 2000.0, values_i, values_j), want, 1e-12)
    yield "by simulation: errors from the finite samples, the leader's samples", problems

    # The analytic gradient and Hessian against central differences of the likelihood, on a
    # small random database with everything estimated (the prior on, so that pairs met one way
    # get virtual draws the other way).
    rng = random.Random(3)
    parts = []
    for _ in range(60):
        w, b = rng.sample(["P%d" % k for k in range(6)], 2)
        parts.append(game(w, b, rng.choice(["1-0", "1-0", "0-1", "1/2-1/2"])))
    problems = []
    for prior, white, draw in ((2, None, None), (0.5, 30, None), (0, None, 80)):
        f = lm.fit(pgn(parts), prior=prior, white=white, draw=draw)
        model = f.likelihood
        x = f.x + np.array([rng.uniform(-30, 30) for _ in f.x])
        x[-1] = abs(x[-1])
        h = 1e-3
        numeric = np.array([(model.value(x + h * e) - model.value(x - h * e)) / (2 * h)
                            for e in np.eye(len(x))])
        analytic = model.gradient(x)
        if not np.allclose(numeric, analytic, rtol=1e-6, atol=1e-9):
            problems.append("gradient at prior %g: %r against %r" % (prior, analytic, numeric))
        numeric = np.array([(model.gradient(x + h * e) - model.gradient(x - h * e)) / (2 * h)
                            for e in np.eye(len(x))])
        if not np.allclose(numeric, model.hessian(x), rtol=1e-6, atol=1e-11):
            problems.append("Hessian at prior %g differs from the differences" % prior)
    yield "gradient and Hessian against central differences", problems

    # The other forms' gradient (analytic) against central differences of their likelihood:
    # the relative prior with either model, the logistic model's guard of D.
    problems = []
    for model, prior, white, draw in (("rao-kupper", 2, None, None), ("logistic", 2, None, None),
                                      ("logistic", 0, 30, None), ("logistic", 0.5, None, 80)):
        f = lm.fit(pgn(parts), prior=prior, prior_form="relative", white=white, draw=draw,
                   model=model)
        form = f.likelihood
        x = f.x + np.array([rng.uniform(-30, 30) for _ in f.x])
        x[-1] = abs(x[-1])
        h = 1e-3
        numeric = np.array([(form.value(x + h * e) - form.value(x - h * e)) / (2 * h)
                            for e in np.eye(len(x))])
        if not np.allclose(numeric, form.gradient(x), rtol=1e-6, atol=1e-9):
            problems.append("%s, prior %g: gradient %r against %r"
                            % (model, prior, form.gradient(x), numeric))
    yield "the other forms' gradient against central differences", problems

    # The logistic model's place: x = k rho from the closed form satisfies its definition,
    # f(rho - D) - f(-rho - D) = 2 f(delta) - 1 (found again by bisection), White's expected
    # score is f(delta), and the odds of a win and of a loss multiply to 10^(-2D/400).
    problems = []
    for delta, draw in ((0.0, 300.0), (35.0, 0.0), (-120.0, 150.0), (700.0, 400.0),
                        (-2500.0, 250.0), (1e-9, 332.0)):
        u, d = K * delta, K * draw
        x = float(lm.logistic_position(np.array([u]), d)[0])
        target = 2.0 / (1.0 + math.exp(-u)) - 1.0
        low, high = -60.0, 60.0
        for _ in range(200):
            middle = 0.5 * (low + high)
            value = 1.0 / (1.0 + math.exp(-(middle - d))) - 1.0 / (1.0 + math.exp(middle + d))
            low, high = (middle, high) if value < target else (low, middle)
        near(problems, "rho at %g, %g by bisection" % (delta, draw), x, 0.5 * (low + high),
             1e-9)
        win = 1.0 / (1.0 + math.exp(-(x - d)))
        loss = 1.0 / (1.0 + math.exp(x + d))
        drawn = 1.0 - win - loss
        near(problems, "expected score at %g, %g" % (delta, draw), win + drawn / 2.0,
             1.0 / (1.0 + 10.0 ** (-delta / 400.0)), 1e-12)
        if abs(delta) < 1000:
            near(problems, "odds at %g, %g" % (delta, draw),
                 win / (1 - win) * loss / (1 - loss), 10.0 ** (-2.0 * draw / 400.0), 1e-9)
    yield "the logistic model's place by its closed form", problems

    # Without draws (D fixed at 0) the logistic model is the Rao-Kupper one: two programs, A
    # fixed at 0, no prior, differ by 400 log10(wins / losses). With one draw in each colour
    # and A and D fixed at 78 and 332 Elo, X's win and its loss both by Black, X and Y have two
    # equally likely differences, +-delta, found here along the line of X - Y: the fit leaves
    # the saddle point at 0 where it starts.
    problems = []
    plain = pgn(games("X", "Y", 5, 0, 1) + games("Y", "X", 1, 0, 3))
    f = lm.fit(plain, prior=0, white=0, draw=0, model="logistic")
    near(problems, "X - Y without draws", f.rating[1] - f.rating[2], 400 * math.log10(8 / 2))
    saddle = pgn(games("Y", "X", 0, 1, 1) + games("X", "Y", 0, 1, 1))

    def along(difference):
        """The log-likelihood of the four games at X - Y = difference."""
        total = 0.0
        for white_minus_black, outcome in ((-difference, 2), (difference, 2), (difference, 1),
                                           (-difference, 1)):
            u, d = K * (white_minus_black + 78.0), K * 332.0
            x = float(lm.logistic_position(np.array([u]), d)[0])
            win = 1.0 / (1.0 + math.exp(-(x - d)))
            loss = 1.0 / (1.0 + math.exp(x + d))
            total += math.log((win, 1.0 - win - loss, loss)[outcome])
        return total

    low, high = 0.0, 200.0
    for _ in range(200):  # golden section for the maximum at a positive difference
        a, b = high - 0.618 * (high - low), low + 0.618 * (high - low)
        low, high = (low, b) if along(a) > along(b) else (a, high)
    best = 0.5 * (low + high)
    if not along(best) > along(0.0) + 1e-4:
        problems.append("the four games have no second maximum: %g at %g, %g at 0"
                        % (along(best), best, along(0.0)))
    f = lm.fit(saddle, prior=0, white=78, draw=332, model="logistic")
    near(problems, "|X - Y| at a maximum", abs(f.rating[1] - f.rating[2]), best, 1e-3)
    yield "the logistic model: no draws, and two maxima around a saddle", problems

    # The relative prior at equal ratings counts for nothing: both colours alike, the ratings
    # are equal by symmetry, and A and D, with their errors, are those of the real games alone,
    # one trinomial of 24 games, whatever the prior.
    symmetric = pgn(games("X", "Y", 5, 3, 2) + games("Y", "X", 5, 3, 2))
    u, d, _, _ = one_way_pair(10, 6, 4)
    _, _, var_u, var_d = one_way_pair(10, 6, 4)
    problems = []
    for prior in (0.5, 3, "auto"):
        f = lm.fit(symmetric, prior=prior, prior_form="relative")
        near(problems, "X at prior %s" % prior, f.rating[1], 2000.0)
        near(problems, "A at prior %s" % prior, f.white, u / K)
        near(problems, "D at prior %s" % prior, f.draw, d / K)
        near(problems, "error of A at prior %s" % prior, f.white_error,
             z95 * math.sqrt(var_u) / K)
        near(problems, "error of D at prior %s" % prior, f.draw_error,
             z95 * math.sqrt(var_d) / K)
    spread = lm.virtual_draws(lm.Games(pgn(star)), 12.0, "relative")
    for (a, b), count in {(1, 2): 5, (1, 3): 5, (1, 4): 8, (2, 3): 6}.items():
        near(problems, "relative virtual draws %d-%d" % (a, b), spread.get((a, b)), count / 2.0,
             1e-12)
    yield "the relative prior: nothing at equal ratings, half the classic share", problems

    # A draw rate P fixes D = 400 log10((100 + P) / (100 - P)); the scale multiplies the
    # differences about the cluster's average or anchor, the errors with them, and leaves the
    # LOS; at equality it is 4x / (1 + x)^2 of D.
    problems = []
    f = lm.fit(symmetric, prior=0, draw_rate=50)
    near(problems, "D of a draw rate of 50 %", f.draw, 400 * math.log10(3.0), 1e-9)
    three = pgn(games("X", "Y", 5, 3, 2) + games("Y", "Z", 4, 4, 2) + games("Z", "X", 3, 3, 3))
    plain = lm.fit(three, prior=1, prior_form="relative")
    for scale, anchors, centre in ((1.5, {}, 2000.0), (0.4, {"Y": 2600.0}, 2600.0)):
        scaled = lm.fit(three, prior=1, prior_form="relative", scale=scale, anchors=anchors)
        unscaled = lm.fit(three, prior=1, prior_form="relative", anchors=anchors)
        for i in (1, 2, 3):
            near(problems, "scaled rating of %d" % i, scaled.rating[i],
                 centre + scale * (unscaled.rating[i] - centre))
            near(problems, "scaled error of %d" % i, scaled.error[i], scale * unscaled.error[i])
        near(problems, "LOS at scale %g" % scale, scaled.los(1, 3), unscaled.los(1, 3), 1e-9)
    x = 10.0 ** (-plain.draw / 400.0)
    equality = lm.fit(three, prior=1, prior_form="relative", scale="equality")
    near(problems, "the slope at equality", equality.scale, 4 * x / (1 + x) ** 2, 1e-12)
    yield "a draw rate and the scale", problems


def run_by_hand():
    failed = 0
    count = 0
    for label, problems in by_hand_checks():
        count += 1
        if problems:
            failed += 1
            print("FAILED: %s" % label)
            for line in problems:
                print("  " + line)
    if failed:
        print("%d of %d checks of the likelihood model failed" % (failed, count))
        return 1
    print("%d checks: the likelihood model agrees with the numbers derived by hand" % count)
    return 0


# ---------------------------------------------------------------------------------------------
# The program against the model


class Case:
    """One run: a database, the program's options and the same settings for the model.

    expect is "compare", "refused" (the program must fail and say why) or "simulation" (errors
    and LOS by bootstrap, compared loosely with the curvature).
    """

    def __init__(self, label, data, options, settings, expect="compare", anchors_file=None):
        self.label = label
        self.data = data
        self.options = options
        self.settings = settings
        self.expect = expect
        self.anchors_file = anchors_file

    def command(self, program):
        return [program, "--min-games", "0", "--json", "out.json"] + self.options + ["games.pgn"]


def settings_of(options):
    """The model's settings that the program's options ask for."""
    settings = {"start_elo": 2000.0, "prior": "auto", "prior_form": "relative", "white": None,
                "draw": None, "anchors": {}, "confidence": 95.0, "model": "rao-kupper",
                "draw_rate": None, "scale": 1.0, "errors_from": "anchors"}
    k = 0
    while k < len(options):
        option, value = options[k], options[k + 1] if k + 1 < len(options) else None
        k += 2
        if option == "--start-elo":
            settings["start_elo"] = float(value)
        elif option == "--prior":
            settings["prior"] = value if value == "auto" else float(value)
        elif option == "--prior-classic":
            settings["prior"] = float(value)
            settings["prior_form"] = "classic"
        elif option == "--model":
            settings["model"] = value
        elif option == "--draw-rate":
            settings["draw_rate"] = float(value)
        elif option == "--scale":
            settings["scale"] = value if value == "equality" else float(value)
        elif option in ("--white", "--draw"):
            settings[option[2:]] = None if value == "auto" else float(value)
        elif option == "--anchor":
            name, _, elo = value.rpartition("=")
            elo, _, sd = elo.partition("/")
            settings["anchors"][name] = (float(elo), float(sd)) if sd else float(elo)
        elif option == "--confidence":
            settings["confidence"] = float(value)
        elif option == "--errors-from":
            settings["errors_from"] = value
        elif option in ("--simulations", "--seed", "--los-matrix", "--error-matrix"):
            pass
        elif option == "--anchors":
            pass  # the file's rows are given to the case as anchors_file
        else:
            raise ValueError("no model setting for %s" % option)
    return settings


def make_case(label, data, options, expect="compare", anchors_file=None):
    settings = settings_of(options)
    if anchors_file:
        settings["anchors"].update(anchors_file)
    return Case(label, data, options, settings, expect, anchors_file)


def run_program(program, case, keep):
    with tempfile.TemporaryDirectory(prefix="varnok-likelihood-") as work:
        with open(os.path.join(work, "games.pgn"), "wb") as f:
            f.write(case.data)
        if case.anchors_file:
            with open(os.path.join(work, "anchors.csv"), "w") as f:
                for name, elo in case.anchors_file.items():
                    # A tuple: the rating and its SD, the third column.
                    f.write('"%s",%s\n' % (name, ",".join(map(str, elo)) if isinstance(
                        elo, tuple) else elo))
        if keep:
            os.makedirs(keep, exist_ok=True)
            for name in ("games.pgn", "anchors.csv"):
                if os.path.exists(os.path.join(work, name)):
                    with open(os.path.join(work, name), "rb") as f, \
                            open(os.path.join(keep, name), "wb") as g:
                        g.write(f.read())
        try:
            run = subprocess.run(case.command(program), cwd=work, capture_output=True,
                                 timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            return None, "", None, {}
        matrices = {}
        for option in ("--los-matrix", "--error-matrix"):
            if option in case.options:
                name = case.options[case.options.index(option) + 1]
                path = os.path.join(work, name)
                if os.path.exists(path):
                    with open(path, encoding="utf-8", newline="") as f:
                        matrices[option] = list(csv.reader(f))
                else:
                    matrices[option] = None
        document = None
        path = os.path.join(work, "out.json")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                try:
                    document = json.load(f)
                except ValueError as error:
                    document = "unreadable JSON: %s" % error
        return run.returncode, run.stderr.decode("utf-8", "replace"), document, matrices


class Differences:
    def __init__(self):
        self.lines = []

    def add(self, text):
        self.lines.append(text)

    def number(self, what, got, want, tolerance):
        if want is None or got is None:
            if got is not want:
                self.add("%s: program %s, model %s" % (what, json.dumps(got), json.dumps(want)))
            return
        if not isinstance(got, (int, float)) or isinstance(got, bool):
            self.add("%s: program %s, model %.6f" % (what, json.dumps(got), want))
        elif not abs(got - want) <= tolerance:
            self.add("%s: program %.6f, model %.6f (difference %.6f, allowed %g)"
                     % (what, got, want, got - want, tolerance))

    def equal(self, what, got, want):
        if got != want:
            self.add("%s: program %s, model %s" % (what, json.dumps(got), json.dumps(want)))


def samples_tolerance(count, share):
    """How far apart two counts of `count` samples, each drawn with probability `share`, may
    fall: 4.5 standard deviations of their difference, and one."""
    return 4.5 * math.sqrt(2.0 * count * share * (1.0 - share)) + 1.0


def compare_document(document, fit, case, sims=None):
    """The differences between the program's JSON export and the model's fit; with `sims`,
    the model's own simulation (lm.simulated), its errors and LOS against the program's."""
    out = Differences()
    if not isinstance(document, dict):
        out.add("no JSON export: %s" % (document or "out.json was not written"))
        return out.lines
    model = document.get("model")
    if not isinstance(model, dict):
        out.add("the JSON export has no \"model\" object")
        return out.lines
    simulated = case.expect in ("simulation", "samples")
    out.number("white_advantage (A)", model.get("white_advantage"), fit.white, ELO_TOLERANCE)
    out.number("draw_elo (D)", model.get("draw_elo"), fit.draw, ELO_TOLERANCE)
    out.equal("white_estimated", model.get("white_estimated"), fit.white_estimated)
    out.equal("draw_estimated", model.get("draw_estimated"), fit.draw_estimated)
    settings = case.settings
    automatic = settings["prior"] == "auto"
    # A prior chosen by the evidence agrees to its rounding: the evidence of each prior tried
    # is stationary in the fit, and the vertex of its parabola moves little with it.
    out.number("prior", model.get("prior"), fit.prior, 1e-6 * fit.prior if automatic else 0.0)
    classic = (settings["model"] == "rao-kupper" and settings["prior_form"] == "classic" and
               settings["scale"] == 1.0 and settings["draw_rate"] is None)
    if classic:
        for key in ("form", "prior_form", "prior_chosen", "prior_evidence", "scale"):
            if key in model:
                out.add("the classic form's export has \"%s\", as earlier versions' have not"
                        % key)
    else:
        out.equal("form", model.get("form"), settings["model"])
        out.equal("prior_form", model.get("prior_form"), settings["prior_form"])
        out.equal("prior_chosen", model.get("prior_chosen"),
                  "greatest evidence" if automatic else "given")
        if fit.draw is not None:
            rate = 100.0 * math.tanh(0.5 * K * fit.draw)
            out.number("draw_rate", model.get("draw_rate"), rate, 1e-4)
        out.number("scale", model.get("scale"), fit.scale,
                   1e-9 * fit.scale if settings["scale"] == "equality" else 0.0)
        if automatic:
            tried = model.get("prior_evidence")
            if not isinstance(tried, list) or len(tried) != len(fit.prior_evidence):
                out.add("prior_evidence: program %s, model %s"
                        % (json.dumps(tried), fit.prior_evidence))
            else:
                for entry, (prior, value) in zip(tried, fit.prior_evidence):
                    out.number("prior tried", entry.get("prior"), prior, 0.0)
                    out.number("evidence at prior %g" % prior, entry.get("evidence"),
                               value if math.isfinite(value) else None, 1e-5)
    out.number("confidence", model.get("confidence"), fit.confidence, 0.0)
    out.equal("errors", model.get("errors"), "simulation" if simulated else "curvature")

    def error_check(what, got, want):
        if sims is not None and want is not None and isinstance(got, (int, float)):
            # Two bootstraps of their own samples: their spreads near each other.
            out.number(what + " by simulation", got, want, 0.2 * want + 0.5)
        elif simulated and want is not None and isinstance(got, (int, float)):
            # A bootstrap's spread near the curvature's: a loose check of the simulation.
            out.number(what + " by simulation", got, want, 0.25 * want + 0.5)
        else:
            out.number(what, got, want, ERROR_TOLERANCE)

    if sims is None:
        error_check("white_error", model.get("white_error"), fit.white_error)
        error_check("draw_error", model.get("draw_error"), fit.draw_error)
    else:
        count = model.get("simulations")
        error_check("white_error", model.get("white_error"), sims["white_error"])
        error_check("draw_error", model.get("draw_error"), sims["draw_error"])
        want = sims["without_maximum"]
        out.number("samples_without_maximum", model.get("samples_without_maximum", 0), want,
                   samples_tolerance(count, want / count))

    # Without virtual draws, the bounds of the programs without a finite rating.
    # The program gives bounds with the Rao-Kupper model only.
    bounds = (lm.profile_bounds(fit)
              if fit.prior == 0 and getattr(fit.likelihood, "model", "rao-kupper") == "rao-kupper"
              else {})
    names = fit.names
    listed = {}
    for p in document.get("programs", []):
        listed[p.get("index")] = p
    if sorted(listed) != fit.games.programs:
        out.add("programs listed: %s, model: %s" % (sorted(listed), fit.games.programs))
    by_cluster = {}
    for i in fit.games.programs:
        p = listed.get(i)
        if p is None:
            continue
        who = "%s (index %d)" % (names[i].decode("latin-1"), i)
        if p.get("name") != names[i].decode("latin-1"):
            out.add("%s: named %r in the export" % (who, p.get("name")))
        if p.get("cluster") != fit.cluster_of[i]:
            out.add("%s: cluster %r, model %d" % (who, p.get("cluster"), fit.cluster_of[i]))
        ml = p.get("ml")
        if not isinstance(ml, dict):
            out.add("%s has no \"ml\" object" % who)
            continue
        out.equal(who + " bound", ml.get("bound"), fit.bound[i])
        if not (isinstance(bounds.get(i), float) and math.isnan(bounds[i])):
            out.number(who + " elo_bound", ml.get("elo_bound"), bounds.get(i), ELO_TOLERANCE)
        centre, sd = fit.priors.get(i, (None, None))
        out.number(who + " anchor_elo", ml.get("anchor_elo"), centre, 0.0)
        out.number(who + " anchor_sd", ml.get("anchor_sd"), sd, 0.0)
        out.number(who + " elo", ml.get("elo"), fit.rating[i], ELO_TOLERANCE)
        if sims is None:
            error_check(who + " error", ml.get("error"), fit.error[i])
        else:
            want = sims["errors"].get(i)
            error_check(who + " error", ml.get("error"), want)
            if i in sims["error_samples"] and "error_samples" in ml:
                want = sims["error_samples"][i]
                out.number(who + " error_samples", ml["error_samples"], want,
                           samples_tolerance(count, want / count))
        by_cluster.setdefault(fit.cluster_of[i], []).append((ml.get("rank"), i, ml))

    for number, entries in sorted(by_cluster.items()):
        ranks = sorted(rank for rank, _, _ in entries if isinstance(rank, int))
        if ranks != list(range(1, len(entries) + 1)):
            out.add("cluster %d: likelihood ranks %r, not 1 to %d"
                    % (number, [rank for rank, _, _ in entries], len(entries)))
            continue
        entries.sort(key=lambda entry: entry[0])
        finite = [i for _, i, _ in entries if fit.rating[i] is not None]
        for upper, lower in zip(finite, finite[1:]):
            if fit.rating[upper] < fit.rating[lower] - ELO_TOLERANCE:
                out.add("cluster %d: %s ranked above %s, model ratings %.6f < %.6f"
                        % (number, names[upper].decode("latin-1"), names[lower].decode("latin-1"),
                           fit.rating[upper], fit.rating[lower]))
        for k, (rank, i, ml) in enumerate(entries):
            who = "%s (rank %d of cluster %d)" % (names[i].decode("latin-1"), rank, number)
            following = entries[k + 1][1] if k + 1 < len(entries) else None
            if following is None or fit.rating[i] is None or fit.rating[following] is None:
                want = None
            elif sims is not None:
                want = sims["los"](i, following)
            else:
                want = fit.los(i, following)
            got = ml.get("los_next")
            if sims is not None and want is not None and isinstance(got, (int, float)):
                # Two shares of their own samples: 4.5 standard deviations of their difference.
                out.number(who + " los_next by simulation", got, want,
                           max(0.05, samples_tolerance(count, want) / count))
            elif simulated and want is not None and isinstance(got, (int, float)):
                out.number(who + " los_next by simulation", got, want, 0.15)
            else:
                out.number(who + " los_next", got, want, LOS_TOLERANCE)
    return out.lines


def compare_matrices(matrices, fit, case):
    """The differences between the program's LOS and error matrices and the model's."""
    out = Differences()
    simulated = case.expect == "simulation"
    index = {fit.names[i].decode("latin-1"): i for i in fit.games.programs}
    for option, rows in sorted(matrices.items()):
        if not rows:
            out.add("%s: no file written" % option)
            continue
        names = rows[0][1:]
        if rows[0][0] != "name" or [row[0] for row in rows[1:]] != names:
            out.add("%s: the rows do not name the columns' programs in order" % option)
            continue
        for row in rows[1:]:
            i = index.get(row[0])
            for name, cell in zip(names, row[1:]):
                j = index.get(name)
                what = "%s cell (%s, %s)" % (option, row[0], name)
                comparable = (i != j and fit.cluster_of[i] == fit.cluster_of[j] and
                              fit.rating[i] is not None and fit.rating[j] is not None)
                if not comparable:
                    out.equal(what, cell, "")
                    continue
                got = float(cell) if cell else None
                if option == "--los-matrix":
                    want = fit.los(i, j)
                    tolerance = 0.15 if simulated else LOS_TOLERANCE
                else:
                    want = fit.difference_error(i, j)
                    tolerance = 0.25 * want + 0.5 if simulated else ERROR_TOLERANCE
                out.number(what, got, want, tolerance)
    return out.lines


def check_case(program, case, keep):
    """(None when program and model agree, otherwise the text of the first differences;
    the number of unbounded programs compared)."""
    s = case.settings
    try:
        fit = lm.fit(case.data, start_elo=s["start_elo"], prior=s["prior"], white=s["white"],
                     draw=s["draw"], anchors=s["anchors"], confidence=s["confidence"],
                     model=s["model"], prior_form=s["prior_form"], draw_rate=s["draw_rate"],
                     scale=s["scale"], errors_from=s["errors_from"])
        refused = False
    except lm.Refused:
        fit, refused = None, True
    status, errors, document, matrices = run_program(program, case, keep)
    if status is None:
        return "no end within %d s" % TIME_LIMIT, 0
    if case.expect == "refused" or refused:
        if not refused:
            return "the model does not refuse these settings (a fault of the test)", 0
        if status == 0:
            return "the program ran (status 0) where it must refuse: %s" % errors.strip(), 0
        if not errors.strip():
            return "the program ended with %d and said nothing" % status, 0
        return None, 0
    if status != 0:
        return "the program ended with %d: %s" % (status, errors.strip()[-800:]), 0
    sims = None
    if case.expect == "samples":
        count = int(case.options[case.options.index("--simulations") + 1])
        sims = lm.simulated(fit, count, MODEL_SEED)
    lines = compare_document(document, fit, case, sims) + compare_matrices(matrices, fit, case)
    if case.expect in ("simulation", "samples"):
        again_status, _, again, _ = run_program(program, case, None)
        if again_status != 0 or again != document:
            lines.append("a second run with the same seed gave another export")
    unbounded = sum(1 for i in fit.games.programs if fit.rating[i] is None)
    if not lines:
        return None, unbounded
    shown = lines[:SHOWN_DIFFERENCES]
    if len(lines) > len(shown):
        shown.append("... and %d more differences" % (len(lines) - len(shown)))
    return "\n".join(shown), unbounded


# ---------------------------------------------------------------------------------------------
# The hand-made databases


def hand_made_cases():
    two = pgn(games("Alpha", "Beta", 5, 0, 2) + games("Beta", "Alpha", 3, 0, 4))
    yield make_case("two programs, wins and losses", two, ["--white", "auto"])
    yield make_case("two programs, wins and losses, no prior", two, ["--prior", "0"])
    yield make_case("two programs, wins and losses, D fixed at 0, no prior", two,
                    ["--prior", "0", "--white", "auto", "--draw", "0"])
    yield make_case("two programs, D fixed at 0 with the classic prior's draws", two,
                    ["--draw", "0", "--prior-classic", "2"], expect="refused")
    # The relative virtual draws need no draw: D of 0 makes their term finite.
    yield make_case("two programs, D fixed at 0 with relative virtual draws", two,
                    ["--draw", "0", "--prior", "2"])
    yield make_case("two programs, no draws, the prior chosen", two, ["--prior", "auto"])
    yield make_case("two programs, the logistic model", two, ["--model", "logistic"])

    drawn = pgn(games("Alpha", "Beta", 4, 6, 2) + games("Beta", "Alpha", 3, 5, 1) +
                games("Alpha", "Gamma", 2, 3, 3) + games("Gamma", "Alpha", 2, 2, 1) +
                games("Beta", "Gamma", 1, 4, 0) + games("Gamma", "Beta", 3, 2, 2))
    yield make_case("three programs with draws", drawn, ["--prior", "2"])
    yield make_case("three programs with draws, no prior, 99 %", drawn,
                    ["--prior", "0", "--confidence", "99"])
    yield make_case("three programs with draws, A and D fixed, start 2500", drawn,
                    ["--white", "35", "--draw", "120", "--start-elo", "2500"])
    yield make_case("three programs with draws, D fixed at 0", drawn,
                    ["--prior", "0", "--draw", "0"], expect="refused")
    yield make_case("three programs with draws, the classic prior", drawn,
                    ["--prior-classic", "2"])
    yield make_case("three programs with draws, the classic prior, A and D fixed", drawn,
                    ["--prior-classic", "0.5", "--white", "35", "--draw", "120"])
    yield make_case("three programs with draws, the prior chosen", drawn, ["--prior", "auto"])
    yield make_case("three programs with draws, a draw rate", drawn, ["--draw-rate", "40"])
    yield make_case("three programs with draws, logistic", drawn, ["--model", "logistic"])
    yield make_case("three programs with draws, logistic, no prior", drawn,
                    ["--model", "logistic", "--prior", "0"])
    yield make_case("three programs with draws, logistic, A and D fixed", drawn,
                    ["--model", "logistic", "--white", "35", "--draw", "120", "--prior", "1.5"])
    yield make_case("three programs with draws, logistic, a draw rate, the classic prior",
                    drawn, ["--model", "logistic", "--draw-rate", "60", "--prior-classic", "1"])
    yield make_case("three programs with draws, scaled by 1.25", drawn, ["--scale", "1.25"])
    yield make_case("three programs with draws, the slope at equality", drawn,
                    ["--scale", "equality"])
    yield make_case("three programs with draws, the slope at equality of a draw rate", drawn,
                    ["--scale", "equality", "--draw-rate", "70", "--prior", "0"])

    # Alpha and Beta meet with one set of colours only; Gamma plays both ways and fixes A.
    one_way = pgn(games("Alpha", "Beta", 6, 3, 1) + games("Alpha", "Gamma", 3, 2, 2) +
                  games("Gamma", "Alpha", 4, 1, 2) + games("Beta", "Gamma", 2, 3, 2) +
                  games("Gamma", "Beta", 3, 2, 1))
    yield make_case("colours one way between two of three", one_way, ["--white", "auto"])
    yield make_case("colours one way between two of three, no prior", one_way, ["--prior", "0"])
    only_one_way = pgn(games("Alpha", "Beta", 6, 3, 1))
    yield make_case("colours only one way, A fixed at 0, no prior", only_one_way,
                    ["--white", "0", "--prior", "0"])
    yield make_case("colours only one way, A and D fixed", only_one_way,
                    ["--white", "35", "--draw", "120"])

    clusters = pgn(games("A1", "A2", 3, 2, 1) + games("A2", "A1", 2, 1, 2) +
                   games("A3", "A1", 1, 2, 1) + games("B1", "B2", 4, 1, 2) +
                   games("B2", "B1", 3, 3, 0) + games("C1", "C2", 2, 2, 2) +
                   games("C2", "C3", 3, 1, 1) + games("C3", "C1", 1, 1, 3) +
                   games("C1", "C3", 2, 0, 1))
    yield make_case("three clusters", clusters, ["--prior", "2"])
    yield make_case("three clusters, no prior", clusters, ["--prior", "0"])
    yield make_case("three clusters, one anchored", clusters, ["--anchor", "B2=2600"])
    yield make_case("three clusters, two anchors in one, another in another", clusters,
                    ["--anchor", "A1=2400", "--anchor", "A3=2450.5", "--anchor", "C2=1800"])
    yield make_case("three clusters, two anchors in one, errors from the average, the matrices",
                    clusters, ["--anchor", "A1=2400", "--anchor", "A3=2450.5", "--anchor",
                               "C2=1800", "--errors-from", "average", "--los-matrix", "los.csv",
                               "--error-matrix", "errors.csv"])
    yield make_case("three clusters, no prior, the matrices", clusters,
                    ["--prior", "0", "--los-matrix", "los.csv", "--error-matrix", "errors.csv"])
    yield make_case("three clusters, anchors from a file", clusters,
                    ["--anchors", "anchors.csv"], anchors_file={"C3": 2200, "A2": 2350})
    yield make_case("three clusters, an anchor with an SD", clusters, ["--anchor", "B2=2600/35"])
    yield make_case("three clusters, anchors with SDs, fixed and not, the matrices", clusters,
                    ["--anchor", "A1=2400/20", "--anchor", "A3=2450.5/60", "--anchor",
                     "C2=1800", "--anchor", "C3=1900/25", "--los-matrix", "los.csv",
                     "--error-matrix", "errors.csv"])
    yield make_case("three clusters, anchors with SDs, errors from the average", clusters,
                    ["--anchor", "A1=2400/20", "--anchor", "B1=2200/80", "--errors-from",
                     "average", "--confidence", "90"])
    yield make_case("three clusters, anchors with SDs from a file", clusters,
                    ["--anchors", "anchors.csv", "--prior", "0.5"],
                    anchors_file={"C3": (2200, 15.5), "A2": 2350, "C1": (2100, 300)})
    # Anchors with an SD in the other forms: the logistic model, the scale, the classic prior.
    yield make_case("three clusters, logistic, anchors with SDs, fixed and not, the matrices",
                    clusters, ["--model", "logistic", "--anchor", "A1=2400/20", "--anchor",
                               "A3=2450.5/60", "--anchor", "C2=1800", "--anchor", "C3=1900/25",
                               "--errors-from", "average", "--los-matrix", "los.csv",
                               "--error-matrix", "errors.csv"])
    yield make_case("three clusters, scaled at equality, anchors with SDs", clusters,
                    ["--scale", "equality", "--anchor", "A1=2400/20", "--anchor", "A3=2450.5/60",
                     "--anchor", "B1=2200/80", "--error-matrix", "errors.csv"])
    yield make_case("three clusters, scaled at equality, one anchor with an SD", clusters,
                    ["--scale", "equality", "--anchor", "B2=2600/35"])
    yield make_case("three clusters, the classic prior, an anchor with an SD", clusters,
                    ["--prior-classic", "2", "--anchor", "B2=2600/35", "--anchor", "C1=2000/50",
                     "--errors-from", "average"])
    yield make_case("three clusters, anchors, A and D fixed, no prior", clusters,
                    ["--anchor", "C1=2000", "--white", "20", "--draw", "90", "--prior", "0"])
    yield make_case("three clusters, the classic prior, anchors", clusters,
                    ["--prior-classic", "2", "--anchor", "A1=2400", "--anchor", "C2=1800"])
    yield make_case("three clusters, logistic, two anchors in one", clusters,
                    ["--model", "logistic", "--anchor", "A1=2400", "--anchor", "A3=2450.5"])
    # Scaled ratings: each anchor keeps its rating; with two in a cluster their difference
    # in the model's units depends on the scale, which at equality depends on the fitted D.
    yield make_case("three clusters, scaled by 0.5, one anchor", clusters,
                    ["--scale", "0.5", "--anchor", "B2=2600"])
    yield make_case("three clusters, the slope at equality, two anchors in one", clusters,
                    ["--scale", "equality", "--anchor", "A1=2400", "--anchor", "A3=2450.5",
                     "--anchor", "C2=1800"])

    # Winner beat everyone it met and Loser lost every game: without the prior neither has a
    # finite rating (above and below); Beaten lost its one game to Winner only (undetermined).
    undefeated = pgn(games("Winner", "Mid1", 2, 0, 0) + games("Mid1", "Winner", 0, 0, 1) +
                     games("Winner", "Mid2", 1, 0, 0) + games("Mid1", "Mid2", 3, 2, 2) +
                     games("Mid2", "Mid1", 3, 1, 2) + games("Mid2", "Mid3", 2, 2, 1) +
                     games("Mid3", "Mid1", 2, 1, 2) + games("Mid3", "Loser", 2, 0, 0) +
                     games("Loser", "Mid2", 0, 0, 1) + games("Beaten", "Winner", 0, 0, 1))
    yield make_case("an undefeated program, no prior", undefeated, ["--prior", "0"])
    yield make_case("an undefeated program, no prior, anchored core", undefeated,
                    ["--prior", "0", "--anchor", "Mid2=2300"])
    yield make_case("an undefeated program, no prior, an anchor with an SD in the core",
                    undefeated, ["--prior", "0", "--anchor", "Mid2=2300/45"])
    yield make_case("an undefeated program, no prior, A and D fixed", undefeated,
                    ["--prior", "0", "--white", "35", "--draw", "120"])
    yield make_case("an undefeated program with the prior", undefeated, ["--prior", "2"])
    yield make_case("an undefeated program with the classic prior", undefeated,
                    ["--prior-classic", "2"])
    yield make_case("an undefeated program, logistic, no prior", undefeated,
                    ["--model", "logistic", "--prior", "0"])
    yield make_case("an undefeated program, logistic, the prior chosen", undefeated,
                    ["--model", "logistic"])
    yield make_case("an undefeated program, a small prior", undefeated, ["--prior", "0.25"])

    # Drawer drew every game it played.
    draws_only = pgn(games("Alpha", "Beta", 3, 2, 2) + games("Beta", "Alpha", 4, 1, 2) +
                     games("Drawer", "Alpha", 0, 3, 0) + games("Beta", "Drawer", 0, 2, 0))
    yield make_case("a program with only draws", draws_only, ["--white", "auto"])
    yield make_case("a program with only draws, no prior", draws_only, ["--prior", "0"])
    yield make_case("a program with only draws, A and D fixed", draws_only,
                    ["--white", "35", "--draw", "120", "--prior", "0"])

    # Unfinished games and self-games count nowhere.
    noise = pgn(games("Alpha", "Beta", 4, 3, 2) + games("Beta", "Alpha", 3, 3, 3) +
                [game("Alpha", "Beta", "*"), game("Alpha", "Alpha", "1-0"),
                 game("Idle", "Alpha", "*"), game("Beta", "Beta", "1/2-1/2")])
    yield make_case("unfinished games and self-games", noise, ["--prior", "1"])

    # A round robin large enough for a bootstrap's spread to be near the curvature's.
    rng = random.Random(5)
    strength = {"R%d" % k: rng.gauss(0, 120) for k in range(8)}
    parts = []
    for w in strength:
        for b in strength:
            if w != b:
                parts += [result_game(rng, w, b, strength[w] - strength[b], 40, 150)
                          for _ in range(12)]
    robin = pgn(parts)
    yield make_case("round robin, errors by simulation", robin,
                    ["--simulations", "400", "--seed", "7"], expect="simulation")
    yield make_case("round robin, logistic, errors by simulation", robin,
                    ["--model", "logistic", "--simulations", "400", "--seed", "7"],
                    expect="simulation")
    yield make_case("round robin, scaled, errors by simulation", robin,
                    ["--scale", "equality", "--simulations", "400", "--seed", "7",
                     "--error-matrix", "errors.csv"], expect="simulation")
    yield make_case("round robin anchored, by simulation, from the average, the matrices", robin,
                    ["--simulations", "400", "--seed", "7", "--anchor", "R3=2500",
                     "--errors-from", "average", "--los-matrix", "los.csv", "--error-matrix",
                     "errors.csv"], expect="simulation")

    # An anchor with an SD by simulation: each sample draws the prior's centre anew, so that
    # the anchor alone in its cluster's level has the SD's spread (which samples that kept the
    # centre would not give), against the model's own samples.
    yield make_case("round robin, an anchor with an SD, by simulation", robin,
                    ["--simulations", "400", "--seed", "5", "--anchor", "R2=2500/60"],
                    expect="samples")
    yield make_case("round robin, two anchors with SDs, by simulation, from the average", robin,
                    ["--simulations", "300", "--seed", "9", "--anchor", "R2=2500/60", "--anchor",
                     "R5=2400/30", "--errors-from", "average"], expect="simulation")

    # Without a prior, a core of one program: every game has an unbounded program, or a chain
    # (Top beat Middle in every game, Middle beat Bottom in every game), or beside a cluster
    # whose games are fitted; the core sits at the start rating or its anchor.
    swept = pgn(games("Sweeper", "Swept", 3, 0, 0) + games("Swept", "Sweeper", 0, 0, 3))
    yield make_case("every game with an unbounded program, no prior", swept, ["--prior", "0"])
    yield make_case("every game with an unbounded program, A and D given", swept,
                    ["--prior", "0", "--white", "30", "--draw", "100", "--start-elo", "1500"])
    yield make_case("every game with an unbounded program, the core anchored", swept,
                    ["--prior", "0", "--anchor", "Sweeper=2500"])
    chain = pgn(games("Top", "Middle", 20, 0, 0) + games("Middle", "Top", 0, 0, 20) +
                games("Middle", "Bottom", 20, 0, 0) + games("Bottom", "Middle", 0, 0, 20))
    yield make_case("a chain, no prior", chain, ["--prior", "0"])
    yield make_case("a chain, no prior, 80 %, A and D given", chain,
                    ["--prior", "0", "--confidence", "80", "--white", "20", "--draw", "90"])
    # A program that won all its games against one opponent of a fitted cluster, and a chain
    # whose top is bounded through a program in between (held at a rating, Top bounds Upper
    # between itself and the core).
    yield make_case("all wins against one opponent, no prior", drawn + pgn(
        games("Sweeper", "Alpha", 3, 0, 0) + games("Alpha", "Sweeper", 0, 0, 2)), ["--prior", "0"])
    yield make_case("all losses against two opponents, no prior, anchored", drawn + pgn(
        games("Gamma", "Loser", 2, 0, 0) + games("Loser", "Beta", 0, 0, 1)),
        ["--prior", "0", "--anchor", "Beta=2700"])
    long_chain = pgn(games("Top", "Upper", 6, 0, 0) + games("Upper", "Top", 0, 0, 5) +
                     games("Upper", "Alpha", 4, 0, 0) + games("Alpha", "Upper", 0, 0, 3))
    yield make_case("a longer chain above a fitted cluster, no prior", drawn + long_chain,
                    ["--prior", "0"])
    yield make_case("a chain, no prior, by simulation", chain,
                    ["--prior", "0", "--simulations", "20"], expect="simulation")
    yield make_case("a core of one beside a fitted cluster, no prior", drawn + swept,
                    ["--prior", "0"])

    # A match of 20 games, 11 wins, 8 draws and 1 loss for Strong: about four samples in ten
    # have Weak win no game, and then no maximum. Both sides' samples, each from its own
    # generator, stated alike: the share without a maximum, the errors from the others, the
    # LOS with each such sample counted for Strong.
    match = []
    for k, result in enumerate("W" * 11 + "D" * 8 + "L"):
        white, black = ("Strong", "Weak") if k % 2 == 0 else ("Weak", "Strong")
        score = {"W": 1, "D": 0, "L": -1}[result] * (1 if white == "Strong" else -1)
        match += games(white, black, int(score > 0), int(score == 0), int(score < 0))
    yield make_case("a small match, samples without a maximum", pgn(match),
                    ["--prior-classic", "2", "--simulations", "400", "--seed", "3"],
                    expect="samples")
    yield make_case("a small match by simulation, the prior chosen", pgn(match),
                    ["--simulations", "400", "--seed", "3"], expect="samples")


def result_game(rng, white, black, difference, advantage, draw_elo):
    """A game with a result drawn from the model's own probabilities."""
    p_white = 1.0 / (1.0 + 10.0 ** (-(difference + advantage - draw_elo) / 400.0))
    p_black = 1.0 / (1.0 + 10.0 ** (-(-difference - advantage - draw_elo) / 400.0))
    x = rng.random()
    result = "1-0" if x < p_white else ("0-1" if x < p_white + p_black else "1/2-1/2")
    return game(white, black, result)


# ---------------------------------------------------------------------------------------------
# Random databases

NAME_PARTS = ["Arrow", "Birch", "Comet", "Delta", "Ember", "Fjord", "Gale", "Heron", "Iris",
              "Jade", "Kite", "Lumen", "Moss", "Nova", "Onyx", "Pike", "Quill", "Rune"]


def random_database(rng):
    """(description, game file bytes, whether any game was drawn)."""
    shape = rng.choice(["round robin", "random pairs", "sparse", "colours one way", "clusters"])
    n = rng.randint(2, 14 if shape == "round robin" else 40)
    names = ["%s %d.%d" % (rng.choice(NAME_PARTS), k, rng.randint(0, 9)) for k in range(n)]
    rng.shuffle(names)
    spread = rng.choice([60, 150, 300])
    strength = {name: rng.gauss(0, spread) for name in names}
    advantage = rng.uniform(0, 70)
    draw_elo = rng.choice([0, 60, 120, 200])
    pairs = []
    if shape == "round robin":
        rounds = rng.choice([1, 2])
        pairs = [(w, b) for _ in range(rounds) for w in names for b in names if w != b]
    elif shape == "random pairs":
        for _ in range(rng.randint(n, 8 * n)):
            pairs.append(tuple(rng.sample(names, 2)))
    elif shape == "sparse":
        # A tree of few games, a handful besides: without the prior most programs are
        # unbounded.
        for k in range(1, n):
            other = names[rng.randrange(k)]
            for _ in range(rng.randint(1, 3)):
                pairs.append((names[k], other) if rng.random() < 0.5 else (other, names[k]))
        for _ in range(rng.randint(0, n // 3)):
            pairs.append(tuple(rng.sample(names, 2)))
    elif shape == "colours one way":
        for _ in range(rng.randint(2 * n, 8 * n)):
            a, b = sorted(rng.sample(range(n), 2))
            pairs.append((names[a], names[b]) if rng.random() < 0.9 else (names[b], names[a]))
    else:
        count = rng.randint(2, max(2, min(4, n // 2)))
        # Two programs make one group of both, not two of one each.
        groups = [g for g in (names[k::count] for k in range(count)) if len(g) >= 2] or [names]
        for _ in range(rng.randint(3 * n, 8 * n)):
            group = rng.choice(groups)
            pairs.append(tuple(rng.sample(group, 2)))
    parts = []
    for w, b in pairs:
        parts.append(result_game(rng, w, b, strength[w] - strength[b], advantage, draw_elo))
        if rng.random() < 0.02:
            parts.append(game(w, b, "*"))
        if rng.random() < 0.01:
            parts.append(game(w, w, "1-0"))
    data = pgn(parts)
    drawn = b'"1/2-1/2"' in data
    description = "%d programs, %s, %d games, A %.0f, D %d" % (n, shape, len(pairs), advantage,
                                                                draw_elo)
    return description, data, drawn


def random_cases(count, seed):
    rng = random.Random(seed)
    for number in range(count):
        description, data, drawn = random_database(rng)
        label = "random database %d of seed %d (%s)" % (number, seed, description)
        start = [] if rng.random() < 0.7 else ["--start-elo", rng.choice(["1500", "2850"])]
        trigger = rng.choice([["--prior", "2"], ["--white", "auto"], ["--draw", "auto"],
                              ["--confidence", "95"], ["--white", "auto", "--draw", "auto"]])
        yield make_case(label + ", defaults", data, trigger + start)
        yield make_case(label + ", the classic prior", data,
                        ["--prior-classic", rng.choice(["2", "0.5", "0"])] + start)
        yield make_case(label + ", no prior", data, ["--prior", "0"] + start)
        yield make_case(label + ", logistic", data,
                        ["--model", "logistic", "--prior", rng.choice(["auto", "2", "0"])] +
                        start)
        yield make_case(label + ", A and D fixed", data, ["--white", "35", "--draw", "120"] +
                        rng.choice([[], ["--prior", "0"], ["--prior-classic", "2"]]) +
                        rng.choice([[], ["--model", "logistic"]]))
        if not drawn:
            yield make_case(label + ", D fixed at 0, no prior", data,
                            ["--white", "auto", "--draw", "0", "--prior", "0"])
        # Anchors: one or two programs of the fitted part of the first clusters.
        prior = rng.choice(["2", "0"])
        try:
            plain = lm.fit(data, prior=float(prior), white=35, draw=120)
        except (lm.Degenerate, lm.Refused):
            continue
        finite = [i for i in plain.games.programs if plain.rating[i] is not None]
        chosen = rng.sample(finite, min(len(finite), rng.choice([1, 2])))
        options = [rng.choice(["--prior", "--prior-classic"]), prior]
        # Some anchors with an SD, and the errors from the average with the matrices, from a
        # generator of their own that leaves the databases as they were.
        deviations = random.Random("%d %d" % (seed, number))
        for i in chosen:
            options += ["--anchor", "%s=%s%s" % (plain.names[i].decode("latin-1"),
                                                 rng.choice(["2500", "1876.25", "3000"]),
                                                 deviations.choice(["", "", "/25", "/150.5"]))]
        if rng.random() < 0.3:
            options += ["--confidence", rng.choice(["68", "90", "99.5"])]
        options += rng.choice([[], [], ["--model", "logistic"], ["--scale", "0.75"],
                               ["--scale", "equality"], ["--draw-rate", "30"]])
        if deviations.random() < 0.5:
            options += ["--errors-from", "average", "--error-matrix", "errors.csv",
                        "--los-matrix", "los.csv"]
        case = make_case(label + ", anchors", data, options)
        if any(isinstance(v, tuple) for v in case.settings["anchors"].values()):
            # Where the fixed anchors leave a flat direction (A hidden in the ratings), the
            # priors make it a valley that the model's minimiser creeps along for minutes:
            # those anchors stay fixed.
            s = case.settings
            try:
                lm.fit(data, start_elo=s["start_elo"], prior=s["prior"], white=s["white"],
                       draw=s["draw"], confidence=s["confidence"],
                       anchors={n: v[0] if isinstance(v, tuple) else v
                                for n, v in s["anchors"].items()})
            except lm.Degenerate:
                options = [o.split("/")[0] if o.count("=") and "/" in o.rpartition("=")[2]
                           else o for o in options]
                case = make_case(label + ", anchors", data, options)
            except lm.Refused:
                pass
        yield case


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--by-hand", action="store_true",
                        help="check the model alone against numbers derived by hand")
    parser.add_argument("--program", help="the built varnok program")
    parser.add_argument("--random", type=int, default=0, metavar="N",
                        help="also compare N random databases")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-hand-made", action="store_true",
                        help="leave out the hand-made databases")
    parser.add_argument("--keep", metavar="DIR",
                        help="leave the game file (and anchors) of the last case run in DIR")
    args = parser.parse_args()
    if args.by_hand:
        return run_by_hand()
    if not args.program:
        parser.error("give --by-hand or --program PATH")
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        parser.error("no program at %s" % program)

    def cases():
        if not args.no_hand_made:
            yield from hand_made_cases()
        yield from random_cases(args.random, args.seed)

    compared = 0
    skipped = {}
    unbounded = 0
    for case in cases():
        try:
            problem, found = check_case(program, case, args.keep)
        except lm.Degenerate as why:
            if case.label.startswith("random"):
                skipped[str(why)] = skipped.get(str(why), 0) + 1
                continue
            problem, found = ("the model finds no comparable maximum: %s (a fault of the test)"
                              % why, 0)
        if problem is not None:
            print("DIFFERENCE in %s" % case.label)
            print("  varnok --min-games 0 --json out.json %s games.pgn" % " ".join(
                "'%s'" % o if " " in o else o for o in case.options))
            print("\n".join("  " + line for line in problem.splitlines()))
            if args.keep:
                print("the game file is kept in %s" % args.keep)
            return 1
        compared += 1
        unbounded += found
    print("%d runs (%d unbounded programs among them): the program's likelihood fit agrees "
          "with the model" % (compared, unbounded) +
          ("; left out: %s" % ", ".join("%s (%d)" % item for item in sorted(skipped.items()))
           if skipped else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
