#!/usr/bin/env python3
"""The game pairs against a model of their own: the pentanomial figures computed here from
their published formulas with numpy and scipy (on counts worked by hand, and on random
counts through "varnok match --pairs"), and the pairing of generated game files (matches of
several programs, their games interleaved, with Round, FEN and Opening tags that confirm or
refuse, odd games, unfinished games, self-games, comments, "\\r\\n") checked against the
program's --pairs CSV, JSON and console line.

    check_pairs.py --program VARNOK [--files N] [--seed N]

Exits 77 (skipped) when numpy or scipy is missing.
"""

import argparse
import csv
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile

from debian_numerics import import_numerics  # noqa: E402

import_numerics(__file__, "the game pairs' model")

import numpy as np  # noqa: E402
from scipy.stats import norm  # noqa: E402

Z = 1.959964
SCORES = np.array([0.0, 0.25, 0.5, 0.75, 1.0])


def elo(score):
    if score <= 0.0:
        return -math.inf
    if score >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


def figures(counts):
    """The figures of five counts: from the scores of the pairs one by one."""
    s = np.repeat(SCORES, counts)
    n = len(s)
    m = float(np.mean(s))
    v = float(np.var(s))  # divisor n
    margin = Z * math.sqrt(v / n)
    if v > 0:
        los = float(norm.cdf((m - 0.5) / math.sqrt(v / n)))
        nelo = (m - 0.5) / math.sqrt(2 * v) * 800 / math.log(10)
    else:
        los = 1.0 if m > 0.5 else 0.0 if m < 0.5 else 0.5
        nelo = math.inf if m > 0.5 else -math.inf if m < 0.5 else 0.0
    return {"pairs": n, "score": m, "elo": elo(m), "elo_low": elo(m - margin),
            "elo_high": elo(m + margin), "los": los, "nelo": nelo}


# Counts worked by hand. 2 pairs LL and WW: m = 0.5, v = 0.25, margin = Z * sqrt(0.125);
# 4 pairs, one of each of LD DD WD WW: m = 0.625, v = (0.140625 + 0.015625 + 0.015625 +
# 0.140625) / 4 = 0.078125, Elo = -400 log10(0.6) = 88.7391..., nElo = 0.125 / sqrt(0.15625)
# * 800 / ln 10 = 109.8688...; LOS = Phi(0.125 / sqrt(0.01953125)) = Phi(0.894427) = 0.81445.
BY_HAND = [
    ([1, 0, 0, 0, 1], {"score": 0.5, "elo": 0.0, "los": 0.5, "nelo": 0.0,
                       "elo_low": elo(0.5 - Z * math.sqrt(0.125)),
                       "elo_high": elo(0.5 + Z * math.sqrt(0.125))}),
    ([0, 1, 1, 1, 1], {"score": 0.625, "elo": 88.73949, "nelo": 109.86878, "los": 0.814453}),
    ([0, 0, 7, 0, 0], {"score": 0.5, "elo": 0.0, "elo_low": 0.0, "elo_high": 0.0, "los": 0.5,
                       "nelo": 0.0}),
    ([0, 0, 0, 0, 3], {"score": 1.0, "elo": math.inf, "elo_low": math.inf, "los": 1.0,
                       "nelo": math.inf}),
    ([2, 0, 0, 0, 0], {"score": 0.0, "elo": -math.inf, "elo_high": -math.inf, "los": 0.0,
                       "nelo": -math.inf}),
    ([0, 0, 0, 5, 0], {"score": 0.75, "elo": 190.84850, "elo_low": 190.84850, "los": 1.0,
                       "nelo": math.inf}),
]


def close(a, b, tolerance):
    if math.isinf(a) or math.isinf(b):
        return a == b
    return abs(a - b) <= tolerance * max(1.0, abs(b))


def check_by_hand(failures):
    for counts, expected in BY_HAND:
        got = figures(counts)
        for key, value in expected.items():
            if not close(got[key], value, 1e-5):
                failures.append(f"model on {counts}: {key} {got[key]}, by hand {value}")


def printed_numbers(text):
    """The numbers of a printed line, "+inf" and "-inf" among them."""
    return [float(x) for x in re.findall(r"[-+]?inf|[-+]?\d+(?:\.\d+)?", text or "")]


