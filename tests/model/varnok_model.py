"""A slow, literal model of one Varnok rating run (modes 1 and 2), written for the tests.

rate() takes the bytes of a game file and the answers to the prompts and returns what the
program prints on the console and the four reports it writes. It follows the program's
published behaviour step by step: the same loops in the same index order and the same order of
floating-point operations, so that every printed digit can be compared byte for byte. It is
deliberately plain and independent of the C++ sources; speed only matters as far as a few
hundred programs must still take seconds.

Behaviour of the program that goes beyond the classic fixed-table design, and is modelled here:
- no limits on programs, clusters or tag lengths; counts are unbounded integers;
- the game file is read with every "\\r\\n" taken as "\\n" (one left-to-right pass);
- a zero byte ends a tag's name or value as in a C string (the scan still goes on to the quote);
- a Result tag before the file has had both a White and a Black tag counts nowhere, but its
  code is still the last result code;
- an ECO tag before the first Result tag is counted;
- general.dat of a file without finished games prints every share as 0.0;
- the pause after a bad ECO tag prints nothing (the harness input has no console echo).
"""

import math

INTERNAL_BASE_RATING = 2400.0
SCORE_CLIP_LOW = 0.0306534
SCORE_CLIP_HIGH = 0.9693466
DELTA_CLIP = 600.0
CONVERGENCE_LIMIT = 0.001
PASS_LIMIT = 1000
MARGIN_FACTOR = 2.0

WHITE_WIN = 1
BLACK_WIN = -1
DRAW = 0
UNFINISHED = 100
OTHER_RESULT = -100  # any value other than the four known results: not Unfinished

WHITE_SPACE = b" \t\n\v\f\r"  # what the "\n" directive of a scan format skips (isspace)

BANNER = b"\nVarnok Version 1.1c_32\n" + b"--------------------------\n\n"
MENU = b"Choose program mode:\n\n" + b"(1) Rating list\n" + b"(2) Tournament\n" + \
    b"(3) Single competition\n"
ECO_ERROR = b"Fehler bei ECO-Zuordnung !\n"

HEADER_RATING_LIST = (b"\n\n    Program                          Elo    +   -   Games   Score   "
                      b"Av.Op.  Draws\n\n")
HEADER_TOURNAMENT = (b"\n\n    Program                            Score     %    Av.Op.  Elo    "
                     b"+   -    Draws\n\n")
LINE_RATING_LIST = b"%3d %-30s : %4.0f  %3.0f %3.0f %5d   %5.1f %%   %4.0f   %4.1f %%\n"
LINE_TOURNAMENT = b"%3d %-30s : %5.1f/%3d  %4.1f   %4.0f   %4.0f  %3.0f %3.0f   %4.1f %%\n"


# ---------------------------------------------------------------------------------------------
# Formulas


def performance_delta(p):
    if p < SCORE_CLIP_LOW:
        return -DELTA_CLIP
    if p > SCORE_CLIP_HIGH:
        return DELTA_CLIP
    return 400.0 * math.log10(p / (1.0 - p))


def score_deviations(wins, draws, losses, p):
    if wins + draws == 0 or draws + losses == 0 or wins + losses == 0 or \
            wins + draws + losses == 0:
        return 0.0, 0.0
    n = wins + draws + losses
    d = float(draws)
    w = float(wins)
    l = float(losses)
    if p < 0.5:
        upper = math.sqrt(((0.5 - p) * (0.5 - p) * d + (1.0 - p) * (1.0 - p) * w) /
                          float(draws + wins))
        lower = math.sqrt((0.0 - p) * (0.0 - p))
    elif p > 0.5:
        lower = math.sqrt(((0.5 - p) * (0.5 - p) * d + (0.0 - p) * (0.0 - p) * l) /
                          float(draws + losses))
        upper = math.sqrt((1.0 - p) * (1.0 - p))
    else:
        lower = math.sqrt(((0.5 - p) * (0.5 - p) * d + (0.0 - p) * (0.0 - p) * l +
                           (1.0 - p) * (1.0 - p) * w) / float(draws + losses + wins))
        upper = lower
    root = math.sqrt(float(n - 1))
    return upper / root, lower / root


