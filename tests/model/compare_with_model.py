#!/usr/bin/env python3
"""Runs the built program and the Python model on the same game files and compares them.

Every case runs the program in a fresh temporary directory, with the game file copied in as
games.pgn and the answers piped in (mode key, "games", start Elo and, in the rating list mode,
the minimum number of games). The console text (the run-time figure aside) and the four reports
must be the same, byte for byte.

    compare_with_model.py --program build/varnok examples/example.pgn
    compare_with_model.py --program build/varnok --random 300 --seed 1

Exit status 0 when every case agrees, 1 on the first difference, 2 on a usage error.
"""

import argparse
import difflib
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import varnok_model  # noqa: E402

REPORTS = ("general.dat", "cluster.dat", "rating.dat", "programs.dat")
RUN_TIME = re.compile(rb"CPU time = [0-9]+ sec\n\Z")
TIME_LIMIT = 120


class Case:
    def __init__(self, label, pgn, mode, start_elo, min_games):
        self.label = label
        self.pgn = pgn
        self.mode = mode
        self.start_elo = start_elo
        self.min_games = min_games

    def answers(self):
        text = self.mode + "games\n" + str(self.start_elo) + "\n"
        if self.mode == "1":
            text += str(self.min_games) + "\n"
        return text.encode()

    def describe(self):
        text = "%s, mode %s, start Elo %d" % (self.label, self.mode, self.start_elo)
        if self.mode == "1":
            text += ", minimum games %d" % self.min_games
        return text


def run_program(program, case):
    with tempfile.TemporaryDirectory(prefix="varnok-model-") as work:
        with open(os.path.join(work, "games.pgn"), "wb") as f:
            f.write(case.pgn)
        try:
            proc = subprocess.run([program], input=case.answers(), cwd=work,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired as expired:
            return None, expired.stdout or b"", b"no end within %d s" % TIME_LIMIT, {}
        reports = {}
        for name in REPORTS:
            path = os.path.join(work, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    reports[name] = f.read()
        return proc.returncode, proc.stdout, proc.stderr, reports


def short_diff(name, expected, actual):
    lines = difflib.unified_diff(
        expected.decode("latin-1").splitlines(keepends=True),
        actual.decode("latin-1").splitlines(keepends=True),
        fromfile="model/" + name, tofile="program/" + name, n=2)
    text = "".join(lines)
    lines = text.splitlines()
    if len(lines) > 60:
        lines = lines[:60] + ["... (%d more diff lines)" % (len(lines) - 60)]
    return "\n".join(repr(line)[1:-1] if "\r" in line or "\0" in line else line
                     for line in lines)


def compare(program, case, keep):
    """None when program and model agree, otherwise a text that shows the first difference."""
    status, console, errors, reports = run_program(program, case)
    model_console, model_reports = varnok_model.rate(
        case.pgn, case.mode, case.start_elo, case.min_games, "games")
    problems = []
    if status != 0:
        problems.append("exit status %s (expected 0); stderr: %r" % (status, errors[-500:]))
    normalised = RUN_TIME.sub(b"CPU time = 0 sec\n", console)
    if normalised != model_console:
        problems.append("console differs:\n" + short_diff("console", model_console, normalised))
    for name in REPORTS:
        if problems:
            break
        if name not in reports:
            problems.append("%s was not written" % name)
        elif reports[name] != model_reports[name]:
            problems.append("%s differs:\n%s" % (name, short_diff(name, model_reports[name],
                                                                  reports[name])))
    if not problems:
        return None
    if keep:
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, "games.pgn"), "wb") as f:
            f.write(case.pgn)
        with open(os.path.join(keep, "answers.txt"), "wb") as f:
            f.write(case.answers())
        for side, text, files in (("program", console, reports),
                                  ("model", model_console, model_reports)):
            folder = os.path.join(keep, side)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "console.txt"), "wb") as f:
                f.write(text)
            for name, data in files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
    return "\n".join(problems)


# ---------------------------------------------------------------------------------------------
# Random game files with the quirks of real and of broken files


