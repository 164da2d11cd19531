// Error bars by parametric bootstrap: the real games drawn again from the fitted
// probabilities, each sample fitted again from the fit's own point. Every sample has its own
// generator, seeded from the seed and its number, so the samples are the same whichever
// thread draws them.
#pragma once

#include "likelihood/model_setup.h"
#include "likelihood/model_spread.h"

#include <cstdint>
#include <vector>

namespace varnok {

struct BootstrapSpread {
    // By program index: the standard deviation of its finite ratings over the samples
    // (divisor K - 1 for K of them; NaN with fewer than two), and K.
    std::vector<double> ratingDeviation;
    std::vector<std::int32_t> ratingSamples;
    // Over the samples with a maximum; NaN with fewer than two.
    double whiteDeviation = 0.0;
    double drawDeviation = 0.0;
    std::int32_t withoutMaximum = 0; // samples without a finite maximum
    ModelFit::Spread spread; // samples, sampleRow and sampled filled
};

// `fitted` and `fit` are the games and the maximum of the full fit, `members` its Finite
// programs by cluster.
BootstrapSpread bootstrapSpread(const ModelGames& fitted, const FitPoint& fit,
    const std::vector<std::vector<ProgramIndex>>& members, const ModelSetup& setup,
    const ModelSettings& settings, WorkCrew& crew);

// A generator of 64-bit numbers (xoshiro256**), seeded through SplitMix64 from (seed, stream).
struct SampleRandom {
    std::uint64_t state[4];
};
SampleRandom sampleRandom(std::uint64_t seed, std::uint64_t stream);
std::uint64_t nextRandom(SampleRandom& random);
// Uniform in [0, 1), 53 bits.
double nextUniform(SampleRandom& random);

} // namespace varnok