def plus_margin(p, upper, k):
    return performance_delta(p + k * upper) - performance_delta(p)


def minus_margin(p, lower, k):
    return performance_delta(p - k * lower) - performance_delta(p)


# ---------------------------------------------------------------------------------------------
# The store


class Store:
    def __init__(self):
        self.names = [None]  # slot 0 never used
        self.index_of = {}
        # (white, black) -> [white wins, black wins, draws]
        self.cells = {}
        self.finished = 0
        self.white_wins = 0
        self.black_wins = 0
        self.draws = 0
        self.unfinished = 0
        self.eco = {c: 0 for c in b"ABCDE"}

    @property
    def count(self):
        return len(self.names) - 1

    def find_or_add(self, name):
        index = self.index_of.get(name)
        if index is None:
            self.names.append(name)
            index = len(self.names) - 1
            self.index_of[name] = index
        return index


def c_string(part):
    """A tag part as the program holds it: up to the first zero byte."""
    zero = part.find(b"\0")
    return part if zero < 0 else part[:zero]


# ---------------------------------------------------------------------------------------------
# The tag reader


def read_tags(data, store):
    """Reads a whole game file into the store; returns the console text it prints."""
    console = []
    data = data.replace(b"\r\n", b"\n")
    size = len(data)
    pos = 0
    in_comment = False
    current_white = None
    current_black = None
    seen_white = False
    seen_black = False
    last_result = None  # no Result tag yet: not Unfinished
    while pos < size:
        ch = data[pos]
        pos += 1
        if ch == 0x7B:  # {
            in_comment = True
        elif ch == 0x7D:  # }
            in_comment = False
        if ch != 0x5B or in_comment:  # [
            continue
        # The tag: name part, quote, value part, quote, one more byte, white space.
        end = data.find(b'"', pos)
        if end < 0:
            end = size
        name = c_string(data[pos:end])
        pos = end
        if pos < size:
            pos += 1  # opening quote
        end = data.find(b'"', pos)
        if end < 0:
            end = size
        value = c_string(data[pos:end])
        pos = end
        if pos < size:
            pos += 1  # closing quote
        if pos < size:
            pos += 1  # the byte after the closing quote, normally "]"
        while pos < size and data[pos] in WHITE_SPACE:
            pos += 1

        if name == b"White ":
            current_white = store.find_or_add(value)
            seen_white = True
        elif name == b"Black ":
            current_black = store.find_or_add(value)
            seen_black = True
        elif name == b"Result ":
            last_result = classify_result(store, current_white, current_black, value,
                                          seen_white and seen_black)
        elif name == b"ECO ":
            if last_result != UNFINISHED:
                if not tally_eco(store, value):
                    console.append(ECO_ERROR)
    return b"".join(console)


def classify_result(store, white, black, value, counted):
    if value == b"1-0":
        code, slot = WHITE_WIN, 0
    elif value == b"0-1":
        code, slot = BLACK_WIN, 1
    elif value == b"1/2-1/2":
        code, slot = DRAW, 2
    elif value == b"*":
        code, slot = UNFINISHED, None
    else:
        return OTHER_RESULT
    if not counted:
        return code
    if slot is None:
        store.unfinished += 1
        return code
    store.finished += 1
    if code == WHITE_WIN:
        store.white_wins += 1
    elif code == BLACK_WIN:
        store.black_wins += 1
    else:
        store.draws += 1
    cell = store.cells.setdefault((white, black), [0, 0, 0])
    cell[slot] += 1
    return code


