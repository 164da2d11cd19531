#!/usr/bin/env python3
"""The held-out prediction bench (bench/predict.py) against figures worked out by hand: its
outcome probabilities of both model forms, its scores (log-loss, calibration error), its
baselines, how it reads an export, its two fold rules on a file with unfinished games,
self-games and tags in comments, and a whole run of the built program on a small file whose
held-out log-loss follows from the model by hand.

    check_predict.py --program VARNOK

Plain Python 3 (the bench needs no package).
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "bench"))

import predict  # noqa: E402

RK, LG = predict.RAO_KUPPER, predict.LOGISTIC
W, D, L = predict.WHITE_WON, predict.DRAWN, predict.BLACK_WON
# 10^(ELO3/400) = 3: f(ELO3) = 3/4, f(-ELO3) = 1/4, f(-2 ELO3) = 1/10.
ELO3 = 400.0 * math.log10(3.0)


def close(a, b, tolerance=1e-12):
    return a == b or abs(a - b) <= tolerance


def same_triple(got, want, tolerance=1e-12):
    return all(close(g, w, tolerance) for g, w in zip(got, want))


# ---------------------------------------------------------------------------------------------
# Outcome probabilities

# (form, Δ, D, (P(W), P(D), P(L))), by hand:
#  Rao-Kupper: P(W) = f(Δ - D), P(L) = f(-Δ - D); with D = ELO3, Δ = 0 gives f(-ELO3) = 1/4 on
#  each side; Δ = ELO3 gives f(0) = 1/2 and f(-2 ELO3) = 1/10.
#  Logistic: ρ = ELO3 (10^(ρ/400) = 3) gives the Rao-Kupper 1/2, 1/10, so E = 1/2 + 0.4/2 = 0.7
#  = f(Δ) at Δ = 400 log10(7/3); ρ = 2 ELO3 gives f(ELO3) = 3/4 and f(-3 ELO3) = 1/28, draws
#  3/14, E = 3/4 + 3/28 = 6/7 = f(400 log10 6). At D = 0 both forms are f(Δ), f(-Δ).
PROBABILITIES = [
    (RK, 0.0, ELO3, (0.25, 0.5, 0.25)),
    (RK, ELO3, ELO3, (0.5, 0.4, 0.1)),
    (RK, -ELO3, ELO3, (0.1, 0.4, 0.5)),
    (RK, ELO3, 0.0, (0.75, 0.0, 0.25)),
    (LG, 0.0, ELO3, (0.25, 0.5, 0.25)),
    (LG, 400.0 * math.log10(7.0 / 3.0), ELO3, (0.5, 0.4, 0.1)),
    (LG, -400.0 * math.log10(7.0 / 3.0), ELO3, (0.1, 0.4, 0.5)),
    (LG, 400.0 * math.log10(6.0), ELO3, (0.75, 3.0 / 14.0, 1.0 / 28.0)),
    (LG, ELO3, 0.0, (0.75, 0.0, 0.25)),
    (RK, math.inf, ELO3, (1.0, 0.0, 0.0)),
    (RK, -math.inf, ELO3, (0.0, 0.0, 1.0)),
    (LG, math.inf, ELO3, (1.0, 0.0, 0.0)),
    (LG, -math.inf, ELO3, (0.0, 0.0, 1.0)),
]


def check_probabilities(failures):
    for form, delta, draw, want in PROBABILITIES:
        got = predict.FORMS[form](delta, draw)
        if not same_triple(got, want):
            failures.append("%s at Δ %r, D %r: %r, by hand %r" % (form, delta, draw, got, want))
    # The defining properties over a grid, out to gaps where one outcome is all but certain:
    # the three add up to 1; Rao-Kupper's draws equal 1 - P(W) - P(L); the logistic form's
    # expected score is f(Δ) and odds(W) odds(L) = 10^(-2D/400) (its two defining equations).
    for delta in (-3000.0, -800.0, -150.0, -7.5, 0.0, 0.25, 60.0, 400.0, 1200.0, 3000.0):
        for draw in (0.0, 1.0, 90.0, 300.0, 700.0):
            for form in (RK, LG):
                pw, pd, pl = predict.FORMS[form](delta, draw)
                where = "%s at Δ %r, D %r" % (form, delta, draw)
                if not (0.0 <= min(pw, pd, pl) and close(pw + pd + pl, 1.0)):
                    failures.append("%s: %r, %r, %r are no probabilities" % (where, pw, pd, pl))
                if form == RK and abs(delta) < 1000 and draw > 0:
                    direct = 1.0 - predict.elo_expected(delta - draw) - \
                        predict.elo_expected(-delta - draw)
                    if not close(pd, direct, 1e-12):
                        failures.append("%s: draws %r, 1 - P(W) - P(L) %r" % (where, pd, direct))
                if form == LG:
                    e = predict.elo_expected(delta)
                    if not close(pw + 0.5 * pd, e, 1e-12):
                        failures.append("%s: expected score %r, f(Δ) %r" % (where, pw + pd / 2, e))
                    if abs(delta) <= 400 and draw > 0:
                        odds = pw / (1.0 - pw) * pl / (1.0 - pl)
                        if not close(odds, 10.0 ** (-2.0 * draw / 400.0), 1e-12 * odds):
                            failures.append("%s: odds(W) odds(L) %r" % (where, odds))


# ---------------------------------------------------------------------------------------------
# Scores, fits and baselines


def check_scores(failures):
    # Ten bins by the predicted expected score. Bin [0, 0.1): 0.05 against 0 scored, 0.05;
    # bin [0.1, 0.2) (0.1 is in it): predicted 0.4/3, scored 0.5/3, 1/30 over 3 games; bin
    # [0.9, 1] (1.0 is in it): 0.975 against 1, 0.025 over 2 games. (0.05 + 0.1 + 0.05) / 6.
    cases = [([0.05, 0.15, 0.15, 0.95, 0.1, 1.0], [0, 0.5, 0, 1, 0, 1], 0.2 / 6),
             ([0.5, 0.5, 0.5, 0.5], [1, 1, 0, 0.5], 0.125),
             ([0.3, 0.7], [0.3, 0.7], 0.0)]
    for expected, scored, want in cases:
        got = predict.calibration_error(expected, scored)
        if not close(got, want, 1e-15):
            failures.append("calibration of %r, %r: %r, by hand %r" % (expected, scored, got, want))
    # Log-loss: -ln of the outcome's probability, infinite (and counted) at probability 0.
    score = predict.Score()
    for prob, result in [((0.5, 0.4, 0.1), D), ((0.5, 0.4, 0.1), L), ((0.5, 0.4, 0.1), W),
                         ((1.0, 0.0, 0.0), W)]:
        score.add(prob, result)
    want = (math.log(2.5) + math.log(10.0) + math.log(2.0) + 0.0) / 4
    if not close(score.log_loss(), want) or score.zero:
        failures.append("log-loss %r (%d at 0), by hand %r" % (score.log_loss(), score.zero, want))
    score.add((1.0, 0.0, 0.0), L)
    if score.log_loss() != math.inf or score.zero != 1:
        failures.append("a lost certainty: log-loss %r, %d at 0" % (score.log_loss(), score.zero))


def check_fits(failures):
    fit = predict.Fit({b"X": 2000.0 + ELO3, b"Y": 2000.0, b"U": math.inf, b"V": math.inf,
                       b"B": -math.inf}, 0.0, ELO3, 2000.0, RK)
    lifted = predict.Fit({b"X": 1500.0}, ELO3, ELO3, 1500.0, RK)
    cases = [  # (fit, White, Black, probabilities by hand)
        (fit, b"X", b"Y", (0.5, 0.4, 0.1)),
        (fit, b"Y", b"X", (0.1, 0.4, 0.5)),
        (fit, b"X", b"Z", (0.5, 0.4, 0.1)),        # Z: no rating, at the start rating
        (fit, b"Z", b"Q", (0.25, 0.5, 0.25)),
        (fit, b"U", b"X", (1.0, 0.0, 0.0)),        # above
        (fit, b"B", b"Z", (0.0, 0.0, 1.0)),        # below
        (fit, b"U", b"V", (0.25, 0.5, 0.25)),      # above against above: as equals
        (lifted, b"X", b"Z", (0.5, 0.4, 0.1)),     # A = ELO3, both at 1500
        (predict.Fit({}, 0.0, ELO3, 2000.0, LG), b"Z", b"Q", (0.25, 0.5, 0.25)),
    ]
    for fit_, white, black, want in cases:
        got = fit_.predict(white, black)
        if not same_triple(got, want):
            failures.append("%s against %s: %r, by hand %r" % (white, black, got, want))

    # Training games: 6 won by White, 3 drawn, 1 won by Black: White scores 3/4 (A0 = ELO3),
    # draws 0.3.
    train = [(b"X", b"Y", W, 0)] * 6 + [(b"X", b"Y", D, 0)] * 3 + [(b"Y", b"X", L, 0)]
    if predict.Equal(train).predict(b"A", b"B") != (0.6, 0.3, 0.1):
        failures.append("every program equal: %r" % (predict.Equal(train).predict(b"A", b"B"),))
    listed = {b"X": 2000.0 + ELO3, b"Y": 2000.0, b"S": 2000.0 + 400.0 * math.log10(99.0)}
    plain = predict.ListRatings(train, listed, 2000.0, False)
    white = predict.ListRatings(train, listed, 2000.0, True)
    cases = [  # E = 3/4: draws min(0.3, 0.5), 0.6 and 0.1 for the wins; E = 0.99: draws
        # min(0.3, 0.02), Black's 0 raised to 0.01, all three over 1.01; E = 1/2 with A0.
        (plain, b"X", b"Y", (0.6, 0.3, 0.1)),
        (plain, b"Y", b"Z", (0.35, 0.3, 0.35)),
        (plain, b"S", b"Y", (0.98 / 1.01, 0.02 / 1.01, 0.01 / 1.01)),
        (white, b"Y", b"Z", (0.6, 0.3, 0.1)),
        (white, b"Y", b"X", (0.35, 0.3, 0.35)),
    ]
    for predictor, white_, black, want in cases:
        got = predictor.predict(white_, black)
        if not same_triple(got, want, 1e-12):
            failures.append("rating list, %s against %s: %r, by hand %r"
                            % (white_, black, got, want))


def check_export(failures):
    """The programs of an export matched to the file written by their numbers, checked by
    name and games; an unbounded program at ±inf."""
    names = [b"Alpha", b"Beta", b"\xff\xfe"]
    games_of = {b"Alpha": 2, b"Beta": 3, b"\xff\xfe": 1}

    def export(programs):
        return {"start_elo": 2000, "model": {"white_advantage": 30.0, "draw_elo": 200.0},
                "programs": [{"index": i, "name": n, "games": g, "elo": e,
                              "ml": {"elo": m, "bound": b}}
                             for i, n, g, e, m, b in programs]}

    good = export([(2, "Beta", 3, 1990.0, 1980.0, "finite"),
                   (1, "Alpha", 2, 2010.0, None, "above"),
                   (3, "\ufffd\ufffd", 1, 2000.0, None, "undetermined")])
    model, listed, fitted, start = predict.read_export(good, names, games_of)
    if (listed, fitted, start) != ({b"Alpha": 2010.0, b"Beta": 1990.0, b"\xff\xfe": 2000.0},
                                   {b"Alpha": math.inf, b"Beta": 1980.0, b"\xff\xfe": None},
                                   2000):
        failures.append("export read as %r, %r, %r" % (listed, fitted, start))
    fit = predict.model_fit(model, fitted, start, RK)
    if (fit.white, fit.draw, fit.rating(b"\xff\xfe")) != (30.0, 200.0, 2000):
        failures.append("fit from the export: %r, %r, %r" % (fit.white, fit.draw,
                                                            fit.rating(b"\xff\xfe")))
    refused = [
        ("two names swapped", export([(1, "Beta", 3, 0, 0, "finite"),
                                      (2, "Alpha", 2, 0, 0, "finite"),
                                      (3, "?", 1, 0, 0, "finite")]), RK),
        ("a program missing", export([(1, "Alpha", 2, 0, 0, "finite"),
                                      (2, "Beta", 3, 0, 0, "finite")]), RK),
        ("other games", export([(1, "Alpha", 2, 0, 0, "finite"),
                                (2, "Beta", 4, 0, 0, "finite"),
                                (3, "?", 1, 0, 0, "finite")]), RK),
    ]
    for what, bad, form in refused:
        try:
            predict.read_export(bad, names, games_of)
            failures.append("an export with %s was taken" % what)
        except predict.RunFailed:
            pass
    for what, model_ in [("the other form", {"white_advantage": 0.0, "draw_elo": 1.0,
                                              "model": LG}),
                         ("no D", {"white_advantage": 0.0, "draw_elo": None}),
                         ("scaled ratings", {"white_advantage": 0.0, "draw_elo": 1.0,
                                             "scale": 0.5})]:
        try:
            predict.model_fit(model_, {}, 2000.0, RK)
            failures.append("a model object with %s was taken" % what)
        except predict.RunFailed:
            pass


# ---------------------------------------------------------------------------------------------
# The fold rules


def tags(white, black, result, movetext=None):
    return '[White "%s"]\n[Black "%s"]\n[Result "%s"]\n\n%s\n\n' % (
        white, black, result, result if movetext is None else movetext)


# Counted: a finished game between two different programs. Not counted: a result before both
# players were named (FIRST), "*", an odd result, a self-game, tags inside a comment.
FIRST = '[Result "1-0"]\n\n1-0\n\n'
JUNK = (tags("X", "Y", "*") + tags("X", "X", "1-0") + tags("Y", "X", "1/2") +
        '{ [White "Y"] [Black "X"] [Result "0-1"] }\n\n' + tags("Z", "Q", "*"))
FOLD_FILE = (FIRST + JUNK + tags("A", "B", "1-0") + tags("B", "A", "1-0") + tags("A", "A", "0-1") +
             tags("C", "A", "1/2-1/2") + tags("C", "B", "*") + tags("B", "C", "0-1") +
             "{ 1-0 [Result \"1-0\"] }\n" + tags("A", "C", "1/2-1/2") + tags("C", "A", "0-1"))
FOLD_GAMES = [(b"A", b"B", W), (b"B", b"A", W), (b"C", b"A", D), (b"B", b"C", L),
              (b"A", b"C", D), (b"C", b"A", L)]
# Sections: the file cut at a tag line after a blank line. Section 2 is a stub run together
# with the next game, its movetext "?": left out. Section 1 has no result but takes a number.
SECTION_FILE = (tags("A", "B", "1-0") + tags("A", "B", "*") +
                '[White "?"]\n[Black "?"]\n[Result "?"]\n' + tags("B", "A", "1/2-1/2", "?") +
                tags("B", "A", "0-1") + tags("A", "A", "1-0") + tags("A", "B", "0-1"))


def check_folds(failures, work):
    path = os.path.join(work, "folds.pgn")
    cases = [  # (file, rule, folds, counted games with their folds)
        (FOLD_FILE, "games", 5, [g + (k % 5,) for k, g in enumerate(FOLD_GAMES)]),
        (FOLD_FILE, "games", 3, [g + (k % 3,) for k, g in enumerate(FOLD_GAMES)]),
        (FOLD_FILE.replace("\n", "\r\n"), "games", 5,
         [g + (k % 5,) for k, g in enumerate(FOLD_GAMES)]),
        # The byte after a value's closing quote is passed over, a "{" too: no comment.
        ('[White "A"{]\n[Black "B"]\n[Result "1-0"]\n\n1-0\n', "games", 5,
         [(b"A", b"B", W, 0)]),
        # A zero byte ends a name.
        ('[White "A\0 2"]\n[Black "B"]\n[Result "0-1"]\n\n0-1\n', "games", 5,
         [(b"A", b"B", L, 0)]),
        (SECTION_FILE, "games", 5, [(b"A", b"B", W, 0), (b"B", b"A", D, 1), (b"B", b"A", L, 2),
                                    (b"A", b"B", L, 3)]),
        (SECTION_FILE, "sections", 5, [(b"A", b"B", W, 0), (b"B", b"A", L, 3),
                                       (b"A", b"B", L, 0)]),
    ]
    for text, rule, folds, want in cases:
        with open(path, "wb") as handle:
            handle.write(text.encode())
        got = predict.counted_games([path], rule, folds)
        if got != want:
            failures.append("%s rule, %d folds: %r, by hand %r" % (rule, folds, got, want))
    # Two files read as one: the count of games runs on.
    with open(path, "wb") as handle:
        handle.write(tags("A", "B", "1-0").encode())
    got = predict.counted_games([path, path, path], "games", 2)
    if [g[3] for g in got] != [0, 1, 0]:
        failures.append("three files as one: folds %r" % ([g[3] for g in got],))


# ---------------------------------------------------------------------------------------------
# A whole run on a file whose held-out log-loss is known by hand

# Two programs X and Y. Fold f (game k is in fold k mod 5) holds SET_A for f < 4 and SET_B
# for f = 4. Each set is its own mirror under swapping X and Y and under swapping colours
# with the results, so every training set is too: its maximum has the two ratings equal and
# A = 0, every held-out game has P(W) = P(L) = (1 - q)/2 and P(draw) = q, where q is the draw
# rate the fit puts between equals, the one that maximises n_d ln q + n_dec ln((1 - q)/2):
# q = n_d / n, counting the draws the prior adds. Folds 0-3 held out: 12 decisive games and
# 12 draws are fitted; fold 4 held out: 16 and 8.
SET_A = [("X", "Y", "1-0"), ("Y", "X", "1-0"), ("X", "Y", "0-1"), ("Y", "X", "0-1"),
         ("X", "Y", "1/2-1/2"), ("Y", "X", "1/2-1/2")]
SET_B = [("X", "Y", "1/2-1/2"), ("Y", "X", "1/2-1/2")] * 3


def symmetric_file(junk):
    text = FIRST if junk else ""
    for k in range(30):
        game = (SET_A if k % 5 < 4 else SET_B)[k // 5]
        text += tags(*game) + (junk if junk and k % 7 == 3 else "")
    return text


def held_out_loss(extra_draws, extra_decisive=0):
    """The mean held-out log-loss when the fit adds extra_draws virtual draws (and
    extra_decisive decisive games) to the real ones: held out folds 0-3, 4 decisive games at
    (1 - q)/2 and 2 draws at q; held out fold 4, 6 draws at q."""
    def q(draws, decisive):
        return (draws + extra_draws) / (draws + decisive + extra_draws + extra_decisive)
    q1, q2 = q(12, 12), q(8, 16)
    return (4 * (4 * math.log(2 / (1 - q1)) + 2 * math.log(1 / q1)) +
            6 * math.log(1 / q2)) / 30


def check_run(failures, program, work):
    rows, skipped = predict.offered_rows(program, predict.ROWS, work)
    offered = {row.key for row, _ in rows}
    # By hand: no prior and every baseline (the training shares are the fit's q, both ratings
    # of the list 2000, White's score 1/2): q = 12/24 and 8/24. The classic prior P adds P
    # virtual draws to each of the two ordered pairs: 2P. The prior counted relative to a draw
    # between equals adds nothing at equal ratings. The logistic form's one virtual win and one
    # virtual loss between equals add two decisive games.
    want = {"rk-0": held_out_loss(0), "equal": held_out_loss(0), "list": held_out_loss(0),
            "list-white": held_out_loss(0)}
    for prior in ("0.5", "1", "2", "4"):
        want["rk-classic-" + prior] = held_out_loss(2 * float(prior))
    for key in offered:
        if key.startswith("rk-") and not key.startswith("rk-classic"):
            want[key] = held_out_loss(0)
        elif key.startswith("logistic-"):
            want[key] = held_out_loss(0, 2)
    for key in want:
        if key.startswith("rk-") and key not in offered:
            failures.append("the program does not offer %s: %r" % (key, skipped))
    path = os.path.join(work, "symmetric.pgn")
    baselines = [key for key, _ in predict.BASELINES]
    for junk in ("", JUNK):
        with open(path, "w") as handle:
            handle.write(symmetric_file(junk))
        try:
            found = predict.score_file(program, [path], rows, baselines, "games", 5, work)
        except predict.RunFailed as failure:
            failures.append("the symmetric file%s: %s" % (" with uncounted games" if junk
                                                          else "", failure))
            continue
        for key, loss in want.items():
            if key not in found.scores:
                if key in offered or key in baselines:
                    failures.append("%s not scored: %s" % (key, found.failed.get(key)))
                continue
            score = found.scores[key]
            if not close(score.log_loss(), loss, 2e-6) or score.zero or \
                    not close(score.calibration(), 0.0, 1e-6):
                failures.append("%s%s: log-loss %r, by hand %r; calibration %r"
                                % (key, " with uncounted games" if junk else "",
                                   score.log_loss(), loss, score.calibration()))
    # The command as a user runs it, the program named relative to where it is run: the table
    # shows the same figures.
    run = subprocess.run([sys.executable, "-B", os.path.join(SOURCE, "bench", "predict.py"),
                          "--program", os.path.join(".", os.path.basename(program)),
                          "--rows", "rk-classic-1,equal", "--quiet", path],
                         cwd=os.path.dirname(program), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    lines = [line for line in run.stdout.splitlines() if line.startswith("| ")]
    expected = {"Rao-Kupper, classic prior 1": held_out_loss(2), "every program equal":
                held_out_loss(0)}
    for name, loss in expected.items():
        line = next((x for x in lines if x.startswith("| %s |" % name)), None)
        if run.returncode != 0 or line is None or \
                line.split("|")[3].strip() != "%.4f" % loss:
            failures.append("bench/predict.py shows %r for %s (status %d, %s), by hand %.4f"
                            % (line, name, run.returncode, run.stderr.strip(), loss))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    failures = []
    check_probabilities(failures)
    check_scores(failures)
    check_fits(failures)
    check_export(failures)
    with tempfile.TemporaryDirectory(prefix="varnok-check-predict-") as work:
        check_folds(failures, work)
        check_run(failures, os.path.abspath(args.program), work)
    for failure in failures[:20]:
        print("FAILED:", failure)
    if failures:
        return 1
    print("the held-out prediction bench agrees with every figure worked out by hand")
    return 0


if __name__ == "__main__":
    sys.exit(main())