BASE_NAMES = ["Arrow", "Birch", "Comet", "Delta", "Ember", "Fjord", "Gale", "Heron", "Iris",
              "Jade", "Kite", "Lumen", "Moss", "Nova", "Onyx", "Pike", "Quill", "Rune",
              "Sable", "Tarn", "Umber", "Vale", "Wisp", "Xeno", "Yew", "Zinc"]
MOVES = ["e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "d4", "exd4", "O-O", "Qxd8+", "c5", "Kf1",
         "h3", "g6", "Bg2", "Rfe1", "b8=Q", "f5"]
COMMENTS = ["{+0.31/12 0.5s}", "{[%clk 0:01:02] book}", "{a {nested? no} tail}",
            "{see [White \"Trap\"] here}", "{}", "{ }", "{+M5/20 {x [y] z}"]
ODD_RESULTS = ["1-0 ", " 1-0", "1/2", "0.5-0.5", "", "?", "1-1", "0-0", "1/2-1/2 ", "\\*"]
ECO_VALUES = ["A00", "B12", "C45", "D37", "E97", "A", "E", "Bogus", "a04", "e12", "", "12",
              " B2", "F00", "\0A"]


def make_names(rng):
    count = rng.choice([2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 30, 36])
    names = []
    bases = rng.sample(BASE_NAMES, min(count, len(BASE_NAMES)))
    while len(bases) < count:
        bases.append("%s %d" % (rng.choice(BASE_NAMES), len(bases)))
    for base in bases:
        kind = rng.random()
        if kind < 0.55:
            name = "%s %d.%d" % (base, rng.randint(1, 9), rng.randint(0, 9))
        elif kind < 0.65:
            name = base
        elif kind < 0.72:
            name = base + " Extremely Long Development Build 20240101 x64 avx2"
        elif kind < 0.78:
            name = base + "\xe9\xfc 1"
        elif kind < 0.80:
            name = ""
        elif kind < 0.82:
            name = base + rng.choice([" {beta}", " [x64]", " 100%", " }{", " %s%d"])
        elif kind < 0.86:
            name = base + "\0hidden"
        elif kind < 0.88:
            name = base + " 31 characters name padding!"[:31 - len(base)]
        elif kind < 0.90:
            name = base + " build" + "-0123456789" * 12  # longer than any fixed buffer
        else:
            name = base + "\t2"
        names.append(name)
    # Look-alikes: the same name in another case, or with a trailing blank.
    for _ in range(rng.randint(0, 2)):
        original = rng.choice(names)
        names.append(original.upper() if rng.random() < 0.5 else original + " ")
    return names


def tag(rng, name, value, quirks):
    """One tag, now and then written in one of the ways real and broken files have."""
    style = rng.random() if quirks else 1.0
    if style < 0.01:
        return '[%s  "%s"]' % (name, value)  # two blanks: another name
    if style < 0.02:
        return '[%s\t"%s"]' % (name, value)  # a tab: another name
    if style < 0.03:
        return '[%s "%s"]' % (name.lower(), value)
    if style < 0.05:
        return '[%s "%s"' % (name, value)  # the "]" is missing
    if style < 0.06:
        return '[%s "%s\\"quoted\\" tail"]' % (name, value)  # no escapes: ends at \"
    if style < 0.065:
        return '[%s "%s\0rest"]' % (name, value)  # a zero byte ends the value
    if style < 0.07:
        return '[%s\0x "%s"]' % (name, value)  # a zero byte ends the name
    if style < 0.075:
        return '["%s"]' % value  # no name at all
    if style < 0.08:
        return '[%s "%s]' % (name, value)  # the closing quote is missing: the value runs on
    if style < 0.085:
        return '[%s "%s"{' % (name, value)  # the byte after the quote swallows a "{"
    return '[%s "%s"]' % (name, value)


