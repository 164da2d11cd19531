/*
 * Runs the console calculator. readRecord asks for wins, draws, losses and the opponents' average
 * rating, and matchProblem rejects a record with no game, a negative count or more than INT32_MAX
 * games. printCalculation turns an accepted record into a score and a performance rating, each
 * with intervals of one, two and three deviations. runSingleCompetition repeats these steps until
 * a read fails or the answer to the repeat question is not 'y'. printPairCalculation prints the
 * figures of game pairs, and eloText formats an Elo figure for it, with infinities as signed text.
 */
#include "single/single_competition.h"

#include "analysis/formulas.h"
#include "platform/text_format.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace varnok {

namespace {

    // The three intervals: one, two and three deviations.
    constexpr double INTERVAL_FACTORS[3] = { 1.0, 2.0, 3.0 };

    // The first read that fails ends the record with nullopt, so no later prompt is shown;
    // runSingleCompetition then stops.
    std::optional<MatchRecord> readRecord(Console& console)
    {
        say(console, "\n\n");
        const auto wins = readInt(console, "Wins   = ");
        if (!wins) {
            return std::nullopt;
        }
        const auto draws = readInt(console, "Draws  = ");
        if (!draws) {
            return std::nullopt;
        }
        const auto losses = readInt(console, "Losses = ");
        if (!losses) {
            return std::nullopt;
        }
        const auto average = readDouble(console, "Av.Op. Elo = ");
        if (!average) {
            return std::nullopt;
        }
        return MatchRecord { *wins, *draws, *losses, *average };
    }

} // namespace

const char* matchProblem(const MatchRecord& record)
{
    // Summed in 64 bits so that three counts near INT32_MAX cannot overflow before the check. For
    // example, 2000000000 wins and 200000000 draws give 2200000000, which the test below catches.
    const std::int64_t games = std::int64_t { record.wins } + record.draws + record.losses;
    // Negative counts are tested with the zero total because they can cancel out: 1 win and -1
    // loss sum to 0.
    if (record.wins < 0 || record.draws < 0 || record.losses < 0 || games == 0) {
        return "A result needs at least one game and no negative counts.";
    }
    if (games > INT32_MAX) {
        return "A result can have at most 2147483647 games.";
    }
    return nullptr;
}

void printCalculation(Console& console, const MatchRecord& record)
{
    // printCalculation takes a record that matchProblem accepted, so games is at least 1 and fits
    // in 32 bits.
    const std::int64_t games = std::int64_t { record.wins } + record.draws + record.losses;
    const double p = scoreFraction(record.wins, record.draws, games);
    const double d = performanceDelta(p);
    const ScoreDeviations deviations = scoreDeviations(record.wins, record.draws, record.losses, p);
    double plus[3];
    double minus[3];
    // Upper and lower deviations are kept apart, so the plus and minus margins can differ when the
    // score is lopsided.
    for (int k = 0; k < 3; ++k) {
        plus[k] = plusMargin(p, deviations.upperDeviation, INTERVAL_FACTORS[k]);
        minus[k] = minusMargin(p, deviations.lowerDeviation, INTERVAL_FACTORS[k]);
    }

    say(console, "\nResult     : %3.1f/%ld (+%ld,=%ld,-%ld)\n", static_cast<double>(games) * p,
        games, std::int64_t { record.wins }, std::int64_t { record.draws },
        std::int64_t { record.losses });
    say(console, "Perf.      : %3.1f %%\n", 100.0 * p);
    say(console, "Margins    :\n");
    const FormatString<double, double, double, double> percentLines[3] = {
        " 68 %%      : (+%5.1f,-%5.1f %%) -> [%5.1f,%5.1f %%]\n",
        " 95 %%      : (+%5.1f,-%5.1f %%) -> [%5.1f,%5.1f %%]\n",
        " 99.7 %%    : (+%5.1f,-%5.1f %%) -> [%5.1f,%5.1f %%]\n",
    };
    for (int k = 0; k < 3; ++k) {
        const PercentMargins m = percentMargins(
            p, deviations.upperDeviation, deviations.lowerDeviation, INTERVAL_FACTORS[k]);
        say(console, percentLines[k], m.plusPercent, m.minusPercent, m.lowPercent, m.highPercent);
    }

    const double a = record.averageOpponents;
    // The performance rating is the score's Elo difference d added to the opponents' average a.
    say(console, "\nElo        : %4.0f\n", d + a);
    say(console, "Margins    :\n");
    const FormatString<double, double, double, double> ratingLines[3] = {
        " 68 %%      : (+%3.0f,-%3.0f) -> [%4.0f,%4.0f]\n",
        " 95 %%      : (+%3.0f,-%3.0f) -> [%4.0f,%4.0f]\n",
        " 99.7 %%    : (+%3.0f,-%3.0f) -> [%4.0f,%4.0f]\n",
    };
    for (int k = 0; k < 3; ++k) {
        // The margins are used as sizes whatever their sign. With d = 100, a = 2500, up = 30 and
        // down = 25, the line prints [2575, 2630].
        const double up = std::fabs(plus[k]);
        const double down = std::fabs(minus[k]);
        say(console, ratingLines[k], up, down, (d - down) + a, (up + d) + a);
    }
}

std::string eloText(double elo)
{
    // Infinities take signedInfinity's text rather than the form printf would give them.
    if (std::isinf(elo)) {
        return signedInfinity(elo > 0.0);
    }
    std::string text;
    appendFormatted(text, "%.1f", elo);
    // A small negative value such as -0.04 prints as "-0.0" under %.1f, so it is shown as "0.0"
    // instead.
    return text == "-0.0" ? "0.0" : text;
}

void printPairCalculation(Console& console, const Pentanomial& pentanomial)
{
    const PentanomialFigures figures = pentanomialFigures(pentanomial);
    const GameCount* n = pentanomial.counts;
    say(console, "\nPairs      : %ld (LL %ld, LD %ld, DD/WL %ld, WD %ld, WW %ld)\n", figures.pairs,
        n[0], n[1], n[2], n[3], n[4]);
    say(console, "Score      : %.1f %%\n", 100.0 * figures.score);
    say(console, "Elo        : %s (95 %%: %s to %s)\n", eloText(figures.elo),
        eloText(figures.eloLow), eloText(figures.eloHigh));
    say(console, "LOS        : %.1f %%\n", 100.0 * figures.los);
    say(console, "nElo       : %s\n", eloText(figures.nElo));
}

void runSingleCompetition(Console& console)
{
    for (;;) {
        const std::optional<MatchRecord> record = readRecord(console);
        if (!record) {
            return;
        }
        // A rejected record prints its sentence and still reaches the repeat question.
        if (const char* problem = matchProblem(*record)) {
            say(console, "\n%s\n", problem);
        } else {
            printCalculation(console, *record);
        }
        say(console, "\nNew calculation (y/n) ? ");
        // Any key readKeyAmong returns other than 'y' ends the calculator.
        if (readKeyAmong(console, "yn") != 'y') {
            return;
        }
    }
}

} // namespace varnok
