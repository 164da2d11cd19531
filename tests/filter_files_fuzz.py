#!/usr/bin/env python3
"""Hostile filter and anchor files, through the built program.

Valid aliases, include, exclude and anchors files are mutated at random (bytes flipped,
inserted and deleted; quotes, commas, line ends, byte order marks and zero bytes put in; lines
doubled, swapped and cut; names of a megabyte; empty files; ratings that are no numbers), and
each is given to a run on a small game file, with the exports and the likelihood list asked
for. Every run must keep the rules a user relies on:

- it ends with status 0, 1 or 2: no signal, no sanitizer finding (status 86 in that build),
  no hang;
- standard error holds one line a problem, each beginning with "varnok: "; a run refused
  (status 2) says one thing, a run that went on (0) only warns;
- a run that did not end with 0 leaves no output behind;
- no "nan" or "inf" stands in any output, on the console or in a file (nor in a message,
  outside the names it quotes from the file);
- the JSON export parses with Python's json module and the CSV export with its csv module.

The seed makes the files and the runs the same every time. Exits 1 with what failed (the
file kept in the work folder), else 0.
"""

import argparse
import csv
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys

# Names without the letters of "nan" and "inf", so that no mutation of them spells either.
GAMES = [
    ("Stockholm", "Bolt", "1-0", "B20"),
    ("Bolt", "Deep, Blue", "1/2-1/2", "C30"),
    ("Deep, Blue", "Stockholm", "0-1", "A10"),
    ("Torch 2", "Bolt", "1-0", "E60"),
    ("Spock", "Torch 2", "0-1", "x"),
    ("Stockholm", "Spock", "1/2-1/2", "D20"),
    ('Quest "Q" 3', "Stockholm", "1-0", "B10"),
    ("Bolt", 'Quest "Q" 3', "0-1", "C40"),
    ("Spock", "Deep, Blue", "*", "A00"),
    ("Torch 2", "Stockholm", "1/2-1/2", "C11"),
]

# The files mutated: each kind valid as it stands.
SEEDS = {
    "aliases": b'Stockholm,Stock,"St, 2"\n"Deep, Blue",DB,"DB ""2"""\r\nBolt,Bolt 1,,\n\nTorch 2,T2\n',
    "include": b"Stockholm\nBolt\r\nDB\n\nT2\nSpock\n",
    "exclude": b"Spock\nNobody\r\n\nQuest \"Q\" 3\n",
    "anchors": b'\xef\xbb\xbf"Stockholm",2500\r\nBolt, 2400\n\n"Deep, Blue",2450.5\n',
}

OPTION = {"aliases": "--aliases", "include": "--include", "exclude": "--exclude",
          "anchors": "--anchors"}

# A valid file of another kind given beside the mutated one, now and then.
COMPANION = {"aliases": ("include", "--include"), "include": ("aliases", "--aliases"),
             "exclude": ("aliases", "--aliases"), "anchors": ("aliases", "--aliases")}

PIECES = [b'"', b",", b"\n", b"\r", b"\r\n", b"\0", b"\xef\xbb\xbf", b'""', b" ", b"\t",
          b"\xff", b"\xc3", b"\xe2\x82", b",,,", b'","', b"'", b"\\", b"{", b"[", b"%s", b"%n",
          b"=", b"-", b"+", b".", b"e", b"9" * 30]

RATINGS = [b"nan", b"NaN", b"inf", b"-inf", b"1e309", b"-1e309", b"1e30", b"", b"-", b"+", b".",
           b"0x10", b"2500.5.5", b"99999999999999999999999", b" 2500 ", b"2,500", b"\t2400",
           b"2500e", b"1e-400", b"-0", b"2500\0", b"25 00", b"\xef\xbb\xbf2500"]

OUTPUTS = ["general.dat", "programs.dat", "rating.dat", "cluster.dat", "e.json", "e.csv",
           "m.txt"]

NAN_OR_INF = re.compile(rb"(?i)(?<![a-z])(nan|inf|infinity)(?![a-z])")