def move_text(rng, result_token, quirks):
    parts = []
    number = 1
    for _ in range(rng.randint(0, 14)):
        parts.append("%d. %s %s" % (number, rng.choice(MOVES), rng.choice(MOVES)))
        number += 1
        if rng.random() < 0.3:
            parts.append(rng.choice(COMMENTS))
        if quirks and rng.random() < 0.01:
            parts.append("[")  # a bracket in the move text starts a tag read
        if quirks and rng.random() < 0.01:
            parts.append("}")  # a closing brace outside a comment does nothing
    parts.append(result_token)
    text = " ".join(parts)
    # Wrap like a real file.
    lines = []
    while len(text) > 79:
        cut = text.rfind(" ", 0, 79)
        if cut <= 0:
            break
        lines.append(text[:cut])
        text = text[cut + 1:]
    lines.append(text)
    return "\n".join(lines)


def pairings(rng, names):
    """The (white, black) pairs of the games, in file order, by one of three schemes."""
    scheme = rng.random()
    if scheme < 0.15:
        # A round robin: every pair the same number of times, both colours; the tournament
        # check finds equal numbers of games unless a game is unfinished or broken.
        players = names[:rng.randint(2, min(10, len(names)))]
        rounds = rng.choice([1, 2, 4])
        games = [(w, b) for _ in range(rounds) for w in players for b in players if w != b]
        return games, 0.0
    if scheme < 0.3:
        # A chain: each program meets only its neighbours and the stronger one nearly always
        # wins, which converges slowly and, when long, not within the pass limit.
        length = len(names)
        games = []
        for _ in range(rng.choice([1, 2, 3])):
            for k in range(length - 1):
                games.append((names[k], names[k + 1]) if rng.random() < 0.5 else
                             (names[k + 1], names[k]))
        return games, 0.9
    # Random pairings inside groups of programs that play only among themselves: several
    # clusters, now and then a self-game.
    group_count = rng.choice([1, 1, 1, 2, 2, 3, 5])
    groups = [[] for _ in range(group_count)]
    for index, name in enumerate(names):
        groups[index % group_count if rng.random() < 0.8 else rng.randrange(group_count)].append(
            name)
    groups = [g for g in groups if g]
    games = []
    for _ in range(rng.choice([0, 1, 2, 3, 5, 10, 20, 40, 80, 150, 250, 400])):
        group = rng.choice(groups)
        white = rng.choice(group)
        black = rng.choice(group)
        others = [name for name in group if name != white]
        if white == black and others and rng.random() < 0.85:
            black = rng.choice(others)
        games.append((white, black))
    return games, None


