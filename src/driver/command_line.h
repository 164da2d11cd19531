// What the program's arguments ask for. Without any, the dialogue; with some, a rating run
// or one calculation without it, the usage or the version.
#pragma once

#include "analysis/run_settings.h"
#include "driver/rating_run.h"
#include "driver/usage_words.h"
#include "single/single_competition.h"

#include <string>
#include <vector>

namespace varnok {

struct CommandLine {
    enum class Action { Dialogue, Help, Version, Rate, Match, MatchPairs, Wrong };
    Action action = Action::Dialogue;
    RunRequest run; // Rate
    MatchRecord match; // Match
    Pentanomial pentanomial; // MatchPairs
    std::string problem; // Wrong: what is wrong, in one line
};

// The usage, as --help prints it.
const std::string& usage();

// Reads the arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// Every refusal that parseCommandLine can give (CommandLine::problem), "{}" standing for a
// word of the command line or a number taken from it.
std::vector<std::string> commandLineRefusals();

} // namespace varnok