def game_file():
    text = []
    for round_ in range(3):
        for white, black, result, eco in GAMES:
            if round_ == 1:
                white, black = black, white
            text.append('[Event "T"]\n[White "%s"]\n[Black "%s"]\n[Result "%s"]\n[ECO "%s"]\n\n'
                        "1. e4 e5 %s\n\n" % (white.replace('"', '\\"'), black.replace('"', '\\"'),
                                             result, eco, result))
    return "".join(text).encode()


def lines_of(data):
    return data.split(b"\n")


def mutate(rng, data, kind, huge):
    """One mutation of `data`."""
    choice = rng.randrange(15)
    at = rng.randrange(len(data) + 1)
    if choice == 0 and data:  # a bit flipped
        at = rng.randrange(len(data))
        return data[:at] + bytes([data[at] ^ (1 << rng.randrange(8))]) + data[at + 1:]
    if choice == 1:  # a piece put in
        return data[:at] + rng.choice(PIECES) + data[at:]
    if choice == 2:  # bytes taken out
        return data[:at] + data[at + rng.randrange(1, 9):]
    if choice == 3:  # a random byte put in
        return data[:at] + bytes([rng.randrange(256)]) + data[at:]
    if choice == 4:  # a line doubled
        lines = lines_of(data)
        k = rng.randrange(len(lines))
        return b"\n".join(lines[:k + 1] + lines[k:])
    if choice == 5:  # two lines swapped
        lines = lines_of(data)
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[i], lines[j] = lines[j], lines[i]
        return b"\n".join(lines)
    if choice == 6:  # a byte order mark, at the start or anywhere
        return (b"\xef\xbb\xbf" + data) if rng.random() < 0.5 else data[:at] + b"\xef\xbb\xbf" + data[at:]
    if choice == 7:  # the line ends all "\r\n", all "\r", or none
        how = rng.randrange(3)
        if how == 0:
            return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        if how == 1:
            return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r")
        return data.replace(b"\n", b"")
    if choice == 8:  # zero bytes
        for _ in range(rng.randrange(1, 4)):
            at = rng.randrange(len(data) + 1)
            data = data[:at] + b"\0" + data[at:]
        return data
    if choice == 9:  # a huge name
        name = bytes([rng.choice(b"XYZ ")]) * rng.randrange(huge // 4, huge)
        return data[:at] + name + data[at:]
    if choice == 10:  # empty, or nothing but separators
        return rng.choice([b"", b"\n", b"\r\n", b",", b'"', b"\xef\xbb\xbf", b"\n\n\n", b",,\n,"])
    if choice == 11:  # cut short
        return data[:at]
    if choice == 12:  # many more rows
        rows = []
        for k in range(rng.randrange(100, 3000)):
            if kind == "anchors":
                rows.append(b"Q%d,%d" % (k, 2000 + k % 800))
            elif kind == "aliases":
                rows.append(b"Q%d,R%d,S%d" % (k, k, k))
            else:
                rows.append(b"Q%d" % k)
        return data + b"\n".join(rows) + b"\n"
    if choice == 13:  # quotes around, or inside, a name
        lines = lines_of(data)
        k = rng.randrange(len(lines))
        lines[k] = b'"' + lines[k] + rng.choice([b'"', b"", b'""', b'"x'])
        return b"\n".join(lines)
    # A rating that is no number (the anchors), or a field more or less (the others).
    lines = lines_of(data)
    k = rng.randrange(len(lines))
    if kind == "anchors":
        lines[k] = lines[k].rsplit(b",", 1)[0] + b"," + rng.choice(RATINGS)
    else:
        lines[k] = lines[k] + rng.choice([b",", b",,", b',""', b",\r"])
    return b"\n".join(lines)


def quoted_removed(line):
    return re.sub(rb"'[^'\n]*'", b"''", line)


def check_run(kind, status, stdout, stderr, written, data):
    """What is wrong with one run, or an empty list."""
    wrong = []
    if status not in (0, 1, 2):
        wrong.append("status %d" % status)
    if stderr and not stderr.endswith(b"\n"):
        wrong.append("standard error does not end with a line end")
    messages = []
    for line in stderr.split(b"\n")[:-1] if stderr else []:
        if line.startswith(b"varnok: "):
            messages.append(line)
        else:
            # A line end inside a name is shown as an escape: a message is one line.
            wrong.append("a line of standard error that is no message: %r" % line[:200])
    problems = [m for m in messages if not m.startswith(b"varnok: warning: ")]
    if status == 2 and len(problems) != 1:
        wrong.append("%d problems said for a refused run" % len(problems))
    if status == 0 and problems:
        wrong.append("a run that went on says more than a warning")
    for name, bytes_ in [("standard output", stdout)] + sorted(written.items()):
        if NAN_OR_INF.search(bytes_):
            wrong.append("nan or inf in %s" % name)
    if NAN_OR_INF.search(quoted_removed(stderr)):
        wrong.append("nan or inf in a message")
    if status != 0 and written:
        wrong.append("outputs of a run that failed: %s" % ", ".join(sorted(written)))
    if "e.json" in written:
        try:
            json.loads(written["e.json"].decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            wrong.append("the JSON export does not parse: %s" % error)
    if "e.csv" in written:
        try:
            list(csv.reader(io.StringIO(written["e.csv"].decode("utf-8"), newline="")))
        except (UnicodeDecodeError, csv.Error) as error:
            wrong.append("the CSV export does not parse: %s" % error)
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True, help="a folder made anew for the runs")
    parser.add_argument("--files", type=int, default=4000)
    parser.add_argument("--huge", type=int, default=1 << 20, help="the longest name put in")
    parser.add_argument("--seed", type=int, default=36)
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "g.pgn"), "wb") as f:
        f.write(game_file())
    for kind, data in SEEDS.items():
        with open(os.path.join(work, "valid-" + kind), "wb") as f:
            f.write(data)

    rng = random.Random(args.seed)
    kinds = sorted(SEEDS)
    statuses = {}
    failures = 0
    for n in range(args.files):
        kind = kinds[n % len(kinds)]
        data = SEEDS[kind]
        for _ in range(rng.choice([1, 1, 2, 3, 5])):
            data = mutate(rng, data, kind, args.huge)
        name = "f-" + kind
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
        command = [program, OPTION[kind], name, "--json", "e.json", "--csv", "e.csv"]
        if kind == "anchors":
            command += ["--ml-list", "m.txt"]
        if rng.random() < 0.3:
            other, option = COMPANION[kind]
            command += [option, "valid-" + other]
        command.append("g.pgn")
        for output in OUTPUTS:
            if os.path.exists(os.path.join(work, output)):
                os.remove(os.path.join(work, output))
        try:
            run = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=120)
            status, stdout, stderr = run.returncode, run.stdout, run.stderr
        except subprocess.TimeoutExpired:
            status, stdout, stderr = -999, b"", b"(no end after 120 s)\n"
        written = {}
        for output in OUTPUTS:
            path = os.path.join(work, output)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    written[output] = f.read()
        statuses[status] = statuses.get(status, 0) + 1
        wrong = check_run(kind, status, stdout, stderr, written, data)
        if wrong:
            failures += 1
            kept = os.path.join(work, "failed-%d-%s" % (n, kind))
            shutil.copyfile(os.path.join(work, name), kept)
            print("file %d (%s, kept as %s): %s" % (n, kind, kept, " ".join(command)))
            for line in wrong:
                print("  " + line)
            print("  standard error: %r" % stderr[:600])
            if failures >= 20:
                print("... and no more files tried")
                break
    print("%d files, exit statuses %s" % (n + 1, ", ".join(
        "%d: %d" % item for item in sorted(statuses.items()))))
    print("%d of %d files kept every rule" % (n + 1 - failures, n + 1))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
