#!/usr/bin/env python3
"""How well the likelihood model predicts games it was not fitted to.

    python3 bench/predict.py                      # every row, every built-in game file
    python3 bench/predict.py tcec --rows 'rk-classic-*,equal,list'
    python3 bench/predict.py --fold-rule sections tcec
    python3 bench/predict.py my.pgn a.pgn+b.pgn   # a file, and two files read as one
    python3 bench/predict.py --list               # the rows and the built-in files

For each game file: the games split into five folds; for each fold the other four written as
a game file (tags White, Black and Result only), the built program run on it once per row of
options (`--json`), and every game of the fold predicted from the ratings, A and D of that run.
It prints a Markdown table per file. Plain Python 3, no package needed.

The games. A game counts when its Result tag is 1-0, 0-1 or 1/2-1/2 and the last White and
Black tags before it name two different programs (the program's own reading rule: tags are
read literally, brace comments skipped). Fold rule `games` (the default): the k-th counted game
of the file (k = 0, 1, ..., in file order; several files read as one in the order given) is in
fold k mod 5. Fold rule `sections`: the file is cut into game sections (a section starts at a
tag line that follows a blank line after movetext, a section counting whether or not it has a
result); section k is in fold k mod 5, its counted games with it; a section whose movetext ends
in "?" is left out altogether. The second is the rule of the first measurement of the TCEC
archive (it leaves out four games of a stub run together with the next game).

The prediction. Δ = r_w - r_b + A for White w and Black b, f(x) = 1 / (1 + 10^(-x/400)), D the
draw parameter, with the ratings, A and D read from the JSON export:
  Rao-Kupper:  P(White wins) = f(Δ - D), P(Black wins) = f(-Δ - D), P(draw) the rest.
  logistic:    the same with ρ for Δ, where ρ is the number with f(ρ - D) - f(-ρ - D) = 2E - 1,
               E = f(Δ): White's expected score is exactly E.
A program without a rating from the four folds (it played no game there) is at the start
rating, its cluster's average; a game between two clusters of the four folds is predicted from
the two ratings as fitted (each cluster averages the start rating). A program whose rating is
unbounded (above or below: a prior of 0 only) wins or loses with probability 1 (two unbounded
the same way are predicted as equals); one whose rating is undetermined is at the start rating.

The scores, over every game of every fold:
  log-loss: the mean of -ln P(the game's outcome), in nats a game (infinite when some game had
            probability 0; the table counts those games);
  calibration error: the games put into ten bins of equal width by White's predicted expected
            score P(White wins) + P(draw)/2 ([0, 0.1), [0.1, 0.2), ..., [0.9, 1]); in each bin the
            difference between the mean predicted and the mean scored expected score; the
            mean of its absolute value over the bins, each bin weighted by its games.

The baselines (no model options; from the same runs):
  every program equal: P(White wins), P(draw), P(Black wins) the shares of the four folds.
  rating list: the ratings of the rating list (rating.dat; the JSON's `elo`), the expected
            score E = f(r_w - r_b) (+ A0 in the second: the Elo of White's score in the four
            folds, 400 log10(s / (1 - s))), the draw rate d of the four folds held constant:
            P(draw) = min(d, 2 min(E, 1 - E)), P(White wins) = E - P(draw)/2, the rest Black's;
            each of the three then raised to at least 0.01 and the three divided by their sum.

Rows name their options for a program that has `--prior-classic` (the prior of earlier
versions); for a program without it (where `--prior P` is that prior) a row gives its
equivalent options, or none, and is then "not offered". A row whose options the program
refuses (status 2 on a small probe file) is reported as refused and skipped.
"""

import argparse
import fnmatch
import gzip
import json
import lzma
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
LN10_400 = math.log(10.0) / 400.0   # Elo points to natural units

RAO_KUPPER, LOGISTIC = "rao-kupper", "logistic"
WHITE_WON, DRAWN, BLACK_WON = 2, 1, 0
RESULTS = {b"1-0": WHITE_WON, b"1/2-1/2": DRAWN, b"0-1": BLACK_WON}


# ---------------------------------------------------------------------------------------------
# Reading games


