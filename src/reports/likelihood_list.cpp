/*
 * Writes the maximum-likelihood rating list: a header describing the fit, then a table for each
 * cluster. writeLikelihoodList drives the whole list, and without a fit it writes only the waiting
 * message. writeModelHeader picks the classic or full parameter block through classicForm, then
 * states how errors and LOS were found, the anchor priors and the samples left out. writeLine
 * fills each table column through boundOf, shownError, losOverNext and likelihoodAverageOpponent.
 * Values the user typed are printed through settingText so they read back as entered.
 */
#include "reports/likelihood_list.h"

#include "analysis/formulas.h"
#include "platform/text_format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace varnok {

namespace {

    // A setting as the user would type it: the shortest decimal that reads back as the same
    // number (95, 2, 0.5).
    std::string settingText(double value)
    {
        char text[32];
        // Without a format, to_chars writes the shortest text that parses back to the same double,
        // so 0.5 gives "0.5" and 95.0 gives "95". 32 bytes leave room for the longest such form.
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::string(text, end);
    }

    // A or D as the list's header gives it, `after` at the end of its line (where it has a
    // value besides at its bound).
    void writeParameter(ReportFile& report, const char* label, double value, bool estimated,
        double error, const char* atBound, const std::string& after = std::string())
    {
        // The checks run in this order. A fixed value is printed as it is. A NaN value means no
        // estimate, and a NaN error means an estimate without an error. An error of exactly 0 with
        // an atBound text marks a parameter pinned at its bound, and `after` is dropped there.
        if (!estimated) {
            reportf(report, "%s = %.1f (fixed)%s\n", label, value, after);
        } else if (std::isnan(value)) {
            reportf(report, "%s = none (no game is left in the fit to estimate it from)\n", label);
        } else if (std::isnan(error)) {
            reportf(report, "%s = %.1f (estimated, without an error)%s\n", label, value, after);
        } else if (error == 0.0 && atBound != nullptr) {
            reportf(report, "%s = %.1f (estimated, %s)\n", label, value, atBound);
        } else {
            reportf(report, "%s = %.1f +/- %.1f (estimated)%s\n", label, value, error, after);
        }
    }

    // The header of the classic form, as earlier versions wrote it.
    void writeClassicParameters(ReportFile& report, const LikelihoodListing& model)
    {
        const ModelFit& fit = model.fit;
        // The classic header names no model and adds no draw rate after the draw value.
        writeParameter(report, "White advantage", fit.whiteAdvantage, fit.whiteEstimated,
            fit.whiteError, nullptr);
        writeParameter(report, "Draw           ", fit.drawElo, fit.drawEstimated, fit.drawError,
            "at its bound: no draws");
        // A prior of exactly 0 prints as none, and any other value is printed as typed.
        if (model.settings.prior == 0.0) {
            reportf(report, "Prior           = none\n");
        } else {
            reportf(report, "Prior           = %s virtual draws per program\n",
                settingText(model.settings.prior));
        }
    }

    void writeParameters(ReportFile& report, const LikelihoodListing& model)
    {
        const ModelFit& fit = model.fit;
        const ModelSettings& settings = model.settings;
        reportf(report, "Model           = %s\n", modelName(settings.model));
        writeParameter(report, "White advantage", fit.whiteAdvantage, fit.whiteEstimated,
            fit.whiteError, nullptr);
        std::string rate;
        // Only a finite draw value gets the rate text; otherwise `after` stays empty and the draw
        // line ends plainly.
        if (std::isfinite(fit.drawElo)) {
            appendFormatted(
                rate, ", %.1f %% draws between equals", 100.0 * drawRateOfDraw(fit.drawElo));
        }
        writeParameter(report, "Draw           ", fit.drawElo, fit.drawEstimated, fit.drawError,
            "at its bound: no draws", rate);
        // The prior line has four forms: classic, auto (the fitted prior, rounded by priorText),
        // none for an exact zero, and the value as given.
        if (settings.priorForm == PriorForm::Classic) {
            if (settings.prior == 0.0) {
                reportf(report, "Prior           = none\n");
            } else {
                reportf(report, "Prior           = %s virtual draws given by each program (classic)\n",
                    settingText(settings.prior));
            }
        } else if (settings.priorAuto) {
            reportf(report,
                "Prior           = %s virtual draws per program (auto: greatest evidence)\n",
                priorText(fit, settings));
        } else if (settings.prior == 0.0) {
            reportf(report, "Prior           = none\n");
        } else {
            reportf(report, "Prior           = %s virtual draws per program (as given)\n",
                settingText(settings.prior));
        }
        // A scale line appears when the scale is fitted at equality or set to anything other than
        // exactly 1.0; a given scale of 1.0 adds no line.
        if (settings.scaleAtEquality) {
            reportf(report, "Scale           = %.4f (the slope of the expected score at equality)\n",
                fit.scale);
        } else if (settings.scale != 1.0) {
            reportf(report, "Scale           = %s (as given)\n", settingText(settings.scale));
        }
    }