def check_calculator(program, rng, failures):
    cases = [c for c, _ in BY_HAND]
    for _ in range(200):
        cases.append([rng.choice([0, 0, 1, 2, 5, 40, 1000]) for _ in range(5)])
    for counts in cases:
        if sum(counts) == 0:
            continue
        run = subprocess.run([program, "match", "--pairs"] + [str(c) for c in counts],
                             capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"match --pairs {counts}: status {run.returncode}")
            continue
        f = figures(counts)
        lines = dict(re.findall(r"^(\w+)\s*: (.*)$", run.stdout, re.M))
        # Each printed with one decimal: within half of its last digit of the model's figure.
        expected = {
            "Pairs": [sum(counts)] + counts,
            "Score": [100 * f["score"]],
            "Elo": [f["elo"], 95, f["elo_low"], f["elo_high"]],
            "LOS": [100 * f["los"]],
            "nElo": [f["nelo"]],
        }
        for key, values in expected.items():
            got = printed_numbers(lines.get(key))
            if len(got) != len(values) or not all(
                    (a == b) if math.isinf(a) or math.isinf(b) else abs(a - b) <= 0.05 + 1e-9
                    for a, b in zip(got, values)):
                failures.append(f"match --pairs {counts}: {key} '{lines.get(key)}', model "
                                f"{values}")


# Generated files -------------------------------------------------------------------------

RESULTS = ["1-0", "0-1", "1/2-1/2"]


def generate(rng, names):
    """A file's games as dictionaries in file order: matches of random pairs of programs,
    each pair's games in its own order, the pairs interleaved at random."""
    sequences = []
    for _ in range(rng.randint(1, 5)):
        a, b = rng.sample(names, 2)
        games = []
        for r in range(1, rng.randint(2, 30)):
            fen = "fen %d" % rng.randint(1, 6)
            opening = "opening %d" % rng.randint(1, 4)
            first = {"white": a, "black": b, "result": rng.choice(RESULTS), "round": f"{r}.1",
                     "fen": fen, "opening": opening}
            second = {"white": b, "black": a, "result": rng.choice(RESULTS), "round": f"{r}.2",
                      "fen": fen, "opening": opening}
            roll = rng.random()
            if roll < 0.05:
                second["result"] = "*"
            elif roll < 0.10:
                second = None  # an odd game left over
            elif roll < 0.15:
                second["fen"] = "another fen"
            elif roll < 0.20:
                second["round"] = f"{r + 1}.2"
            elif roll < 0.25:
                second["white"], second["black"] = a, b  # the same colours again
            elif roll < 0.28:
                first["round"] = "?"  # a round of another form
            games.append(first)
            if second is not None:
                games.append(second)
            if rng.random() < 0.03:
                games.append({"white": a, "black": a, "result": rng.choice(RESULTS)})
        sequences.append(games)
    out = []
    while any(sequences):
        sequence = rng.choice([s for s in sequences if s])
        out.append(sequence.pop(0))
    # Which tags the file has: not every manager writes each.
    kinds = [k for k in ("round", "fen", "opening") if rng.random() < 0.7]
    for game in out:
        for k in ("round", "fen", "opening"):
            if k not in kinds:
                game.pop(k, None)
    return out


def pgn(rng, games, crlf):
    parts = []
    for g in games:
        tags = [("Event", "test"), ("Site", "here")]
        if "round" in g:
            tags.append(("Round", g["round"]))
        tags += [("White", g["white"]), ("Black", g["black"]), ("Result", g["result"])]
        if "fen" in g:
            tags += [("FEN", g["fen"]), ("SetUp", "1")]
        if "opening" in g:
            tags.append(("Opening", g["opening"]))
        text = "".join('[%s "%s"]\n' % t for t in tags)
        text += '\n1. e4 {[Round "9.1"] a comment} e5 {[FEN "x"]} 2. Nf3 %s\n\n' % g["result"]
        parts.append(text)
    text = "".join(parts)
    return text.replace("\n", "\r\n") if crlf else text


def pair_model(games, index):
    """The pairing: per two programs, their games in file order; a game pairs with the next
    one when both are finished, the colours reversed and the tags that both have agree."""
    def round_form(value):
        m = re.fullmatch(r"(\d+)\.([12])", value)
        return (m.group(1), m.group(2)) if m else None

    def agree(x, y):
        for k in ("fen", "opening"):
            if k in x and k in y and x[k] != y[k]:
                return False
        if "round" in x and "round" in y:
            a, b = round_form(x["round"]), round_form(y["round"])
            if a and b and not (a[1] == "1" and b[1] == "2" and a[0] == b[0]):
                return False
        return True

    by_pair = {}
    for g in games:
        if g["white"] == g["black"]:
            continue
        by_pair.setdefault(frozenset((g["white"], g["black"])), []).append(g)
    counts = {}
    field = {}
    unpaired = 0
    for key, seq in by_pair.items():
        i = 0
        while i < len(seq):
            x = seq[i]
            y = seq[i + 1] if i + 1 < len(seq) else None
            if (y is not None and x["result"] != "*" and y["result"] != "*"
                    and x["white"] == y["black"] and x["black"] == y["white"] and agree(x, y)):
                low = min(key, key=lambda name: index[name])
                high = max(key, key=lambda name: index[name])
                points = 0
                for g in (x, y):
                    points += {"1/2-1/2": 1}.get(g["result"],
                                                 2 if (g["result"] == "1-0") == (g["white"] == low)
                                                 else 0)
                counts.setdefault((low, high), [0] * 5)[points] += 1
                field.setdefault(low, [0] * 5)[points] += 1
                field.setdefault(high, [0] * 5)[4 - points] += 1
                i += 2
            else:
                unpaired += x["result"] != "*"
                i += 1
    return counts, field, unpaired


