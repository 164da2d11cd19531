/*
 * Turns per-colour game records into one merged entry per pair of programs, builds each program's
 * list of pairs, spreads a prior's virtual draws over them, and analyses the "scored against"
 * graph. modelGames bucket-sorts the valid entries and merges them, then calls listPairsOfPrograms
 * before shareVirtualDraws, which needs the lists to count each program's pairs. programBounds
 * runs Tarjan's components and two reachability sweeps over the lists to place each cluster's
 * programs relative to its core. fittedGames and keptGames cut the pairs down to Finite programs
 * and rebuild the lists. resultTotals and whiteAdvantageHidden read the finished lists and counts.
 */
#include "likelihood/model_games.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace varnok {

namespace {

    double sum3(const double (&counts)[3])
    {
        return counts[WHITE_WON] + counts[DRAWN] + counts[BLACK_WON];
    }

    // Whether `low` (or `high`, when `fromLow` is false) won or drew a real game of the pair.
    bool scored(const PairGames& pair, bool fromLow)
    {
        // Low scored when it won as White or as Black, or drew in either colour order; the other
        // branch mirrors this for high.
        if (fromLow) {
            return pair.lowWhite[WHITE_WON] + pair.lowWhite[DRAWN] + pair.highWhite[DRAWN]
                + pair.highWhite[BLACK_WON]
                > 0.0;
        }
        return pair.highWhite[WHITE_WON] + pair.highWhite[DRAWN] + pair.lowWhite[DRAWN]
            + pair.lowWhite[BLACK_WON]
            > 0.0;
    }

    // Marks a program not yet visited, or not yet placed in a component; programs with no pairs
    // keep it in the result.
    constexpr std::uint32_t UNSEEN = std::numeric_limits<std::uint32_t>::max();

    // The strongly connected components of the "scored against" graph (p -> q when p won or
    // drew a game against q), numbered from 0, by program index. Tarjan's algorithm with an
    // explicit stack: a chain of many thousand programs must not exhaust the call stack.
    std::vector<std::uint32_t> scoredComponents(const ModelGames& games)
    {
        // Index 0 is unused: programs run from 1 to programCount.
        const std::size_t programs = std::size_t { games.programCount } + 1;
        std::vector<std::uint32_t> component(programs, UNSEEN);
        std::vector<std::uint32_t> order(programs, UNSEEN);
        std::vector<std::uint32_t> lowLink(programs, 0);
        std::vector<ProgramIndex> open; // visited, component not yet known
        struct Frame {
            ProgramIndex program;
            std::size_t edge;
        };
        std::vector<Frame> calls;
        std::uint32_t visited = 0;
        std::uint32_t components = 0;
        for (ProgramIndex root = 1; root < programs; ++root) {
            // Programs without any pair are never roots and, having no edges, are never reached,
            // so they keep component UNSEEN.
            if (order[root] != UNSEEN || games.start[root] == games.start[root + 1]) {
                continue;
            }
            // order is the discovery number; lowLink is the smallest discovery number of a still
            // open program reachable from this program's subtree.
            order[root] = lowLink[root] = visited++;
            open.push_back(root);
            calls.push_back({ root, games.start[root] });
            while (!calls.empty()) {
                Frame& frame = calls.back();
                const ProgramIndex p = frame.program;
                // frame.edge advances before any push, so when this frame is resumed it continues
                // at the next pair.
                if (frame.edge < games.start[p + 1]) {
                    const PairGames& pair = games.pairs[games.pairOf[frame.edge++]];
                    const bool fromLow = pair.low == p;
                    // A pair in which p neither won nor drew gives no edge from p.
                    if (!scored(pair, fromLow)) {
                        continue;
                    }
                    const ProgramIndex q = fromLow ? pair.high : pair.low;
                    if (order[q] == UNSEEN) {
                        order[q] = lowLink[q] = visited++;
                        open.push_back(q);
                        calls.push_back({ q, games.start[q] });
                    } else if (component[q] == UNSEEN) {
                        lowLink[p] = std::min(lowLink[p], order[q]);
                    }
                    continue;
                }
                // p's list is done: its link passes to the frame that descended into it, as on
                // return from a recursive call.
                calls.pop_back();
                if (!calls.empty()) {
                    const ProgramIndex caller = calls.back().program;
                    lowLink[caller] = std::min(lowLink[caller], lowLink[p]);
                }
                // p roots a component made of p and every program opened after it that is still
                // open; components are numbered in the order they close.
                if (lowLink[p] == order[p]) {
                    ProgramIndex member = 0;
                    do {
                        member = open.back();
                        open.pop_back();
                        component[member] = components;
                    } while (member != p);
                    ++components;
                }
            }
        }
        return component;
    }

