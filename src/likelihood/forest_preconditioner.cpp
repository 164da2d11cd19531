/*
 * Builds a spanning forest over the free programs from the pairs with most games, then factors and
 * solves a tree-shaped system with it. plantForest picks pairs by Kruskal's rule over a counting
 * sort, then lays each tree out breadth-first so every parent precedes its children, and records
 * for each child its entry in ModelGames::pairOf for the parent pair. forestPivots must run at the
 * same evaluation before solveForest, which reads its pivots; both eliminate from the leaves up by
 * walking the order backwards.
 */
#include "likelihood/forest_preconditioner.h"

#include <algorithm>

namespace varnok {

namespace {

    // A root whose pivot is below this share of its diagonal has none: its tree had nothing
    // else on the diagonal, and its level is free.
    constexpr double ROOT_PIVOT = 1e-9;

} // namespace

Forest plantForest(const ModelGames& games, const std::vector<std::uint8_t>& free)
{
    // Program indices start at 1: entry 0 of free and of every per-program array is unused.
    const std::size_t programs = free.size() - 1;
    // Kruskal's algorithm over the pairs between free programs, most games first (counted
    // out, a count past 65535 as 65535; ties in the pairs' order), with a union-find of
    // halving paths.
    constexpr std::size_t MOST = 65535;
    // Counting sort: first[k + 1] counts the pairs of rank k, and after the prefix sums first[k]
    // is where rank k starts, so ties keep the pairs' order.
    std::vector<std::size_t> first(MOST + 2, 0);
    std::vector<std::uint32_t> rank(games.pairs.size(), 0);
    for (std::size_t e = 0; e < games.pairs.size(); ++e) {
        if (free[games.pairs[e].low] && free[games.pairs[e].high]) {
            // More games give a lower rank. Example: 100000 games clamp to 65535, rank 0; 2.5
            // games give 65532.5, truncated to 65532, the same rank as 3 games.
            rank[e] = static_cast<std::uint32_t>(MOST - std::min<double>(realGames(games.pairs[e]), MOST));
            ++first[rank[e] + 1];
        } else {
            rank[e] = MOST + 1; // not a pair of the forest
        }
    }
    for (std::size_t k = 1; k < first.size(); ++k) {
        first[k] += first[k - 1];
    }
    // first.back() counts only the forest's pairs, since rank MOST + 1 is never counted.
    std::vector<std::uint32_t> order(first.back());
    for (std::size_t e = 0; e < games.pairs.size(); ++e) {
        if (rank[e] <= MOST) {
            order[first[rank[e]]++] = static_cast<std::uint32_t>(e);
        }
    }
    std::vector<ProgramIndex> root(programs + 1);
    for (std::size_t p = 0; p <= programs; ++p) {
        root[p] = static_cast<ProgramIndex>(p);
    }
    // Path halving: each step points a node at its grandparent, shortening later finds.
    const auto find = [&](ProgramIndex p) {
        while (root[p] != p) {
            root[p] = root[root[p]];
            p = root[p];
        }
        return p;
    };
    std::vector<std::uint32_t> chosen;
    for (const std::uint32_t e : order) {
        const ProgramIndex a = find(games.pairs[e].low);
        const ProgramIndex b = find(games.pairs[e].high);
        if (a != b) {
            // The larger root joins the smaller, so each set's root is its lowest program; a pair
            // closing a cycle is skipped.
            root[std::max(a, b)] = std::min(a, b);
            chosen.push_back(e);
        }
    }
    // The chosen pairs of each program, then each tree in breadth-first order from its
    // lowest program.
    std::vector<std::size_t> start(programs + 2, 0);
    for (const std::uint32_t e : chosen) {
        ++start[games.pairs[e].low + 1];
        ++start[games.pairs[e].high + 1];
    }
    for (std::size_t p = 1; p < start.size(); ++p) {
        start[p] += start[p - 1];
    }
    std::vector<std::uint32_t> tree(start.back());
    {
        // A copy of the offsets advances as slots fill, leaving start intact for the walk.
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (const std::uint32_t e : chosen) {
            tree[fill[games.pairs[e].low]++] = e;
            tree[fill[games.pairs[e].high]++] = e;
        }
    }
    Forest forest;
    forest.parent.assign(programs + 1, 0);
    forest.entry.assign(programs + 1, 0);
    std::vector<std::uint8_t> seen(programs + 1, 0);
    // Scanning upward makes each tree's root its lowest free program, which keeps parent 0.
    for (ProgramIndex top = 1; top <= programs; ++top) {
        if (!free[top] || seen[top]) {
            continue;
        }
        seen[top] = 1;
        std::size_t next = forest.order.size();
        forest.order.push_back(top);
        // The growing order itself serves as the breadth-first queue.
        for (; next < forest.order.size(); ++next) {
            const ProgramIndex v = forest.order[next];
            for (std::size_t k = start[v]; k < start[v + 1]; ++k) {
                const PairGames& pair = games.pairs[tree[k]];
                const ProgramIndex w = pair.low == v ? pair.high : pair.low;
                if (!seen[w]) {
                    seen[w] = 1;
                    forest.parent[w] = v;
                    // A linear scan of w's entries from games.start[w] finds the one for this
                    // pair.
                    std::size_t entry = games.start[w];
                    while (games.pairOf[entry] != tree[k]) {
                        ++entry;
                    }
                    forest.entry[w] = entry;
                    forest.order.push_back(w);
                }
            }
        }
    }
    return forest;
}

void forestPivots(const Forest& forest, const Evaluation& at, std::vector<double>& pivot)
{
    pivot = at.diagonal;
    // Reverse order visits each child before its parent; a child whose pivot is not positive takes
    // nothing from it.
    for (std::size_t k = forest.order.size(); k-- > 0;) {
        const ProgramIndex v = forest.order[k];
        const ProgramIndex parent = forest.parent[v];
        if (parent != 0 && pivot[v] > 0.0) {
            const double w = at.weight[forest.entry[v]];
            // Example: a child with pivot 4 and weight 2 takes 1 from its parent's pivot.
            pivot[parent] -= w * (w / pivot[v]);
        }
    }
}

void solveForest(const Forest& forest, const Evaluation& at, const std::vector<double>& pivot,
    const std::vector<double>& r, std::vector<double>& z)
{
    // Only the forest's programs are written; other entries of z are left as they were.
    for (const ProgramIndex v : forest.order) {
        z[v] = r[v];
    }
    for (std::size_t k = forest.order.size(); k-- > 0;) {
        const ProgramIndex v = forest.order[k];
        const ProgramIndex parent = forest.parent[v];
        if (parent != 0 && pivot[v] > 0.0) {
            // Same order and same skipped children as forestPivots, as for a system whose
            // off-diagonal forest entries are -weight.
            z[parent] += (at.weight[forest.entry[v]] / pivot[v]) * z[v];
        }
    }
    // Forward order solves each parent before its children read z[parent].
    for (const ProgramIndex v : forest.order) {
        const ProgramIndex parent = forest.parent[v];
        if (parent == 0) {
            // Example: diagonal 5 and pivot 4e-9 fall at or below 5e-9, so this root's value is 0.
            z[v] = pivot[v] > ROOT_PIVOT * at.diagonal[v] ? z[v] / pivot[v] : 0.0;
        } else {
            z[v]
                = pivot[v] > 0.0 ? (z[v] + at.weight[forest.entry[v]] * z[parent]) / pivot[v] : 0.0;
        }
    }
}

} // namespace varnok
