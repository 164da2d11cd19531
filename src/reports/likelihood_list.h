// The maximum-likelihood rating list, as a text report in the spirit of "rating.dat": the
// fitted white advantage and draw parameter above it, then cluster by cluster every listed
// program with its rating, error, LOS over the next, games, score, draws and average opponent.
#pragma once

#include "likelihood/likelihood_model.h"
#include "likelihood/likelihood_order.h"
#include "likelihood/rated_database.h"
#include "platform/report_files.h"
#include "reports/rating_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnok {

// The model's name as the list and the page give it.
const char* modelName(OutcomeModel model);

// The prior of the list's fit as the list and the page give it: as given, or where it was
// chosen by the evidence rounded to two significant digits ("2.2", "0.25", "16").
std::string priorText(const ModelFit& fit, const ModelSettings& settings);

// How the list shows a rating that is not finite: "+inf", "-inf", or "?" where it is
// undetermined.
const char* boundText(Bound bound);

// How a program's error shows.
enum class ShownError : std::uint8_t {
    Number, // the fit's error
    Anchor, // an anchor's: "anchor" in the list and on the page, 0 in the exports
    // None: "-" in the list and on the page, empty in the CSV, null in the JSON. A program
    // without a finite rating; one whose rating its cluster's average fixes alone (a core of
    // one program); with simulations, one with a finite rating in fewer than two samples.
    None,
};
ShownError shownError(const ModelFit& fit, ProgramIndex p);

// The bound of a program without a finite rating (prior 0: a lower one above its cluster's
// core, an upper one below), where its profile likelihood gives one.
std::optional<double> boundOf(const ModelFit& fit, ProgramIndex p);

// With simulations, the samples that gave a rating to fewer than all: those without a maximum,
// and the programs (of a finite rating in the fit) that some of the others left out of reach.
struct SamplesLeftOut {
    std::int32_t withoutMaximum = 0;
    std::int64_t programsOutOfReach = 0;
    bool any() const { return withoutMaximum > 0 || programsOutOfReach > 0; }
};
SamplesLeftOut samplesLeftOut(const LikelihoodListing& model);

// Where the error bars and LOS of a fit come from.
enum class ErrorSource : std::uint8_t {
    Curvature, // the full covariance of every cluster
    Simulation, // the samples of the parametric bootstrap
    EachAlone, // the curvature, with each rating alone in some cluster (too large or singular)
};
ErrorSource errorSource(const LikelihoodListing& model);

// The LOS of `p` over the next program of its cluster's likelihood list, when both are
// finite: empty for the last, where one is unbounded, or where it cannot be had.
std::optional<double> losOverNext(const RatedDatabase& rated, ProgramIndex p);

// The games-weighted average of the likelihood ratings of p's opponents, those with a finite
// rating; empty when it has none.
std::optional<double> likelihoodAverageOpponent(const RatedDatabase& rated, ProgramIndex p);

// Writes the list; where the model waits for more games (`rated.likelihood` null), the
// header and why it waits.
void writeLikelihoodList(ReportFile& report, const RatedDatabase& rated);

} // namespace varnok