    // Marks every program that `from` reaches along "scored against" edges, forwards (p scored
    // against q) or backwards.
    void markReached(const ModelGames& games, const std::vector<ProgramIndex>& from,
        bool forwards, std::vector<std::uint8_t>& reached)
    {
        // Depth-first, with an explicit stack. Marks are only ever set, so a vector passed to
        // several calls gathers the reach of all of them, and a program already marked is not
        // pushed again.
        std::vector<ProgramIndex> stack;
        for (const ProgramIndex p : from) {
            reached[p] = 1;
            stack.push_back(p);
        }
        while (!stack.empty()) {
            const ProgramIndex p = stack.back();
            stack.pop_back();
            for (std::size_t e = games.start[p]; e < games.start[p + 1]; ++e) {
                const PairGames& pair = games.pairs[games.pairOf[e]];
                const bool fromLow = pair.low == p;
                const ProgramIndex q = fromLow ? pair.high : pair.low;
                // Backwards, the edge is followed when q scored against p, which is the scored
                // test taken from q's side.
                if (!reached[q] && scored(pair, forwards ? fromLow : !fromLow)) {
                    reached[q] = 1;
                    stack.push_back(q);
                }
            }
        }
    }

} // namespace

double realGames(const PairGames& pair)
{
    return sum3(pair.lowWhite) + sum3(pair.highWhite);
}

void listPairsOfPrograms(ModelGames& games)
{
    // Counts each program's pairs at index p + 1, so that the prefix sums below leave start[p] at
    // p's first entry and the last entry at twice the number of pairs. Example: pairs (1,2),
    // (1,3), (2,3) with 3 programs give start = 0, 0, 2, 4, 6.
    games.start.assign(std::size_t { games.programCount } + 2, 0);
    for (const PairGames& pair : games.pairs) {
        ++games.start[pair.low + 1];
        ++games.start[pair.high + 1];
    }
    for (std::size_t i = 1; i < games.start.size(); ++i) {
        games.start[i] += games.start[i - 1];
    }
    games.pairOf.resize(games.start.back());
    games.other.resize(games.start.back());
    // The next free entry in each program's run.
    std::vector<std::size_t> fill(games.start.begin(), games.start.end() - 1);
    // By pair, so that each program's list runs by the other's index: its pairs with lower
    // programs come in order of `low`, those with higher ones in order of `high`.
    for (std::size_t e = 0; e < games.pairs.size(); ++e) {
        const std::size_t at = fill[games.pairs[e].high]++;
        games.pairOf[at] = static_cast<std::uint32_t>(e);
        games.other[at] = games.pairs[e].low;
    }
    // Runs second, so that in each program's run its higher partners follow the lower ones filled
    // above; the runs end up ordered by partner only when `pairs` is sorted by (low, high).
    for (std::size_t e = 0; e < games.pairs.size(); ++e) {
        const std::size_t at = fill[games.pairs[e].low]++;
        games.pairOf[at] = static_cast<std::uint32_t>(e);
        games.other[at] = games.pairs[e].high;
    }
}

ModelGames modelGames(const std::vector<ColouredGames>& games, ProgramIndex programCount,
    double prior, PriorForm form)
{
    ModelGames model;
    model.programCount = programCount;
    // Without virtual draws the two forms are one: the classic one's fit.
    model.relative = form == PriorForm::Relative && prior > 0.0;
    const auto valid = [&](const ColouredGames& g) {
        // An entry needs two different programs in 1 .. programCount, no negative count and at
        // least one game; every pass below skips the others.
        return g.white != g.black && g.white >= 1 && g.black >= 1 && g.white <= programCount
            && g.black <= programCount && g.whiteWins >= 0 && g.draws >= 0 && g.blackWins >= 0
            && g.whiteWins + g.draws + g.blackWins > 0;
    };
    const auto low = [](const ColouredGames& g) { return std::min(g.white, g.black); };
    const auto high = [](const ColouredGames& g) { return std::max(g.white, g.black); };
    // The entries by the lower program first (counted out, as the list may hold millions),
    // then by the higher one within each lower program's entries.
    std::vector<std::size_t> first(std::size_t { programCount } + 2, 0);
    for (const ColouredGames& g : games) {
        if (valid(g)) {
            // Buckets are counted by the lower program; bucket 0 stays empty because a valid entry
            // has low of at least 1.
            ++first[low(g) + 1];
        }
    }
    for (std::size_t p = 1; p < first.size(); ++p) {
        first[p] += first[p - 1];
    }
    std::vector<std::size_t> sorted(first.back());
    {
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        for (std::size_t i = 0; i < games.size(); ++i) {
            if (valid(games[i])) {
                sorted[fill[low(games[i])]++] = i;
            }
        }
    }
    for (std::size_t p = 1; p + 1 < first.size(); ++p) {
        // Within each bucket, sorting by the higher program brings equal (low, high) entries
        // together. Their order among themselves does not matter, because their counts are only
        // added.
        std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(first[p]),
            sorted.begin() + static_cast<std::ptrdiff_t>(first[p + 1]),
            [&](std::size_t a, std::size_t b) { return high(games[a]) < high(games[b]); });
    }
    model.pairs.reserve(sorted.size());
    for (const std::size_t i : sorted) {
        const ColouredGames& g = games[i];
        // After sorting, the entries of one pair are adjacent, so comparing with the last pair is
        // enough to merge them. Example: (White 3, Black 1, 2 White wins) and (White 1, Black 3, 1
        // draw) become pair 1-3 with highWhite won 2 and lowWhite drawn 1.
        if (model.pairs.empty() || model.pairs.back().low != low(g) || model.pairs.back().high != high(g)) {
            model.pairs.push_back({ low(g), high(g), {}, {}, 0.0 });
        }
        double(&counts)[3] = g.white == low(g) ? model.pairs.back().lowWhite : model.pairs.back().highWhite;
        counts[WHITE_WON] += static_cast<double>(g.whiteWins);
        counts[DRAWN] += static_cast<double>(g.draws);
        counts[BLACK_WON] += static_cast<double>(g.blackWins);
    }
    // The lists come first because shareVirtualDraws divides by each program's number of pairs,
    // read from start.
    listPairsOfPrograms(model);
    shareVirtualDraws(model, prior);
    return model;
}