def tally_eco(store, value):
    """Counts an ECO tag under its first letter; False for a code that fits no letter."""
    if value and value[0] in store.eco:
        store.eco[value[0]] += 1
        return True
    return False


# ---------------------------------------------------------------------------------------------
# General statistics


def share(count, total):
    return float(count) * 100.0 / float(total) if total != 0 else 0.0


def general_report(store):
    fg = store.finished
    out = []
    out.append(b"\nGames        : %6d (finished)\n" % fg)
    out.append(b"\nWhite Wins   : %6d (%4.1f %%)\n" % (store.white_wins,
                                                     share(store.white_wins, fg)))
    out.append(b"Black Wins   : %6d (%4.1f %%)\n" % (store.black_wins,
                                                     share(store.black_wins, fg)))
    out.append(b"Draws        : %6d (%4.1f %%)\n" % (store.draws, share(store.draws, fg)))
    out.append(b"Unfinished   : %6d\n" % store.unfinished)
    if fg != 0:
        white_perf = (float(store.draws) * 0.5 + float(store.white_wins)) * 100.0 / float(fg)
        black_perf = (float(store.draws) * 0.5 + float(store.black_wins)) * 100.0 / float(fg)
    else:
        white_perf = black_perf = 0.0
    out.append(b"\nWhite Perf.  : %2.1f %%\n" % white_perf)
    out.append(b"Black Perf.  : %2.1f %%\n" % black_perf)
    out.append(b"\n")
    for letter in b"ABCDE":
        count = store.eco[letter]
        out.append(b"ECO %c = %6d Games (%4.1f %%)\n" % (letter, count, share(count, fg)))
    return b"".join(out)


class Totals:
    def __init__(self, store):
        n = store.count
        self.games = [0] * (n + 1)
        self.wins = [0] * (n + 1)
        self.losses = [0] * (n + 1)
        self.draws = [0] * (n + 1)
        # pair[i] = {j: (won, lost, drawn)} for j != i with at least one finished game
        self.pair = [dict() for _ in range(n + 1)]
        for (w, b), (ww, bw, dr) in store.cells.items():
            if w == b or ww + bw + dr == 0:
                continue
            for me, other, won, lost in ((w, b, ww, bw), (b, w, bw, ww)):
                rec = self.pair[me].get(other, (0, 0, 0))
                self.pair[me][other] = (rec[0] + won, rec[1] + lost, rec[2] + dr)
        # Per-program totals, over the opponents in increasing index order.
        self.opponents = [None] * (n + 1)
        for i in range(1, n + 1):
            self.opponents[i] = sorted(self.pair[i])
            for j in self.opponents[i]:
                won, lost, tied = self.pair[i][j]
                self.wins[i] += won
                self.losses[i] += lost
                self.draws[i] += tied
                self.games[i] += won + lost + tied

    def pair_games(self, i, j):
        rec = self.pair[i].get(j)
        return 0 if rec is None else rec[0] + rec[1] + rec[2]


# ---------------------------------------------------------------------------------------------
# Cluster analysis


