/*
 * Gives error bars by parametric bootstrap. For each sample it redraws every pair's games from the
 * odds of the full fit, fits again by Newton's method starting from the full fit's point, and
 * stores each clustered program's rating in one row per program. Without a prior, each sample
 * first works out again which programs stay finite, and drops the games of the others. The
 * standard deviations are then taken over the finite entries of each row. Each sample owns a
 * generator seeded from the seed and its own index.
 */
#include "likelihood/bootstrap.h"

#include "likelihood/newton_fit.h"

#include <cmath>
#include <limits>

namespace varnok {

namespace {

    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    constexpr double INFINITE = std::numeric_limits<double>::infinity();

    // Used only for seeding: it advances `x` by a fixed odd step and mixes the result, so
    // consecutive calls give well-spread words.
    std::uint64_t splitMix(std::uint64_t& x)
    {
        x += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // `k` must lie in 1..63, since a shift by 64 is undefined; the callers pass 7 and 45.
    std::uint64_t rotate(std::uint64_t x, int k)
    {
        return (x << k) | (x >> (64 - k));
    }

    // The clusters of the Finite programs of the fit, for the bounds of a sample.
    Clusters finiteClusters(
        const std::vector<std::vector<ProgramIndex>>& members, ProgramIndex programCount)
    {
        // Slot 0 of `members` is never read, so there are size - 1 clusters. For example, {{},
        // {3,5}, {7}} gives count 2, memberStart {0,0,2,3}, members {3,5,7}, and clusterOf 1 for
        // programs 3 and 5 and 2 for program 7. Programs in no cluster keep 0.
        Clusters clusters;
        clusters.count = static_cast<ClusterIndex>(members.size() - 1);
        clusters.clusterOf.assign(std::size_t { programCount } + 1, 0);
        clusters.memberStart.assign(members.size() + 1, 0);
        for (std::size_t c = 1; c < members.size(); ++c) {
            clusters.memberStart[c + 1] = clusters.memberStart[c] + members[c].size();
            for (const ProgramIndex p : members[c]) {
                clusters.clusterOf[p] = static_cast<ClusterIndex>(c);
                clusters.members.push_back(p);
            }
        }
        return clusters;
    }

    // The standard deviation of the finite values of a row of samples (divisor K - 1 for K
    // of them), and K; NaN with fewer than two. A sample without a maximum, or one that left
    // the program out of reach, gives no value for its spread.
    struct Deviation {
        double deviation = NOT_A_NUMBER;
        std::int32_t finite = 0;
    };

    // Makes two passes, the mean first and then the squares. For example, {1, 3, inf, NaN} gives
    // finite 2, mean 2, squares 2 and deviation sqrt(2) ≈ 1.414.
    Deviation deviation(const double* row, std::size_t samples)
    {
        Deviation result;
        double sum = 0.0;
        for (std::size_t s = 0; s < samples; ++s) {
            if (std::isfinite(row[s])) {
                sum += row[s];
                ++result.finite;
            }
        }
        if (result.finite < 2) {
            return result;
        }
        const double count = static_cast<double>(result.finite);
        const double mean = sum / count;
        double squares = 0.0;
        for (std::size_t s = 0; s < samples; ++s) {
            if (std::isfinite(row[s])) {
                squares += (row[s] - mean) * (row[s] - mean);
            }
        }
        result.deviation = std::sqrt(squares / (count - 1.0));
        return result;
    }

    // A standard normal deviate (Box-Muller, from two uniforms).
    double normalDeviate(SampleRandom& random)
    {
        // Flipping to (0, 1] keeps log(u) finite; u = 1 gives a deviate of 0.
        const double u = 1.0 - nextUniform(random); // in (0, 1]
        const double v = nextUniform(random);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.14159265358979323846 * v);
    }