def random_database(rng):
    quirks = rng.random() < 0.8
    names = make_names(rng)
    only_unfinished = set(rng.sample(names, 1)) if rng.random() < 0.2 else set()
    games, favourite_share = pairings(rng, names)
    if favourite_share is None:
        favourite_share = rng.choice([0.0, 0.5])
    draw_share = rng.choice([0.0, 0.2, 0.4, 0.8, 1.0])
    order = {name: index for index, name in enumerate(names)}
    strength = {name: rng.gauss(0.0, 1.0) for name in names}
    chunks = []
    if quirks and rng.random() < 0.15:
        chunks.append('[Result "%s"]\n' % rng.choice(["1-0", "0-1", "1/2-1/2", "*"]))
    if quirks and rng.random() < 0.1:
        chunks.append('[ECO "%s"]\n' % rng.choice(["B00", "x", ""]))
    if rng.random() < 0.1:
        chunks.append("; a comment line of the file\n\n")
    for number, (white, black) in enumerate(games):
        if (white in only_unfinished or black in only_unfinished) or rng.random() < 0.04:
            result = "*"
        elif quirks and rng.random() < 0.03:
            result = rng.choice(ODD_RESULTS)
        elif rng.random() < favourite_share:
            # The program named first in the list wins.
            result = "1-0" if order[white] < order[black] else "0-1"
        elif rng.random() < draw_share * 0.6:
            result = "1/2-1/2"
        else:
            edge = strength[white] - strength[black] + 0.3
            result = "1-0" if rng.random() < 1.0 / (1.0 + 10.0 ** (-edge)) else "0-1"
        eco = rng.choice(ECO_VALUES) if quirks and rng.random() < 0.08 else \
            "%s%02d" % (rng.choice("ABCDE"), rng.randint(0, 99))
        tags = [("Event", "Test %d" % (number // 10)), ("Site", "?"),
                ("Date", "2024.01.%02d" % (number % 28 + 1)), ("Round", str(number + 1)),
                ("White", white), ("Black", black), ("Result", result)]
        if rng.random() < 0.9:
            tags.append(("ECO", eco))
        if rng.random() < 0.3:
            tags.append(("Opening", "Sicilian [sharp] line"))
        if quirks and rng.random() < 0.1:
            # Another order: Result or ECO before the players, Black before White.
            rng.shuffle(tags)
        if quirks and rng.random() < 0.02:
            tags.append(("Result", rng.choice(["1-0", "0-1", "1/2-1/2", "*"])))  # counted twice
        if quirks and rng.random() < 0.03:
            missing = rng.choice(["White", "Black"])  # charged to the previous game's player
            tags = [t for t in tags if t[0] != missing]
        lines = []
        for name, value in tags:
            text = tag(rng, name, value, quirks)
            unclosed = lines and not lines[-1].endswith("]")
            if lines and quirks and rng.random() < (0.3 if unclosed else 0.05):
                lines[-1] += text  # two tags on one line
            else:
                lines.append(text)
        token = result if result in ("1-0", "0-1", "1/2-1/2", "*") else "*"
        chunks.append("\n".join(lines) + "\n\n" + move_text(rng, token, quirks) + "\n\n")
    text = "".join(chunks)
    data = text.encode("latin-1")
    if rng.random() < 0.15:
        data = data.replace(b"\n", b"\r\n")
        if quirks and rng.random() < 0.3:
            data = data.replace(b"\r\n\r\n", b"\r\r\n\r\n", 1)
            data += b"\rlone carriage return\r"
    if quirks and rng.random() < 0.05 and data:
        position = rng.randrange(len(data))
        data = data[:position] + b"\0" + data[position:]
    if quirks and rng.random() < 0.12 and data:
        data = data[:rng.randrange(len(data))]  # a cut-off file
        if rng.random() < 0.3:
            data += rng.choice([b"[", b"[White ", b'[White "Cut', b'[Result "1-0', b'[ECO "'])
    # None: the value given on the command line.
    start_elo = None if rng.random() < 0.7 else rng.choice([0, 1500, 2400, 2850, -400, 123456])
    min_games = None if rng.random() < 0.6 else rng.choice([1, 2, 5, 10, 30, -3, 1000])
    return data, start_elo, min_games


def game(white, black, result, eco=None):
    text = '[White "%s"]\n[Black "%s"]\n[Result "%s"]\n' % (white, black, result)
    if eco is not None:
        text += '[ECO "%s"]\n' % eco
    return text + "\n1. e4 e5 %s\n\n" % result


def chain(length, wins, draws, first_draws, last_wins):
    """Programs P0, P1, ... in a row, each beating the next: slow to converge."""
    games = []
    for k in range(length - 1):
        extra_wins = last_wins if k == length - 2 else 0
        extra_draws = first_draws if k == 0 else 0
        games += [game("P%d" % k, "P%d" % (k + 1), "1-0")] * (wins + extra_wins)
        games += [game("P%d" % k, "P%d" % (k + 1), "1/2-1/2")] * (draws + extra_draws)
    return "".join(games).encode()


def edge_databases():
    """Hand-made files for what random files rarely reach: (label, bytes)."""
    yield "chain that needs 999 passes", chain(17, 2, 2, 1, 0)
    yield "chain that needs exactly 1000 passes", chain(15, 3, 1, 7, 1)
    yield "chain stopped by the pass limit after 1001 passes", chain(16, 1, 0, 1, 0)
    wide = [game("Thirty characters long name 30", "Thirty-one characters long name", r)
            for r in ["1-0"] * 1100 + ["0-1"] * 40 + ["1/2-1/2"] * 1003 + ["*"] * 12]
    yield "counts wider than their fields", "".join(wide).encode()
    many = [game("Club %d" % k, "Club %d" % (k + 1), "1-0" if k % 3 else "1/2-1/2")
            for k in range(0, 50, 2)]
    yield "25 clusters of two programs", "".join(many).encode()
    big = []
    rng = random.Random(7)
    for _ in range(2500):
        a, b = rng.randrange(300), rng.randrange(300)
        big.append(game("Engine %03d" % a, "Engine %03d" % b,
                        rng.choice(["1-0", "0-1", "1/2-1/2"]), "C%02d" % rng.randrange(100)))
    yield "300 programs, 2500 games", "".join(big).encode()
    drawn = [game("R%d" % a, "R%d" % b, "1/2-1/2") for a in range(6) for b in range(6) if a != b]
    yield "round robin of draws: every key ties", "".join(drawn).encode()
    rng = random.Random(11)
    parts = []
    while sum(len(part) for part in parts) < 1000000:
        parts.append(random_database(rng)[0])
    large = b"".join(parts)
    yield "random files one after another, 1 MB", large
    yield "random files one after another, 1 MB, CRLF", large.replace(b"\n", b"\r\n")
    yield "empty file", b""
    yield "only a bracket", b"["
    yield "only unfinished and self-games", (game("A", "B", "*") + game("A", "A", "1-0") +
                                             game("B", "B", "1/2-1/2", "Z")).encode()
    yield "results and ECO codes before the first players", (
        '[ECO "A00"]\n[Result "1-0"]\n[ECO "B00"]\n[Result "*"]\n[ECO "C00"]\n[White "X"]\n'
        '[Result "0-1"]\n[Black "Y"]\n[Result "1-0"]\n[ECO "e"]\n[ECO "E"]\n').encode()


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built varnok program")
    parser.add_argument("--modes", default="1,2", help="modes to run, e.g. 1,2 (default)")
    parser.add_argument("--start-elo", type=int, default=2000)
    parser.add_argument("--min-games", type=int, default=0)
    parser.add_argument("--random", type=int, default=0, metavar="N",
                        help="also compare N random game files")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--crlf", action="store_true",
                        help="also compare each game file with \\r\\n line ends")
    parser.add_argument("--edge-cases", action="store_true",
                        help="also compare the hand-made edge-case files")
    parser.add_argument("--keep", metavar="DIR",
                        help="write a failing case's input and both outputs into DIR")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()

    modes = [m.strip() for m in args.modes.split(",") if m.strip()]
    if not modes or any(m not in ("1", "2") for m in modes):
        parser.error("--modes takes 1, 2 or 1,2")
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        parser.error("no program at %s" % program)
    if not args.files and args.random <= 0 and not args.edge_cases:
        parser.error("give game files, --random N or --edge-cases")

    def cases():
        for path in args.files:
            with open(path, "rb") as f:
                data = f.read()
            for mode in modes:
                yield Case(path, data, mode, args.start_elo, args.min_games)
                if args.crlf:
                    yield Case(path + " with \\r\\n line ends", data.replace(b"\n", b"\r\n"),
                               mode, args.start_elo, args.min_games)
        if args.edge_cases:
            for label, data in edge_databases():
                for mode in modes:
                    yield Case(label, data, mode, args.start_elo, args.min_games)
        rng = random.Random(args.seed)
        for number in range(args.random):
            data, start_elo, min_games = random_database(rng)
            if start_elo is None:
                start_elo = args.start_elo
            if min_games is None:
                min_games = args.min_games
            for mode in modes:
                yield Case("random database %d of seed %d" % (number, args.seed), data, mode,
                           start_elo, min_games)

    count = 0
    for case in cases():
        problem = compare(program, case, args.keep)
        if problem is not None:
            print("DIFFERENCE in %s" % case.describe())
            print(problem)
            if args.keep:
                print("input and both outputs kept in %s" % args.keep)
            return 1
        count += 1
    print("%d cases, program and model agree" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
