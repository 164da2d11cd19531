#include "driver/main_flow.h"

#include "analysis/run_settings.h"
#include "driver/rating_run.h"
#include "single/single_competition.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace varnok {

namespace {

    // The menu key: '1', '2' or '3'; every other key is dropped without a word. Empty at
    // the end of input.
    std::optional<RunMode> readMode(Console& console)
    {
        const int key = readKeyAmong(console, "123");
        if (key == EOF) {
            return std::nullopt;
        }
        return static_cast<RunMode>(key);
    }

} // namespace

int runMainFlow(Console& console)
{
    say(console, "\nVarnok Version 1.1c_32\n");
    say(console, "--------------------------\n\n");
    say(console, "Choose program mode:\n\n");
    say(console, "(1) Rating list\n");
    say(console, "(2) Tournament\n");
    say(console, "(3) Single competition\n");
    const std::optional<RunMode> mode = readMode(console);
    if (!mode) {
        return EXIT_OK;
    }
    if (*mode == RunMode::SingleCompetition) {
        runSingleCompetition(console);
        return EXIT_OK;
    }
    RunRequest request;
    RunSettings& settings = request.settings;
    settings.mode = *mode;

    say(console, "\nName of pgn-file = ");
    std::string fileName;
    if (!readLine(console, fileName)) {
        return EXIT_OK;
    }
    // Always appended, whatever the typed name ends with; where a zero byte was typed into
    // the name, readLine has ended it there, as the system would take it as a C string: so
    // ".pgn" goes there, and a file without it cannot be read instead.
    fileName += ".pgn";
    const std::optional<std::int32_t> startElo = readInt(console, "Start Elo = ");
    if (!startElo) {
        return EXIT_OK;
    }
    settings.startElo = *startElo;
    if (settings.mode == RunMode::RatingList) {
        const std::optional<std::int32_t> minGames = readInt(console, "Minimum number of games = ");
        if (!minGames) {
            return EXIT_OK;
        }
        settings.minGames = *minGames;
    }
    request.gameFiles = { fileName };
    return runRating(console, request, AskedBy::Dialogue);
}

} // namespace varnok