def read_bytes(path):
    """The bytes of a game file; .xz and .gz files are unpacked."""
    opener = lzma.open if path.endswith(".xz") else gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as handle:
        return handle.read()


def read_games(data):
    """The finished games of a PGN text between the tags that name their programs, in file
    order: (white, black, result) with names as bytes, self-games included.

    The program's reading rule: "\\r\\n" read as "\\n"; "{" starts a comment and "}" ends it; a
    "[" outside a comment starts a tag whose name runs to the next quote and whose value to the
    quote after that, a zero byte cutting either short; a Result 1-0, 0-1 or 1/2-1/2 is a
    finished game between the last White and the last Black before it, once both were seen."""
    data = data.replace(b"\r\n", b"\n")
    games = []
    white = black = None
    pos, size = 0, len(data)
    brace = -1                            # the next "{" at or after pos (size: none)
    while pos < size:
        bracket = data.find(b"[", pos)
        if bracket < 0:
            break
        if brace < pos:
            brace = data.find(b"{", pos)
            brace = size if brace < 0 else brace
        if brace < bracket:
            close = data.find(b"}", brace + 1)
            if close < 0:
                break
            pos = close + 1
            continue
        end = data.find(b'"', bracket + 1)
        end = size if end < 0 else end
        name = data[bracket + 1:end].split(b"\0", 1)[0]
        pos = min(end + 1, size)
        end = data.find(b'"', pos)
        end = size if end < 0 else end
        value = data[pos:end].split(b"\0", 1)[0]
        pos = min(end + 2, size)          # the closing quote and the byte after it
        if name == b"White ":
            white = value
        elif name == b"Black ":
            black = value
        elif name == b"Result ":
            result = RESULTS.get(value)
            if result is not None and white is not None and black is not None:
                games.append((white, black, result))
    return games


SECTION_BREAK = re.compile(rb"\n\s*\n(?=\[)")


def read_sections(data):
    """The file cut into game sections: a list, one entry a section, of its finished games
    (read_games on the section alone); None for a section whose movetext ends in "?"."""
    sections = []
    for section in SECTION_BREAK.split(data.replace(b"\r\n", b"\n")):
        movetext = [line for line in section.split(b"\n")
                    if line.strip() and not line.lstrip().startswith(b"[")]
        if movetext and movetext[-1].strip().endswith(b"?"):
            sections.append(None)
        else:
            sections.append(read_games(section))
    return sections


def counted_games(paths, rule="games", folds=5):
    """The counted games of the files read as one, each with its fold: a list of
    (white, black, result, fold)."""
    out = []
    if rule == "games":
        for path in paths:
            out += [g for g in read_games(read_bytes(path)) if g[0] != g[1]]
        return [g + (k % folds,) for k, g in enumerate(out)]
    if rule != "sections":
        raise ValueError("unknown fold rule " + rule)
    k = 0
    for path in paths:
        for section in read_sections(read_bytes(path)):
            for game in section or []:
                if game[0] != game[1]:
                    out.append(game + (k % folds,))
            k += 1
    return out


def write_pgn(path, games):
    """The games as a PGN file of the three tags; returns the names in the order the program
    numbers them (first appearance, White before Black)."""
    order = {}
    text = {WHITE_WON: b"1-0", DRAWN: b"1/2-1/2", BLACK_WON: b"0-1"}
    with open(path, "wb") as out:
        for white, black, result, *_ in games:
            for name in (white, black):
                order.setdefault(name, len(order))
            r = text[result]
            out.write(b'[White "%s"]\n[Black "%s"]\n[Result "%s"]\n\n%s\n\n'
                      % (white, black, r, r))
    return list(order)


# ---------------------------------------------------------------------------------------------
# Outcome probabilities


def log_sigmoid(x):
    """ln(1 / (1 + e^-x)), exact at both ends, -inf at -inf."""
    if x >= 0:
        return -math.log1p(math.exp(-x))
    if x == -math.inf:
        return -math.inf
    return x - math.log1p(math.exp(x))


