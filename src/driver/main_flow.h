// The dialogue of one run: banner and menu, the prompts, then a rating run or the calculator.
#pragma once

#include "platform/console.h"

namespace varnok {

// Runs the whole dialogue on the console; returns the exit status.
int runMainFlow(Console& console);

} // namespace varnok