void shareVirtualDraws(ModelGames& games, double prior)
{
    // Degree counts distinct opponents and is at least 1 for either program of any pair, so the
    // divisions are defined.
    const auto degree = [&](ProgramIndex p) {
        return static_cast<double>(games.start[p + 1] - games.start[p]);
    };
    for (PairGames& pair : games.pairs) {
        // The negated test also gives a NaN prior no virtual draws.
        if (!(prior > 0.0)) {
            pair.virtualDraws = 0.0;
        } else if (games.relative) {
            // Example: prior 2 with deg(low) = 1 and deg(high) = 4 gives (2 + 0.5) / 4 = 0.625 per
            // colour order in the relative form, and (2 + 0.5) / 2 = 1.25 in the classic form
            // below.
            pair.virtualDraws = (prior / degree(pair.low) + prior / degree(pair.high)) / 4.0;
        } else {
            pair.virtualDraws = (prior / degree(pair.low) + prior / degree(pair.high)) / 2.0;
        }
    }
}

ModelGames keptGames(const ModelGames& games, const std::vector<std::uint8_t>& kept)
{
    ModelGames subset;
    subset.programCount = games.programCount;
    subset.model = games.model;
    subset.relative = games.relative;
    subset.drawGuard = games.drawGuard;
    // Pairs keep their order, so the rebuilt lists stay ordered by partner, and each pair keeps
    // its virtualDraws as they were.
    for (const PairGames& pair : games.pairs) {
        if (kept[pair.low] && kept[pair.high]) {
            subset.pairs.push_back(pair);
        }
    }
    listPairsOfPrograms(subset);
    return subset;
}

std::vector<Bound> programBounds(const ModelGames& games, const Clusters& clusters, double prior)
{
    // Slot 0 is unused. With a prior, every program stays Finite and the graph is not examined.
    std::vector<Bound> bound(std::size_t { games.programCount } + 1, Bound::Finite);
    if (prior > 0.0) {
        return bound;
    }
    const std::vector<std::uint32_t> component = scoredComponents(games);
    // The real games inside each component.
    std::uint32_t components = 0;
    // Components are numbered from 0 without gaps, so one past the largest number is their count.
    for (const std::uint32_t c : component) {
        if (c != UNSEEN) {
            components = std::max(components, c + 1);
        }
    }
    // The real games inside each component, and those its programs played.
    std::vector<double> inside(components, 0.0);
    std::vector<double> played(components, 0.0);
    for (const PairGames& pair : games.pairs) {
        const double real = realGames(pair);
        // Both programs of a pair have games, so neither has component UNSEEN here.
        if (component[pair.low] == component[pair.high]) {
            inside[component[pair.low]] += real;
            played[component[pair.low]] += real;
        } else {
            played[component[pair.low]] += real;
            played[component[pair.high]] += real;
        }
    }
    // Whether component a makes a better core than b: more games inside it, then more games
    // played by its programs (a chain of one-program components has none inside any).
    const auto better = [&](std::uint32_t a, std::uint32_t b) {
        return inside[a] > inside[b] || (inside[a] == inside[b] && played[a] > played[b]);
    };
    // Marks are not cleared between clusters, so each vector holds the reach of every core handled
    // so far.
    std::vector<std::uint8_t> reached(bound.size(), 0);
    std::vector<std::uint8_t> reaching(bound.size(), 0);
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        const auto members = clusters.membersOf(c);
        // Members run by index, so the first of a component met is its lowest program, and a
        // later component replaces the core only when it is strictly better.
        std::uint32_t core = UNSEEN;
        for (const ProgramIndex p : members) {
            if (p <= games.programCount && component[p] != UNSEEN
                && (core == UNSEEN || better(component[p], core))) {
                core = component[p];
            }
        }
        // A cluster with no program that has a pair keeps all its programs Finite.
        if (core == UNSEEN) {
            continue;
        }
        std::vector<ProgramIndex> coreMembers;
        for (const ProgramIndex p : members) {
            if (p <= games.programCount && component[p] == core) {
                coreMembers.push_back(p);
            }
        }
        markReached(games, coreMembers, true, reached);
        markReached(games, coreMembers, false, reaching);
        for (const ProgramIndex p : members) {
            if (p > games.programCount || component[p] == core) {
                continue;
            }
            // A program that reaches the core through scored games but is not reached from it is
            // Above; one reached from the core but not reaching it is Below. Both cannot hold
            // outside the core's component, so the rest, including programs without pairs, are
            // Undetermined.
            bound[p] = reaching[p] && !reached[p] ? Bound::Above
                : reached[p] && !reaching[p]      ? Bound::Below
                                                  : Bound::Undetermined;
        }
    }
    return bound;
}

