// The words of the command line that a run's messages and outputs borrow: the version line
// and the option a word may have meant. Declared apart from the command line, which includes
// the rating run, so that the run can name them without including it.
#pragma once

#include <string>

namespace varnok {

// The version line, as --version prints it.
extern const char* const VERSION;

// The option a word of the command line may have meant ("help" or "-help": "--help"), or
// empty when it is none of the usage's words.
std::string optionMeantBy(const std::string& word);

} // namespace varnok