def number(text):
    return float(text)


def check_files(program, rng, count, failures):
    names = ["Alpha 1", "Beta, 2", "Gamma (3)", "Delta 4", "Epsilon 5", "Zeta 6"]
    for f in range(count):
        games = generate(rng, names)
        crlf = rng.random() < 0.3
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "g.pgn")
            with open(path, "w", newline="") as out:
                out.write(pgn(rng, games, crlf))
            run = subprocess.run([program, "--output-dir", d, "--pairs", "p.csv", "--json",
                                  "r.json", path], capture_output=True, text=True)
            if run.returncode != 0:
                failures.append(f"file {f}: status {run.returncode}: {run.stderr}")
                continue
            with open(os.path.join(d, "p.csv"), newline="") as source:
                rows = list(csv.DictReader(source))
            with open(os.path.join(d, "r.json")) as source:
                exported = json.load(source)
        # Program indices: in order of first appearance of a game that counts.
        index = {}
        for g in games:
            for name in (g["white"], g["black"]):
                index.setdefault(name, len(index) + 1)
        counts, field, unpaired = pair_model(games, index)
        total = sum(sum(c) for c in counts.values())
        line = f"Game pairs: {total} pairs, {unpaired} games unpaired"
        if line not in run.stdout:
            failures.append(f"file {f}: no '{line}' in:\n{run.stdout}")
        expected = []
        for (low, high), c in sorted(counts.items(), key=lambda kv: (index[kv[0][0]],
                                                                      index[kv[0][1]])):
            expected.append((index[low], low, str(index[high]), high, c))
        for name, c in sorted(field.items(), key=lambda kv: index[kv[0]]):
            expected.append((index[name], name, "", "", c))
        if len(rows) != len(expected):
            failures.append(f"file {f}: {len(rows)} rows, model {len(expected)}")
            continue
        for row, (i, name, j, opponent, c) in zip(rows, expected):
            got = (int(row["index"]), row["name"], row["opponent_index"], row["opponent"],
                   [int(row[k]) for k in ("ll", "ld", "dd_wl", "wd", "ww")])
            if got != (i, name, j, opponent, c):
                failures.append(f"file {f}: row {got}, model {(i, name, j, opponent, c)}")
                continue
            model = figures(c)
            for key in ("score", "elo", "elo_low", "elo_high", "los", "nelo"):
                if not close(number(row[key]), model[key], 1e-9):
                    failures.append(f"file {f}: {name} - {opponent}: {key} {row[key]}, model "
                                    f"{model[key]}")
        pairs = exported.get("pairs", {})
        if pairs.get("pairs") != total or pairs.get("unpaired_games") != unpaired:
            failures.append(f"file {f}: JSON pairs {pairs.get('pairs')} unpaired "
                            f"{pairs.get('unpaired_games')}, model {total} {unpaired}")
        json_rows = [(m["first"]["index"], m["second"]["index"], m["pentanomial"], m["elo"])
                     for m in pairs.get("matches", [])]
        model_rows = [(i, int(j), c, None if math.isinf(figures(c)["elo"]) else figures(c)["elo"])
                      for i, _, j, _, c in expected if j]
        if [r[:3] for r in json_rows] != [r[:3] for r in model_rows] or not all(
                (a[3] is None) == (b[3] is None) and (a[3] is None or close(a[3], b[3], 1e-9))
                for a, b in zip(json_rows, model_rows)):
            failures.append(f"file {f}: JSON matches {json_rows}, model {model_rows}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--files", type=int, default=60)
    parser.add_argument("--seed", type=int, default=25)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    failures = []
    check_by_hand(failures)
    check_calculator(args.program, rng, failures)
    check_files(args.program, rng, args.files, failures)
    for failure in failures[:40]:
        print(failure)
    if failures:
        print(f"{len(failures)} differences")
        return 1
    print("the game pairs agree with the model")
    return 0


if __name__ == "__main__":
    sys.exit(main())