def rao_kupper(delta, draw):
    """(P(White wins), P(draw), P(Black wins)) for Δ and D in Elo points. P(draw) as
    s(d - u) s(d + u) (1 - e^(-2d)) with u, d in natural units (s the logistic function):
    equal to 1 - P(W) - P(L), without its cancellation."""
    u, d = LN10_400 * delta, LN10_400 * draw
    pw = math.exp(log_sigmoid(u - d))
    pl = math.exp(log_sigmoid(-u - d))
    if d <= 0.0 or math.isinf(u):
        return pw, 0.0, pl
    pd = math.exp(math.log(-math.expm1(-2.0 * d)) + log_sigmoid(d - u) + log_sigmoid(d + u))
    return pw, pd, pl


def logistic_position(delta, draw):
    """ρ (Elo points) with f(ρ - D) - f(-ρ - D) = 2 f(Δ) - 1. With a = 10^(D/400) and
    t = |2 f(Δ) - 1|:  10^(|ρ|/400) = [t(1 + a^2) + sqrt(t^2 (1 + a^2)^2 + 4 a^2 (1 - t^2))]
    / (2 a (1 - t)), 1 - t = 2 f(-|Δ|) and 1 - t^2 = 4 f(Δ) f(-Δ); ρ has the sign of Δ."""
    if math.isinf(delta) or delta == 0.0:
        return delta
    u, d = LN10_400 * abs(delta), LN10_400 * draw
    t = math.tanh(0.5 * u)
    a2 = math.exp(2.0 * d)
    one_minus_t2 = 4.0 * math.exp(log_sigmoid(u) + log_sigmoid(-u))
    root = t * (1.0 + a2) + math.sqrt((t * (1.0 + a2)) ** 2 + 4.0 * a2 * one_minus_t2)
    rho = math.log(root) - math.log(2.0) - d - (math.log(2.0) + log_sigmoid(-u))
    return math.copysign(rho / LN10_400, delta)


def logistic(delta, draw):
    return rao_kupper(logistic_position(delta, draw), draw)


FORMS = {RAO_KUPPER: rao_kupper, LOGISTIC: logistic}


def elo_expected(delta):
    """f(Δ) = 1 / (1 + 10^(-Δ/400))."""
    return math.exp(log_sigmoid(LN10_400 * delta))


# ---------------------------------------------------------------------------------------------
# Scores


def outcome_probability(prob, result):
    pw, pd, pl = prob
    return pw if result == WHITE_WON else pd if result == DRAWN else pl


def calibration_error(expected, scored, bins=10):
    """Ten bins of equal width by the predicted expected score; the game-weighted mean over
    the bins of |mean predicted - mean scored|."""
    sums = [[0, 0.0, 0.0] for _ in range(bins)]
    for e, s in zip(expected, scored):
        cell = sums[min(int(e * bins), bins - 1)]
        cell[0] += 1
        cell[1] += e
        cell[2] += s
    total = sum(abs(p - s) for n, p, s in sums if n)
    return total / len(expected) if expected else math.nan


class Score:
    """The held-out predictions of one row on one file."""

    def __init__(self):
        self.losses = []
        self.expected = []
        self.scored = []
        self.zero = 0
        self.priors = []

    def add(self, prob, result):
        p = outcome_probability(prob, result)
        if p <= 0.0:
            self.zero += 1
            self.losses.append(math.inf)
        else:
            self.losses.append(-math.log(p))
        self.expected.append(prob[0] + 0.5 * prob[1])
        self.scored.append(result / 2.0)

    def log_loss(self):
        return math.fsum(self.losses) / len(self.losses) if self.losses else math.nan

    def calibration(self):
        return calibration_error(self.expected, self.scored)


# ---------------------------------------------------------------------------------------------
# Fits: from the program's JSON, and the baselines


class Fit:
    """Ratings by name (None: none), A, D, the start rating and the form of the prediction."""

    def __init__(self, ratings, white, draw, start, form):
        self.ratings, self.white, self.draw, self.start, self.form = (
            ratings, white, draw, start, form)

    def rating(self, name):
        r = self.ratings.get(name)
        return self.start if r is None else r

    def predict(self, white, black):
        delta = self.rating(white) - self.rating(black) + self.white
        if math.isnan(delta):                  # a program above against one above
            delta = 0.0
        return FORMS[self.form](delta, self.draw)