ModelGames fittedGames(ModelGames games, const std::vector<Bound>& bound)
{
    // kept[0] stays 0, since program indices start at 1.
    std::vector<std::uint8_t> kept(bound.size(), 0);
    bool all = true;
    for (std::size_t p = 1; p < bound.size(); ++p) {
        kept[p] = bound[p] == Bound::Finite;
        all = all && kept[p];
    }
    // When every program is Finite, the games are moved out whole and the lists are not rebuilt.
    return all ? std::move(games) : keptGames(games, kept);
}

ResultTotals resultTotals(const ModelGames& games)
{
    ResultTotals totals;
    for (const PairGames& pair : games.pairs) {
        totals.whiteWins += pair.lowWhite[WHITE_WON] + pair.highWhite[WHITE_WON];
        totals.blackWins += pair.lowWhite[BLACK_WON] + pair.highWhite[BLACK_WON];
        // Classic virtual draws count as draws in each of the two colour orders; relative ones are
        // left out.
        totals.draws += pair.lowWhite[DRAWN] + pair.highWhite[DRAWN]
            + (games.relative ? 0.0 : 2.0 * pair.virtualDraws);
    }
    return totals;
}

bool whiteAdvantageHidden(const ModelGames& games)
{
    // Levels are the whole-number ratings t, built by depth-first search over each connected part;
    // NONE marks a program that has no level yet.
    constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> level(std::size_t { games.programCount } + 1, NONE);
    std::vector<ProgramIndex> stack;
    for (ProgramIndex root = 1; root <= games.programCount; ++root) {
        // Programs without pairs constrain nothing; the first program of each part is set to level
        // 0.
        if (level[root] != NONE || games.start[root] == games.start[root + 1]) {
            continue;
        }
        level[root] = 0;
        stack.assign(1, root);
        while (!stack.empty()) {
            const ProgramIndex p = stack.back();
            stack.pop_back();
            for (std::size_t e = games.start[p]; e < games.start[p + 1]; ++e) {
                const PairGames& pair = games.pairs[games.pairOf[e]];
                const double virtualDraws = games.relative ? 0.0 : pair.virtualDraws;
                const bool lowWhite = sum3(pair.lowWhite) + virtualDraws > 0.0;
                const bool highWhite = sum3(pair.highWhite) + virtualDraws > 0.0;
                // Games in both colour orders would need t_w - t_b = 1 both ways, which no ratings
                // satisfy.
                if (lowWhite && highWhite) {
                    return false;
                }
                // White one level above Black.
                const std::int64_t lowMinusHigh = lowWhite ? 1 : -1;
                const bool fromLow = pair.low == p;
                const ProgramIndex q = fromLow ? pair.high : pair.low;
                // Example: with p = low at level 0 and low as White, high is wanted at -1; seen
                // from high at -1, the same pair wants low at 0.
                const std::int64_t wanted = fromLow ? level[p] - lowMinusHigh : level[p] + lowMinusHigh;
                if (level[q] == NONE) {
                    level[q] = wanted;
                    stack.push_back(q);
                } else if (level[q] != wanted) {
                    return false;
                }
            }
        }
    }
    // Also reached when there are no pairs at all.
    return true;
}

} // namespace varnok
