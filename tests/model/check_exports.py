#!/usr/bin/env python3
"""The exports against the reports: runs the program on game files with --csv and --json, in
both modes, reads the CSV with Python's csv module and the JSON with its json module, and
writes rating.dat and programs.dat again from what they hold, with the reports' own formats
(Python's % rounds a double exactly as C's printf does). Every byte must agree.

    check_exports.py --program VARNOK FILE...
"""

import argparse
import csv
import json
import os
import subprocess
import sys
import tempfile

RATING_HEADER = ("\n\n    Program                          Elo    +   -   Games   Score   Av.Op.  "
                 "Draws\n\n")
TOURNAMENT_HEADER = ("\n\n    Program                            Score     %    Av.Op.  Elo    +   -"
                     "    Draws\n\n")


def text(raw):
    """Bytes as the reports hold them, kept whole however they are encoded."""
    return raw.decode("utf-8", "surrogateescape")


def rating_list(rows, tournament, clusters):
    """rating.dat from the CSV's rows: a header for every cluster, then its programs."""
    out = []
    for cluster in range(1, clusters + 1):
        out.append(TOURNAMENT_HEADER if tournament else RATING_HEADER)
        for row in rows:
            if int(row["cluster"]) != cluster:
                continue
            rank, name = int(row["rank"]), row["name"]
            elo, plus, minus = float(row["elo"]), float(row["plus"]), float(row["minus"])
            games, points = int(row["games"]), float(row["points"])
            score, opponents, draws = (float(row["score"]), float(row["average_opponent"]),
                                       float(row["draws_percent"]))
            if tournament:
                out.append("%3d %-30s : %5.1f/%3d  %4.1f   %4.0f   %4.0f  %3.0f %3.0f   %4.1f %%\n"
                           % (rank, name, points, games, score, opponents, elo, plus, minus,
                              draws))
            else:
                out.append("%3d %-30s : %4.0f  %3.0f %3.0f %5d   %5.1f %%   %4.0f   %4.1f %%\n"
                           % (rank, name, elo, plus, minus, games, score, opponents, draws))
    return "".join(out)


def individual_statistics(programs):
    """programs.dat from the JSON's programs and their opponents."""
    out = ["Individual statistics:"]
    for p in programs:
        name = p.get("name_bytes") and bytes.fromhex(p["name_bytes"]).decode(
            "utf-8", "surrogateescape") or p["name"]
        games, wins, draws, losses = p["games"], p["wins"], p["draws"], p["losses"]
        out.append("\n\n(%d) %-26s: " % (p["rank"], name))
        out.append("%3d (+%3d,=%3d,-%3d), %4.1f %%\n\n"
                   % (games, wins, draws, losses, (draws * 0.5 + wins) * 100.0 / games))
        for o in p["opponents"]:
            out.append("%-30s: %3d (+%3d,=%3d,-%3d), %4.1f %%\n"
                       % (o["name"], o["games"], o["wins"], o["draws"], o["losses"], o["score"]))
    return "".join(out)


def check(program, game_file, tournament, work):
    mode = "tournament" if tournament else "rating list"
    arguments = [program] + (["--tournament"] if tournament else ["--min-games", "3"]) + [
        "--start-elo", "2100", "--csv", "list.csv", "--json", "list.json", game_file]
    run = subprocess.run(arguments, cwd=work, capture_output=True, timeout=300)
    if run.returncode != 0:
        return "%s, %s: the program ended with %d: %s" % (game_file, mode, run.returncode,
                                                          run.stderr.decode(errors="replace"))
    with open(os.path.join(work, "list.csv"), newline="", encoding="utf-8",
              errors="surrogateescape") as f:
        reader = csv.DictReader(f)
        rows = list(reader)
    problems = []
    if len(set(reader.fieldnames)) != len(reader.fieldnames):
        problems.append("the CSV names a column twice: %s" % ",".join(reader.fieldnames))
    with open(os.path.join(work, "list.json"), encoding="utf-8") as f:
        document = json.load(f)
    with open(os.path.join(work, "rating.dat"), "rb") as f:
        rating = text(f.read())
    with open(os.path.join(work, "programs.dat"), "rb") as f:
        programs = text(f.read())
    with open(os.path.join(work, "cluster.dat"), "rb") as f:
        clusters = text(f.read()).count("Cluster No. ")
    if document["mode"] != mode or document["start_elo"] != 2100:
        problems.append("the JSON names mode %r and start %r" % (document["mode"],
                                                                   document["start_elo"]))
    if document["min_games"] != (None if tournament else 3):
        problems.append("the JSON names min_games %r" % document["min_games"])
    if rating_list(rows, tournament, clusters) != rating:
        problems.append("rating.dat written again from the CSV differs")
    if individual_statistics(document["programs"]) != programs:
        problems.append("programs.dat written again from the JSON differs")
    # The two exports list the same programs with the same numbers.
    for row, p in zip(rows, document["programs"]):
        for key, field in (("elo", "elo"), ("average_opponent", "average_opponent"),
                           ("draws_percent", "draws_percent"), ("score", "score")):
            if float(row[key]) != p[field]:
                problems.append("%s of %s: CSV %s, JSON %r" % (key, p["name"], row[key], p[field]))
        for key in ("cluster", "rank", "index", "games", "wins", "draws", "losses"):
            if int(row[key]) != p[key]:
                problems.append("%s of %s differs" % (key, p["name"]))
    if len(rows) != len(document["programs"]):
        problems.append("%d rows in the CSV, %d programs in the JSON" % (len(rows),
                                                                        len(document["programs"])))
    return "".join("%s, %s: %s\n" % (game_file, mode, problem) for problem in problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    failures = ""
    checked = 0
    for game_file in options.files:
        for tournament in (False, True):
            with tempfile.TemporaryDirectory() as work:
                failures += check(os.path.abspath(options.program), os.path.abspath(game_file),
                                  tournament, work)
                checked += 1
    if failures:
        sys.stdout.write(failures)
        return 1
    print("%d runs: the CSV and JSON agree with rating.dat and programs.dat" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