BOUNDS = {"above": math.inf, "below": -math.inf}


class RunFailed(Exception):
    pass


def model_form(model):
    """The form the JSON's model object names, if any."""
    for value in model.values():
        if value in (RAO_KUPPER, LOGISTIC):
            return value
    return None


def read_export(export, names, games_of):
    """Checks that the program read the written file as written and returns
    (the model object or None, {name: the rating list's elo}, {name: the likelihood's rating,
    ±inf where unbounded}, the start rating)."""
    by_index = {p["index"]: p for p in export["programs"]}
    if len(by_index) != len(names):
        raise RunFailed("the program lists %d programs, the file written has %d"
                        % (len(by_index), len(names)))
    listed, fitted = {}, {}
    for number, name in enumerate(names, 1):
        p = by_index.get(number)
        try:
            shown = name.decode("utf-8")
        except UnicodeDecodeError:
            shown = None
        if p is None or (shown is not None and p["name"] != shown) or \
                p["games"] != games_of[name]:
            raise RunFailed("the program's program %d is not %r with %d games"
                            % (number, name, games_of[name]))
        listed[name] = p["elo"]
        ml = p.get("ml")
        if ml is not None:
            fitted[name] = ml["elo"] if ml["elo"] is not None else BOUNDS.get(ml["bound"])
    return export.get("model"), listed, fitted, export["start_elo"]