def analyse_clusters(store, totals):
    """Returns (cluster_of, cluster_count, cluster_members, itoffset, cluster.dat bytes)."""
    n = store.count
    cluster_of = [0] * (n + 1)
    count = 0
    for i in range(1, n + 1):
        if cluster_of[i] != 0 or totals.games[i] == 0:
            continue
        count += 1
        cluster_of[i] = count
        stack = [i]
        while stack:
            p = stack.pop()
            for j in totals.opponents[p]:
                if cluster_of[j] == 0:
                    cluster_of[j] = count
                    stack.append(j)
    members = [[] for _ in range(count + 1)]
    for i in range(1, n + 1):
        if cluster_of[i] != 0:
            members[cluster_of[i]].append(i)
    out = []
    itoffset = [0.0] * (count + 1)
    for c in range(1, count + 1):
        out.append(b"Cluster No. %d:\n\n" % c)
        offset = 0.0
        cluster_games = 0
        for i in members[c]:
            out.append(b"%-30s (%d)\n" % (store.names[i], len(totals.opponents[i])))
            cluster_games += totals.games[i]
            fraction = (float(totals.wins[i]) * 1.0 + float(totals.draws[i]) * 0.5) / \
                float(totals.games[i])
            offset = performance_delta(fraction) * float(totals.games[i]) + offset
        offset = offset / float(cluster_games)
        itoffset[c] = offset
        out.append(b"\n%d programs, %d games\n" % (len(members[c]), cluster_games // 2))
        out.append(b"\nitoffset = %f\n\n\n" % offset)
    return cluster_of, count, members, itoffset, b"".join(out)


# ---------------------------------------------------------------------------------------------
# Rating iteration


def iterate_ratings(store, totals, cluster_of, itoffset):
    n = store.count
    score = [0.0] * (n + 1)
    rating = [0.0] * (n + 1)
    previous = [INTERNAL_BASE_RATING] * (n + 1)
    previous[0] = 0.0
    average = [0.0] * (n + 1)
    plus = [0.0] * (n + 1)
    minus = [0.0] * (n + 1)
    active = [i for i in range(1, n + 1) if totals.games[i] != 0]
    # The weight of each opponent, in increasing index order; opponents without a game in
    # common add nothing to the sum and are left out.
    weighted = {}
    perf = {}
    offset = {}
    for i in active:
        gi = float(totals.games[i])
        weighted[i] = [(j, float(totals.pair_games(i, j)) * 1.0 / gi)
                       for j in totals.opponents[i]]
        score[i] = (float(totals.wins[i]) * 1.0 + float(totals.draws[i]) * 0.5) / gi
        perf[i] = performance_delta(score[i])
        offset[i] = itoffset[cluster_of[i]]
    passes = 0
    while True:
        passes += 1
        for i in active:
            total = 0.0
            for j, weight in weighted[i]:
                total += weight * previous[j]
            average[i] = total
            value = total + perf[i] - offset[i]
            rating[i] = (value + previous[i]) * 0.5
        largest = 0.0
        for i in active:
            change = abs(rating[i] - previous[i])
            if change > largest:
                largest = change
            previous[i] = rating[i]
        if not (largest > CONVERGENCE_LIMIT and passes <= PASS_LIMIT):
            break
    for i in active:
        upper, lower = score_deviations(totals.wins[i], totals.draws[i], totals.losses[i],
                                        score[i])
        plus[i] = plus_margin(score[i], upper, MARGIN_FACTOR)
        minus[i] = minus_margin(score[i], lower, MARGIN_FACTOR)
    return passes, score, rating, average, plus, minus


# ---------------------------------------------------------------------------------------------
# Rating list and individual statistics


def program_entry(store, totals, p, number):
    g = totals.games[p]
    w = totals.wins[p]
    d = totals.draws[p]
    l = totals.losses[p]
    out = [b"\n\n(%d) %-26s: " % (number, store.names[p]),
           b"%3d (+%3d,=%3d,-%3d), %4.1f %%\n\n" % (
               g, w, d, l, (float(d) * 0.5 + float(w)) * 100.0 / float(g))]
    for j in totals.opponents[p]:
        won, lost, tied = totals.pair[p][j]
        games = won + lost + tied
        if games == 0:
            continue
        percent = 100.0 * ((float(won) * 1.0 + float(tied) * 0.5) / float(games))
        out.append(b"%-30s: %3d (+%3d,=%3d,-%3d), %4.1f %%\n" % (
            store.names[j], games, won, tied, lost, percent))
    return b"".join(out)


def rating_list(store, totals, mode, start_elo, min_games, cluster_count, members, itoffset,
                iteration):
    passes, score, rating, average, plus, minus = iteration
    rating_out = []
    programs_out = [b"Individual statistics:"]
    n = store.count
    listed = [False] * (n + 1)
    for i in range(1, n + 1):
        listed[i] = not (mode == "1" and totals.games[i] < min_games)
        if totals.games[i] == 0:
            listed[i] = False
    key = rating if mode == "1" else score
    for c in range(1, cluster_count + 1):
        rating_out.append(HEADER_RATING_LIST if mode == "1" else HEADER_TOURNAMENT)
        rank = 0
        while True:
            best = None
            for i in members[c]:
                if listed[i] and (best is None or key[i] > key[best]):
                    best = i
            if best is None:
                break
            i = best
            rank += 1
            shown = (rating[i] - INTERNAL_BASE_RATING) + float(start_elo)
            shown_opp = ((average[i] - INTERNAL_BASE_RATING) + float(start_elo)) - itoffset[c]
            score_percent = 100.0 * score[i]
            draws_percent = float(totals.draws[i]) * 100.0 / float(totals.games[i])
            if mode == "1":
                rating_out.append(LINE_RATING_LIST % (
                    rank, store.names[i], shown, abs(plus[i]), abs(minus[i]), totals.games[i],
                    score_percent, shown_opp, draws_percent))
            else:
                points = float(totals.wins[i]) * 1.0 + float(totals.draws[i]) * 0.5
                rating_out.append(LINE_TOURNAMENT % (
                    rank, store.names[i], points, totals.games[i], score_percent, shown_opp,
                    shown, abs(plus[i]), abs(minus[i]), draws_percent))
            listed[i] = False
            programs_out.append(program_entry(store, totals, i, rank))
    return b"".join(rating_out), b"".join(programs_out)


# ---------------------------------------------------------------------------------------------
# The run


def rate(pgn, mode, start_elo, min_games, file_name):
    """One rating run of mode "1" or "2" on the game file `pgn`, typed name `file_name`.

    Returns (console bytes, {report name: bytes}). The run time is printed as 0 seconds.
    """
    if mode not in ("1", "2"):
        raise ValueError("mode must be '1' or '2'")
    if isinstance(file_name, str):
        file_name = file_name.encode("latin-1")
    full_name = c_string(file_name) + b".pgn"
    console = [BANNER, MENU, b"\nName of pgn-file = ", b"Start Elo = "]
    if mode == "1":
        console.append(b"Minimum number of games = ")
    store = Store()
    console.append(b"\nReading %s... " % full_name)
    console.append(read_tags(pgn, store))
    console.append(b"%d programs, " % store.count)
    console.append(b"%d games\n" % store.finished)

    reports = {"general.dat": general_report(store)}
    totals = Totals(store)

    console.append(b"Analysing database structure... ")
    cluster_of, cluster_count, members, itoffset, cluster_text = analyse_clusters(store, totals)
    console.append(b"%d cluster(s)\n" % cluster_count)
    reports["cluster.dat"] = cluster_text

    console.append(b"Calculating ELO ratings... ")
    iteration = iterate_ratings(store, totals, cluster_of, itoffset)
    passes = iteration[0]
    if passes >= PASS_LIMIT:
        console.append(b"Iteration failed - degenerate database\n")
    console.append(b"%d iterations\n" % passes)

    rating_text, programs_text = rating_list(store, totals, mode, start_elo, min_games,
                                             cluster_count, members, itoffset, iteration)
    reports["rating.dat"] = rating_text
    reports["programs.dat"] = programs_text

    if mode == "2":
        for i in range(1, store.count + 1):
            if totals.games[i] != totals.games[1]:
                console.append(b"Different number of games - No valid tournament database.\n")
                break

    console.append(b"\nGeneral statistics in 'general.dat'\n")
    console.append(b"Individual statistics in 'programs.dat'\n")
    console.append(b"Rating list in 'rating.dat'\n")
    console.append(b"Database structure in 'cluster.dat'\n\n")
    console.append(b"CPU time = %d sec\n" % 0)
    return b"".join(console), reports