    void writeModelHeader(
        ReportFile& report, const LikelihoodListing& model, const std::vector<std::string>& names)
    {
        reportf(report, "Maximum-likelihood rating list\n\n");
        if (classicForm(model.settings)) {
            writeClassicParameters(report, model);
        } else {
            writeParameters(report, model);
        }
        // confidence is held as a fraction and is printed as a percent.
        const std::string percent = settingText(100.0 * model.settings.confidence);
        switch (errorSource(model)) {
        case ErrorSource::Curvature:
            reportf(report, "Error and LOS   : %s %%, from the curvature of the likelihood\n",
                percent);
            break;
        case ErrorSource::Simulation:
            reportf(report, "Error and LOS   : %s %%, from %d simulations (seed %s)\n", percent,
                model.settings.simulations, std::to_string(model.settings.seed));
            break;
        case ErrorSource::EachAlone:
            reportf(report,
                "Error and LOS   : %s %%, from the curvature, each rating alone (a cluster "
                "too large for its covariance, or a singular one)\n",
                percent);
            break;
        }
        if (model.settings.errorsFromAverage) {
            reportf(
                report, "Errors          : in a cluster with anchors, from its average rating\n");
        }
        // Each anchor with an SD, in the order given: its prior, its rating free.
        const ModelSettings& settings = model.settings;
        // Anchors and deviations are paired by position, and the loop stops at the shorter list.
        // An anchor with an SD of 0 or less, or with a program index past the names, gets no line.
        for (std::size_t a = 0; a < settings.anchors.size() && a < settings.anchorDeviations.size();
             ++a) {
            const auto& [p, centre] = settings.anchors[a];
            if (settings.anchorDeviations[a] > 0.0 && p < names.size()) {
                reportText(report, "Anchor prior    : ");
                reportText(report, names[p]);
                reportf(report, " = %.1f, SD %.1f (its rating free)\n", centre,
                    settings.anchorDeviations[a]);
            }
        }
        // Both counts stay zero without simulations, so the two lines below can appear only for a
        // simulated run.
        const SamplesLeftOut left = samplesLeftOut(model);
        if (left.withoutMaximum > 0) {
            reportf(report,
                "No maximum      : %d of %d samples, left out of the errors; in the LOS each "
                "counts for the program ahead in the fit\n",
                left.withoutMaximum, model.settings.simulations);
        }
        if (left.programsOutOfReach > 0) {
            reportf(report,
                "Out of reach    : %ld programs in some samples, each error from the samples in "
                "which it had a finite rating\n",
                left.programsOutOfReach);
        }
    }