def run_program(program, options, pgn, work):
    """Runs the program on the game file (or the list of files) with the options and --json;
    the export, or RunFailed with the program's message."""
    export = os.path.join(work, "fit.json")
    if os.path.exists(export):
        os.remove(export)
    files = [os.path.abspath(p) for p in ([pgn] if isinstance(pgn, str) else pgn)]
    done = subprocess.run([program] + options + ["--json", export, "--"] + files, cwd=work,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        message = done.stderr.decode("utf-8", "replace").strip().splitlines()
        raise RunFailed("status %d: %s" % (done.returncode,
                                           message[-1] if message else "no message"))
    with open(export, encoding="utf-8", errors="replace") as handle:
        return json.load(handle)


def check_reading(program, paths, work):
    """RunFailed unless the program, run on the files, finds the programs this script finds,
    each with as many counted games."""
    mine = {}
    for path in paths:
        for white, black, _ in read_games(read_bytes(path)):
            if white != black:
                mine[white] = mine.get(white, 0) + 1
                mine[black] = mine.get(black, 0) + 1
    theirs = {p["name"]: p["games"] for p in run_program(program, [], paths, work)["programs"]}
    if len(theirs) != len(mine) or sum(theirs.values()) != sum(mine.values()):
        raise RunFailed("the program reads %d programs and %d games, this script %d and %d"
                        % (len(theirs), sum(theirs.values()) // 2, len(mine),
                           sum(mine.values()) // 2))
    for name, games in mine.items():
        try:
            shown = name.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if theirs.get(shown) != games:
            raise RunFailed("the program reads %s games of %r, this script %d"
                            % (theirs.get(shown), name, games))


def model_fit(model, fitted, start, form):
    """The Fit of a row from the export's model object and ratings."""
    if not model:
        raise RunFailed("the export has no model")
    found = model_form(model)
    if found is not None and found != form:
        raise RunFailed("the program fitted the %s model, the row predicts with %s"
                        % (found, form))
    scale = model.get("scale", 1)
    if scale not in (1, 1.0, "1"):
        raise RunFailed("the ratings are scaled (%r)" % (scale,))
    white, draw = model.get("white_advantage"), model.get("draw_elo")
    if not isinstance(white, (int, float)) or not isinstance(draw, (int, float)):
        raise RunFailed("the export gives no A or no D (%r, %r)" % (white, draw))
    return Fit(fitted, white, draw, start, form)


def outcome_shares(train):
    n = len(train)
    return tuple(sum(1 for g in train if g[2] == r) / n for r in (WHITE_WON, DRAWN, BLACK_WON))


class Equal:
    """Every program equal: the training shares of White's wins, draws and Black's wins."""

    def __init__(self, train):
        self.shares = outcome_shares(train)

    def predict(self, white, black):
        return self.shares


class ListRatings:
    """The rating list's ratings, the logistic expected score (+ A0) and a constant draw rate."""

    FLOOR = 0.01

    def __init__(self, train, listed, start, with_white):
        pw, pd, _ = outcome_shares(train)
        self.draw = pd
        s = pw + 0.5 * pd
        self.white = 400.0 * math.log10(s / (1.0 - s)) if with_white else 0.0
        self.listed, self.start = listed, start

    def rating(self, name):
        r = self.listed.get(name)
        return self.start if r is None else r

    def predict(self, white, black):
        e = elo_expected(self.rating(white) - self.rating(black) + self.white)
        pd = min(self.draw, 2.0 * min(e, 1.0 - e))
        p = [max(x, self.FLOOR) for x in (e - 0.5 * pd, pd, 1.0 - e - 0.5 * pd)]
        total = math.fsum(p)
        return tuple(x / total for x in p)


# ---------------------------------------------------------------------------------------------
# Rows


class Row:
    def __init__(self, key, name, form, options, legacy):
        self.key, self.name, self.form = key, name, form
        self.options, self.legacy = options, legacy


def _rows():
    rows = []
    for form, tag, label in ((RAO_KUPPER, "rk", "Rao-Kupper"), (LOGISTIC, "logistic",
                                                                 "logistic")):
        for prior in ("auto", "0", "1", "2", "3", "4", "6"):
            legacy = ["--prior", "0"] if (form, prior) == (RAO_KUPPER, "0") else None
            rows.append(Row("%s-%s" % (tag, prior), "%s, prior %s" % (label, prior), form,
                            ["--model", form, "--prior", prior], legacy))
    for prior in ("0.5", "1", "2", "4"):
        name = "Rao-Kupper, classic prior " + prior
        if prior == "2":
            name += " (earlier default)"
        rows.append(Row("rk-classic-" + prior, name, RAO_KUPPER,
                        ["--model", RAO_KUPPER, "--prior-classic", prior], ["--prior", prior]))
    return rows


ROWS = _rows()
BASELINES = [("list", "rating list, logistic score, constant draw rate"),
             ("list-white", "rating list, logistic score with A from White's score, constant "
                            "draw rate"),
             ("equal", "every program equal")]


# ---------------------------------------------------------------------------------------------
# Files


def _tests_data(name):
    return os.path.join(SOURCE, "tests", "data", name)


def _bench_data(name):
    return os.path.join(HERE, "data", name)


REAL = [_bench_data("tcec_s22_league1.pgn.xz"), _tests_data("division_old_layout.pgn"),
        _tests_data("round_robin_eight_programs.pgn"), _tests_data("self_play_two_programs.pgn"),
        _tests_data("long_names.pgn"), _tests_data("truncated_header.pgn")]
FILES = [
    ("tcec", "TCEC archive (tcec_all_tags.pgn.xz)", [_bench_data("tcec_all_tags.pgn.xz")]),
    ("s22", "TCEC season 22, league 1", REAL[:1]),
    ("s1", "TCEC season 1, division 1", REAL[1:2]),
    ("round-robin", "a round robin of eight programs", REAL[2:3]),
    ("self-play", "self-play of two programs", REAL[3:4]),
    ("pooled", "the real files pooled (the four above, and two of 4 and 1 games, read as one)",
     REAL),
]


def file_sets(arguments):
    if not arguments:
        return [(label, paths) for _, label, paths in FILES]
    keys = {key: (label, paths) for key, label, paths in FILES}
    out = []
    for argument in arguments:
        if argument in keys:
            out.append(keys[argument])
        else:
            paths = argument.split("+")
            out.append((" + ".join(os.path.basename(p) for p in paths), paths))
    return out


# ---------------------------------------------------------------------------------------------
# The table


# A small database every offered row can fit: two programs, each winning and losing with
# either colour, a draw with either colour.
PROBE = [(b"X", b"Y", WHITE_WON), (b"X", b"Y", BLACK_WON), (b"Y", b"X", WHITE_WON),
         (b"Y", b"X", BLACK_WON), (b"X", b"Y", DRAWN), (b"Y", b"X", DRAWN)]


def offered_rows(program, rows, work):
    """(rows to run with their options, [(row, why not)]): options by the program's --help,
    then a probe run of each."""
    done = subprocess.run([program, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    new = b"--prior-classic" in done.stdout
    pgn = os.path.join(work, "probe.pgn")
    write_pgn(pgn, PROBE)
    ok, skipped = [], []
    for row in rows:
        options = row.options if new else row.legacy
        if options is None:
            skipped.append((row, "not offered by this program (its --prior is the classic "
                                 "prior)"))
            continue
        try:
            run_program(program, options, pgn, work)
        except RunFailed as failure:
            skipped.append((row, "refused: %s" % failure))
            continue
        ok.append((row, options))
    return ok, skipped


class FileScores:
    """What score_file found for one file: the games, the programs, a Score for every row
    and baseline that ran in every fold, and why the others did not."""

    def __init__(self, games, programs, scores, failed):
        self.games, self.programs, self.scores, self.failed = games, programs, scores, failed


def score_file(program, paths, rows, baselines, rule, folds, work, log=lambda text: None):
    """Fits each row on every fold's other folds and scores its predictions of the fold.
    rows: (Row, options) as offered_rows gives them; baselines: keys of BASELINES."""
    check_reading(program, paths, work)
    games = counted_games(paths, rule, folds)
    programs = len({g[0] for g in games} | {g[1] for g in games})
    scores = {key: Score() for key in [row.key for row, _ in rows] + list(baselines)}
    failed = {}
    for fold in range(folds):
        train = [g for g in games if g[3] != fold]
        test = [g for g in games if g[3] == fold]
        if not test:
            continue
        if not train:
            for key in scores:
                failed.setdefault(key, "fold %d: no game in the other folds" % fold)
            continue
        pgn = os.path.join(work, "train.pgn")
        names = write_pgn(pgn, train)
        games_of = dict.fromkeys(names, 0)
        for white, black, *_ in train:
            games_of[white] += 1
            games_of[black] += 1
        predictors = {}
        listed = None
        for row, options in rows:
            if row.key in failed:
                continue
            began = time.monotonic()
            try:
                model, listed_now, fitted, start = read_export(
                    run_program(program, options, pgn, work), names, games_of)
                predictors[row.key] = model_fit(model, fitted, start, row.form)
            except RunFailed as failure:
                failed[row.key] = "fold %d: %s" % (fold, failure)
                continue
            listed = listed or (listed_now, start)
            prior = model.get("prior")
            if isinstance(prior, (int, float)) and not isinstance(prior, bool):
                scores[row.key].priors.append(prior)
            log("  fold %d, %s: %.2f s" % (fold, row.key, time.monotonic() - began))
        wanted = [key for key in baselines if key not in failed]
        if listed is None and any(key.startswith("list") for key in wanted):
            try:
                _, listed_now, _, start = read_export(run_program(program, [], pgn, work),
                                                      names, games_of)
                listed = (listed_now, start)
            except RunFailed as failure:
                for key in wanted:
                    if key.startswith("list"):
                        failed[key] = "fold %d: %s" % (fold, failure)
        for key in wanted:
            if key == "equal":
                predictors[key] = Equal(train)
            elif key not in failed:
                predictors[key] = ListRatings(train, listed[0], listed[1], key == "list-white")
        for key, predictor in predictors.items():
            for white, black, result, _ in test:
                scores[key].add(predictor.predict(white, black), result)
    for key in failed:
        del scores[key]
    return FileScores(games, programs, scores, failed)


def table(label, found, rows, baselines):
    """The Markdown table of one file (a list of lines)."""
    lines = ["### %s: %s games, %s programs" % (label, format(len(found.games), ","),
                                                format(found.programs, ",")), "",
             "| fit | options | log-loss | calibration error | games at probability 0 |",
             "| --- | --- | ---: | ---: | ---: |"]
    notes = []
    names = dict(BASELINES)
    entries = [(row.key, row.name, " ".join(options)) for row, options in rows] + \
        [(key, names[key], "") for key in baselines]
    for key, name, options in entries:
        if key in found.failed:
            notes.append("- %s: not scored (%s)" % (name, found.failed[key]))
            continue
        score = found.scores[key]
        if score.priors and key.endswith("-auto"):
            low, high = min(score.priors), max(score.priors)
            name += " (N %s)" % ("%.3g" % low if low == high else "%.3g-%.3g" % (low, high))
        loss = score.log_loss()
        lines.append("| %s | %s | %s | %.3f | %d |" % (
            name, "`%s`" % options if options else "",
            "inf" if math.isinf(loss) else "%.4f" % loss, score.calibration(), score.zero))
    return lines + ([""] + notes if notes else [])


def main():
    parser = argparse.ArgumentParser(
        description="Held-out log-loss and calibration of the likelihood model and baselines.",
        epilog="FILE: a built-in key (%s), a game file, or files joined by '+' read as one. "
               "Default: every built-in one." % ", ".join(k for k, _, _ in FILES))
    parser.add_argument("files", nargs="*", metavar="FILE")
    parser.add_argument("--program", default=os.path.join(SOURCE, "build", "varnok"),
                        help="the program to run (default: build/varnok of the source tree)")
    parser.add_argument("--rows", default="*",
                        help="rows to run: keys or patterns, comma-separated (default *)")
    parser.add_argument("--fold-rule", choices=("games", "sections"), default="games",
                        help="games (default): the k-th counted game in fold k mod 5; "
                             "sections: the k-th game section of the file")
    parser.add_argument("--folds", type=int, default=5, help="the number of folds (default 5)")
    parser.add_argument("--quiet", action="store_true", help="no progress on standard error")
    parser.add_argument("--list", action="store_true", help="list the rows and files and end")
    args = parser.parse_args()

    if args.list:
        for row in ROWS:
            print("%-18s %-32s new: %s; earlier: %s" % (
                row.key, row.name, " ".join(row.options),
                " ".join(row.legacy) if row.legacy else "-"))
        for key, name in BASELINES:
            print("%-18s %s" % (key, name))
        for key, label, paths in FILES:
            print("%-18s %s: %s" % (key, label, " ".join(os.path.relpath(p) for p in paths)))
        return 0
    if args.folds < 2:
        parser.error("--folds needs 2 or more")
    patterns = [p.strip() for p in args.rows.split(",") if p.strip()]

    def chosen(key):
        return any(fnmatch.fnmatchcase(key, p) for p in patterns)

    rows = [row for row in ROWS if chosen(row.key)]
    baselines = [key for key, _ in BASELINES if chosen(key)]
    if not rows and not baselines:
        parser.error("no row matches --rows %s" % args.rows)
    sets = file_sets(args.files)
    for _, paths in sets:
        for path in paths:
            if not os.path.isfile(path):
                parser.error("no file %s" % path)
    program = args.program if os.sep in args.program else shutil.which(args.program)
    if program is None or not os.access(program, os.X_OK):
        parser.error("no program %s (build it, or name it with --program)" % args.program)
    program = os.path.abspath(program)      # the runs are made in a scratch directory

    def log(text):
        if not args.quiet:
            print(text, file=sys.stderr, flush=True)

    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="varnok-predict-") as work:
        offered, skipped = offered_rows(program, rows, work)
        print("Held-out prediction, %d folds by %s, program %s" % (
            args.folds, "counted game" if args.fold_rule == "games" else "game section",
            program))
        print()
        for row, why in skipped:
            print("- %s (`%s`): %s" % (row.name, row.key, why))
        if skipped:
            print()
        for label, paths in sets:
            log("%s ..." % label)
            try:
                found = score_file(program, paths, offered, baselines, args.fold_rule,
                                   args.folds, work, log)
                lines = table(label, found, offered, baselines)
            except RunFailed as failure:
                lines = ["### %s" % label, "", "not scored: %s" % failure]
            print("\n".join(lines))
            print(flush=True)
    log("done in %.0f s" % (time.monotonic() - began))
    return 0


if __name__ == "__main__":
    sys.exit(main())