    // Draws `games` games from the odds into `counts`.
    void drawGames(double games, const GameOdds& odds, SampleRandom& random, double (&counts)[3])
    {
        counts[WHITE_WON] = counts[DRAWN] = counts[BLACK_WON] = 0.0;
        const double drawBelow = odds.whiteWins + odds.draw;
        // The game count is truncated to a whole number, and each game takes one uniform. With
        // whiteWins 0.4 and draw 0.3, u < 0.4 is a White win, u < 0.7 a draw, and anything else a
        // Black win.
        const auto n = static_cast<std::int64_t>(games);
        for (std::int64_t g = 0; g < n; ++g) {
            const double u = nextUniform(random);
            counts[u < odds.whiteWins ? WHITE_WON : u < drawBelow ? DRAWN : BLACK_WON] += 1.0;
        }
    }

} // namespace

SampleRandom sampleRandom(std::uint64_t seed, std::uint64_t stream)
{
    // The stream is spread by an odd multiplier before the XOR, so neighbouring sample indices
    // start SplitMix far apart. The four state words are successive outputs.
    std::uint64_t x = seed ^ (stream * 0xD1B54A32D192ED03ULL);
    SampleRandom random;
    for (std::uint64_t& word : random.state) {
        word = splitMix(x);
    }
    return random;
}

std::uint64_t nextRandom(SampleRandom& random)
{
    std::uint64_t* s = random.state;
    // The output is taken from s[1] before the state is stepped.
    const std::uint64_t result = rotate(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotate(s[3], 45);
    return result;
}

double nextUniform(SampleRandom& random)
{
    // Keeps the top 53 bits, scaled by 2^-53, so the largest value is 1 - 2^-53.
    return static_cast<double>(nextRandom(random) >> 11) * 0x1.0p-53;
}

BootstrapSpread bootstrapSpread(const ModelGames& fitted, const FitPoint& fit,
    const std::vector<std::vector<ProgramIndex>>& members, const ModelSetup& setup,
    const ModelSettings& settings, WorkCrew& crew)
{
    const auto samples = static_cast<std::size_t>(settings.simulations);
    const std::size_t programs = fitted.programCount;
    BootstrapSpread result;
    ModelFit::Spread& spread = result.spread;
    spread.samples = settings.simulations;
    spread.sampleRow.assign(programs + 1, NO_SLOT);
    // Rows are numbered in cluster order. Programs in no cluster keep NO_SLOT and get no row.
    std::uint32_t rows = 0;
    for (std::size_t c = 1; c < members.size(); ++c) {
        for (const ProgramIndex p : members[c]) {
            spread.sampleRow[p] = rows++;
        }
    }
    // Laid out row by row: program p, sample s sits at sampleRow[p] * samples + s. With 3 rows and
    // 100 samples, the row-1 program fills 100..199.
    spread.sampled.assign(std::size_t { rows } * samples, NOT_A_NUMBER);
    std::vector<double> white(samples, NOT_A_NUMBER);
    std::vector<double> draw(samples, NOT_A_NUMBER);
    std::vector<std::uint8_t> withoutMaximum(samples, 0);

    // The odds of each pair's games, `low` as White and then `high`.
    std::vector<GameOdds> odds(2 * fitted.pairs.size());
    // Computed once from the full fit and only read by the threads.
    for (std::size_t e = 0; e < fitted.pairs.size(); ++e) {
        const PairGames& pair = fitted.pairs[e];
        odds[2 * e] = gameOdds(
            fitted.model, fit.rating[pair.low], fit.rating[pair.high], fit.white, fit.draw);
        odds[2 * e + 1] = gameOdds(
            fitted.model, fit.rating[pair.high], fit.rating[pair.low], fit.white, fit.draw);
    }
    const Clusters clusters = finiteClusters(members, fitted.programCount);
    // With a prior, every program stays Finite and all games are kept. Otherwise the bounds are
    // worked out again from each sample's games.
    const bool bounded = settings.priorAuto || settings.prior > 0.0;

    // One piece of samples per thread, so that each thread copies the games once.
    const std::size_t threads = crew.helpers.size() + 1;
    // The piece size is the ceiling of samples over threads; 100 samples on 3 threads gives pieces
    // of 34, 34 and 32.
    forEachPiece(crew, samples, (samples + threads - 1) / threads, [&](std::size_t begin, std::size_t end) {
        // The fit inside a piece runs on its own thread, since the pieces already share out the
        // crew.
        WorkCrew alone(1);
        // Copied once per piece. drawGames overwrites every pair's counts, so the copy serves each
        // sample in the piece.
        ModelGames drawn = fitted;
        for (std::size_t s = begin; s < end; ++s) {
            // Seeded by the sample index, not by the thread, so a sample draws the same games
            // whichever thread runs it.
            SampleRandom random = sampleRandom(settings.seed, s);
            for (std::size_t e = 0; e < drawn.pairs.size(); ++e) {
                PairGames& pair = drawn.pairs[e];
                const PairGames& real = fitted.pairs[e];
                drawGames(real.lowWhite[0] + real.lowWhite[1] + real.lowWhite[2], odds[2 * e],
                    random, pair.lowWhite);
                drawGames(real.highWhite[0] + real.highWhite[1] + real.highWhite[2],
                    odds[2 * e + 1], random, pair.highWhite);
            }
            // Reset for each sample, because the bounds differ between samples.
            std::vector<Bound> bound(programs + 1, Bound::Finite);
            ModelGames kept;
            std::vector<std::vector<ProgramIndex>> sampleMembers = members;
            if (!bounded) {
                bound = programBounds(drawn, clusters, 0.0);
                // A cluster whose anchors left the core is off by an unbounded amount.
                for (std::size_t c = 1; c < members.size(); ++c) {
                    // If any program with an anchor or anchor weight in a cluster left Finite, the
                    // whole cluster is marked Undetermined and records NaN.
                    bool lost = false;
                    for (const ProgramIndex p : members[c]) {
                        lost = lost
                            || ((setup.anchored[p] || setup.anchorWeight[p] > 0.0)
                                && bound[p] != Bound::Finite);
                    }
                    for (const ProgramIndex p : members[c]) {
                        bound[p] = lost ? Bound::Undetermined : bound[p];
                    }
                }
                kept = fittedGames(drawn, bound);
                sampleMembers = finiteMembers(clusters, bound);
            }
            const ModelGames& sampleGames = bounded ? drawn : kept;
            FitLayout layout = fitLayout(sampleGames, sampleMembers, setup);
            layout.saddleCheck = SaddleCheck::Diagonal;
            // The prior of an anchor with an SD is one observation more: its centre drawn
            // anew about the fitted rating, after the games.
            for (std::size_t p = 0; p < layout.priorWeight.size(); ++p) {
                // The centre is drawn with SD 1/sqrt(weight); a weight of 0.04 gives an SD of 5.
                if (layout.priorWeight[p] > 0.0) {
                    layout.priorCentre[p] = fit.rating[p]
                        + normalDeviate(random) / std::sqrt(layout.priorWeight[p]);
                }
            }
            // Starts from the full fit's point, recentred to this sample's layout.
            FitPoint start = fit;
            recentre(layout, start.rating);
            if (setup.drawEstimated && !layout.drawFree) {
                start.draw = 0.0; // no draw in the sample: the estimate is 0
            }
            const FitOutcome outcome = newtonFit(layout, std::move(start), alone);
            // The sample's ratings, white and draw values all stay NaN, so it drops out of every
            // deviation.
            if (!outcome.maximumFound) {
                withoutMaximum[s] = 1;
                continue;
            }
            // Each index s belongs to one piece only, so the threads write disjoint entries.
            white[s] = outcome.point.white;
            draw[s] = outcome.point.draw;
            for (std::size_t c = 1; c < members.size(); ++c) {
                for (const ProgramIndex p : members[c]) {
                    const Bound b = bound[p];
                    // Above records +inf, Below records -inf, and Undetermined records NaN.
                    // deviation skips all three, so such samples count in no spread.
                    spread.sampled[spread.sampleRow[p] * samples + s] = b == Bound::Finite
                        ? outcome.point.rating[p]
                        : b == Bound::Above ? INFINITE
                        : b == Bound::Below ? -INFINITE
                                            : NOT_A_NUMBER;
                }
            }
        }
    });

    result.ratingDeviation.assign(programs + 1, NOT_A_NUMBER);
    result.ratingSamples.assign(programs + 1, 0);
    for (std::size_t c = 1; c < members.size(); ++c) {
        for (const ProgramIndex p : members[c]) {
            const Deviation spreadOf
                = deviation(&spread.sampled[spread.sampleRow[p] * samples], samples);
            // Anchored programs report a spread of 0, but their count of finite samples is still
            // kept.
            result.ratingDeviation[p] = setup.anchored[p] ? 0.0 : spreadOf.deviation;
            result.ratingSamples[p] = spreadOf.finite;
        }
    }
    // Parameters that are not estimated report 0.
    result.whiteDeviation = setup.whiteEstimated ? deviation(white.data(), samples).deviation : 0.0;
    result.drawDeviation = setup.drawEstimated ? deviation(draw.data(), samples).deviation : 0.0;
    for (const std::uint8_t lost : withoutMaximum) {
        result.withoutMaximum += lost;
    }
    return result;
}

} // namespace varnok