    void writeLine(ReportFile& report, const RatedDatabase& rated, ProgramIndex p,
        std::uint32_t rank)
    {
        // rated.likelihood must not be null here; writeLikelihoodList checks it before writing any
        // line.
        const LikelihoodListing& model = *rated.likelihood;
        const Record& record = rated.totals.records[p];
        const bool finite = model.fit.bound[p] == Bound::Finite;
        reportf(report, "%3d ", static_cast<std::int32_t>(rank));
        writeListName(report, rated.names[p]);
        const std::optional<double> ratingBound = boundOf(model.fit, p);
        // A finite rating is printed as a number. A non-finite one with a finite bound fills both
        // the rating and error columns. With neither, the rating column shows boundText.
        if (finite) {
            reportf(report, " : %4.0f", model.fit.rating[p]);
        } else if (ratingBound) {
            // "> 2650" in the width of the rating and the error, the error's "-" where it
            // stands.
            reportf(report, " : %s %4.0f     -", model.fit.bound[p] == Bound::Above ? ">" : "<",
                *ratingBound);
        } else {
            reportf(report, " : %4s", boundText(model.fit.bound[p]));
        }
        // Once a bound has been printed it already occupies the error column, so the error is
        // forced to None and that branch writes nothing.
        switch (ratingBound ? ShownError::None : shownError(model.fit, p)) {
        case ShownError::Number:
            reportf(report, "  %6.1f", model.fit.error[p]);
            break;
        case ShownError::Anchor:
            reportf(report, "  anchor");
            break;
        case ShownError::None:
            if (!ratingBound) {
                reportf(report, "       -");
            }
            break;
        }
        // This is the LOS against the program that follows in the list, or a dash where there is
        // none or either rating is not finite.
        if (const std::optional<double> los = losOverNext(rated, p)) {
            reportf(report, "  %5.1f %%", 100.0 * *los);
        } else {
            reportf(report, "      -  ");
        }
        // The draw share guards against zero games itself, so a program without games shows 0.0 %
        // draws.
        reportf(report, "  %6ld  %5.1f %%  %5.1f %%", record.games(),
            100.0 * scoreFraction(record.wins, record.draws, record.games()),
            record.games() == 0
                ? 0.0
                : static_cast<double>(record.draws) * 100.0 / static_cast<double>(record.games()));
        // A dash appears where no opponent with a finite rating was met.
        if (const std::optional<double> average = likelihoodAverageOpponent(rated, p)) {
            reportf(report, "   %4.0f\n", *average);
        } else {
            reportf(report, "      -\n");
        }
    }

} // namespace

const char* modelName(OutcomeModel model)
{
    // Any model other than Logistic is named Rao-Kupper.
    return model == OutcomeModel::Logistic ? "logistic" : "Rao-Kupper";
}

std::string priorText(const ModelFit& fit, const ModelSettings& settings)
{
    // Only an auto prior that is positive and finite is rounded. Otherwise the fitted prior (auto)
    // or the given one is printed unchanged. !(x > 0.0) also catches NaN.
    if (!settings.priorAuto || !(fit.prior > 0.0) || !std::isfinite(fit.prior)) {
        return settingText(settings.priorAuto ? fit.prior : settings.prior);
    }
    // 10^(1 - e) with e the decimal exponent of the prior: the prior times it has two digits
    // before the point.
    const double unit = std::pow(10.0, 1.0 - std::floor(std::log10(fit.prior)));
    // For a fitted prior of 3.4567, log10 is 0.539, the floor is 0 and unit is 10, so
    // round(34.567) = 35 gives 3.5. For 0.012345, the floor of -1.909 is -2 and unit is 1000, so
    // round(12.345) = 12 gives 0.012.
    return settingText(std::round(fit.prior * unit) / unit);
}

const char* boundText(Bound bound)
{
    // Above and Below show as signed infinities; Undetermined, or Finite if passed, shows "?".
    switch (bound) {
    case Bound::Above:
        return signedInfinity(true);
    case Bound::Below:
        return signedInfinity(false);
    case Bound::Undetermined:
    case Bound::Finite:
        break;
    }
    return "?";
}

std::optional<double> boundOf(const ModelFit& fit, ProgramIndex p)
{
    // A program past the end of ratingBound, or one whose bound is infinite or NaN, has no bound.
    if (p < fit.ratingBound.size() && std::isfinite(fit.ratingBound[p])) {
        return fit.ratingBound[p];
    }
    return std::nullopt;
}

ShownError shownError(const ModelFit& fit, ProgramIndex p)
{
    // Only a finite rating can show an error. An anchored program shows "anchor" unless errors
    // come from the average. A non-finite error falls to None.
    if (fit.bound[p] != Bound::Finite) {
        return ShownError::None;
    }
    if (p < fit.anchored.size() && fit.anchored[p] && !fit.errorsFromAverage) {
        return ShownError::Anchor;
    }
    return std::isfinite(fit.error[p]) ? ShownError::Number : ShownError::None;
}

SamplesLeftOut samplesLeftOut(const LikelihoodListing& model)
{
    SamplesLeftOut left;
    const ModelFit& fit = model.fit;
    // Without simulations or rating samples, both counts stay zero.
    if (model.settings.simulations <= 0 || fit.ratingSamples.empty()) {
        return left;
    }
    left.withoutMaximum = fit.samplesWithoutMaximum;
    // For example, 1000 simulations with 10 without a maximum leave 990. A finite program with a
    // finite rating in only 985 of those samples counts once as out of reach.
    const std::int32_t withMaximum = model.settings.simulations - fit.samplesWithoutMaximum;
    // The loop starts at 1 because index 0 is the "no program" value, as the 0 returned for next
    // in losOverNext shows.
    for (std::size_t p = 1; p < fit.bound.size(); ++p) {
        left.programsOutOfReach
            += fit.bound[p] == Bound::Finite && fit.ratingSamples[p] < withMaximum;
    }
    return left;
}

ErrorSource errorSource(const LikelihoodListing& model)
{
    // Simulation takes precedence. Otherwise one program with its others held is enough to mark
    // the whole list as each-alone.
    if (model.settings.simulations > 0) {
        return ErrorSource::Simulation;
    }
    for (const bool held : model.fit.othersHeld) {
        if (held) {
            return ErrorSource::EachAlone;
        }
    }
    return ErrorSource::Curvature;
}

std::optional<double> losOverNext(const RatedDatabase& rated, ProgramIndex p)
{
    const LikelihoodListing& model = *rated.likelihood;
    // A next of 0 means no program follows. LOS is given only between two finite ratings, and a
    // NaN result also becomes none.
    const ProgramIndex next = nextInLikelihoodList(model.order, rated.clusters, p);
    if (next == 0 || model.fit.bound[p] != Bound::Finite
        || model.fit.bound[next] != Bound::Finite) {
        return std::nullopt;
    }
    const double los = likelihoodOfSuperiority(model.fit, p, next);
    return std::isnan(los) ? std::nullopt : std::optional<double>(los);
}

std::optional<double> likelihoodAverageOpponent(const RatedDatabase& rated, ProgramIndex p)
{
    const ModelFit& fit = rated.likelihood->fit;
    double sum = 0.0;
    GameCount games = 0;
    // Each opponent's rating is weighted by the games against it, and opponents without a finite
    // rating are left out of both the sum and the count. For example, 2 games against 2400 and 6
    // against 2600 give (4800 + 15600) / 8 = 2550.
    for (const std::size_t edge : rated.totals.edgesOf(p)) {
        const Opponent o = rated.totals.opponentAt(p, edge);
        if (fit.bound[o.index] == Bound::Finite && std::isfinite(fit.rating[o.index])) {
            sum += static_cast<double>(o.record.games()) * fit.rating[o.index];
            games += o.record.games();
        }
    }
    if (games == 0) {
        return std::nullopt;
    }
    return sum / static_cast<double>(games);
}

void writeLikelihoodList(ReportFile& report, const RatedDatabase& rated)
{
    // Without a fit, only the title and the modelWaits text are written.
    if (rated.likelihood == nullptr) {
        reportf(report,
            "Maximum-likelihood rating list\n\nNo list yet: the model waits for more games.\n%s\n",
            rated.modelWaits);
        return;
    }
    const LikelihoodListing& model = *rated.likelihood;
    writeModelHeader(report, model, rated.names);
    // Clusters run from 1 to count. The size printed counts all members, but only the programs
    // listed in that cluster get a line.
    for (ClusterIndex c = 1; c <= rated.clusters.count; ++c) {
        const std::span<const ProgramIndex> listed = model.order.listedIn(c);
        // An anchored cluster shows no average; every other cluster shows startElo as its average.
        if (model.anchoredCluster[c]) {
            reportf(report, "\nCluster %d: %ld programs, anchored\n",
                static_cast<std::int32_t>(c),
                static_cast<std::int64_t>(rated.clusters.membersOf(c).size()));
        } else {
            reportf(report, "\nCluster %d: %ld programs, average %s\n",
                static_cast<std::int32_t>(c),
                static_cast<std::int64_t>(rated.clusters.membersOf(c).size()),
                settingText(model.settings.startElo));
        }
        reportf(report,
            "\n    Program                          Elo   Error    LOS     Games  Score    Draws   "
            "Av.Op.\n\n");
        // Ranks restart at 1 in each cluster and follow the listed order.
        std::uint32_t rank = 0;
        for (const ProgramIndex p : listed) {
            writeLine(report, rated, p, ++rank);
        }
    }
}

} // namespace varnok
