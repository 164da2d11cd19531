// The options of the command line, a row each, in the order of the usage and with its
// headings and paragraphs between them. The parser, the usage that --help prints and the
// refusals of a wrong value are all made from these rows: an option is added by adding its row
// (and the field it sets).
#pragma once

#include "driver/command_line.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnok {

// What an option takes after its name.
enum class ValueKind {
    None, // a flag: the name alone
    Stop, // the name alone, and nothing else is read (--help, --version)
    EndOfOptions, // "--": every argument after it is a game file
    WholeNumber, // in 32 bits, from `lowest` to `highest`; with `noneOrAbove`, 0 or `lowest` on
    WideWholeNumber, // 0 or more, below 2^64
    Number, // a decimal number within the bounds, or the row's word
    Choice, // one of the words of the value's placeholder ("rao-kupper|logistic")
    NameAndNumber, // NAME=NUMBER, the number after the last "="
    InputName, // a file the run reads: any name but an empty one
    OutputName, // a file or directory the run writes: nor "-", the standard output
};

// One end of the range of a Number.
struct NumberBound {
    bool given = false;
    double at = 0.0;
    bool included = false;
};

// The bounds as a refusal names them: "of 0 or more", "above 0", "up to 86400", "below 100".
constexpr NumberBound from(double at)
{
    return { true, at, true };
}
constexpr NumberBound above(double at)
{
    return { true, at, false };
}
constexpr NumberBound upTo(double at)
{
    return { true, at, true };
}
constexpr NumberBound below(double at)
{
    return { true, at, false };
}

// What a value must be, from which it is read and a wrong one refused.
struct ValueRule {
    ValueKind kind = ValueKind::None;
    std::int32_t lowest = INT32_MIN; // WholeNumber
    std::int32_t highest = INT32_MAX; // WholeNumber
    bool noneOrAbove = false; // WholeNumber: 0 (none) is taken too
    const char* noun = "a number"; // Number: what it is, as the refusal names it
    NumberBound low = {}; // Number
    NumberBound high = {}; // Number
    const char* word = nullptr; // Number: a word taken instead ("auto")
    bool boundsNamedWhenOut = false; // Number: a word that is no number is told without them
};

constexpr ValueRule flag()
{
    return { .kind = ValueKind::None };
}
constexpr ValueRule wholeNumber(std::int32_t lowest = INT32_MIN, std::int32_t highest = INT32_MAX)
{
    return { .kind = ValueKind::WholeNumber, .lowest = lowest, .highest = highest };
}
constexpr ValueRule noneOrWholeNumberFrom(std::int32_t lowest)
{
    return { .kind = ValueKind::WholeNumber, .lowest = lowest, .noneOrAbove = true };
}
constexpr ValueRule wideWholeNumber()
{
    return { .kind = ValueKind::WideWholeNumber };
}
constexpr ValueRule number(const char* noun, NumberBound low, NumberBound high = {})
{
    return { .kind = ValueKind::Number, .noun = noun, .low = low, .high = high };
}
constexpr ValueRule wordOrNumber(const char* word, NumberBound low = {})
{
    return { .kind = ValueKind::Number, .low = low, .word = word };
}
constexpr ValueRule choice()
{
    return { .kind = ValueKind::Choice };
}
constexpr ValueRule nameAndNumber()
{
    return { .kind = ValueKind::NameAndNumber };
}
constexpr ValueRule inputName()
{
    return { .kind = ValueKind::InputName };
}
constexpr ValueRule outputName()
{
    return { .kind = ValueKind::OutputName };
}

// A value as its rule read it.
struct TakenValue {
    std::string text; // as given
    bool isWord = false; // the rule's word ("auto") rather than a number
    std::int32_t whole = 0; // WholeNumber
    std::uint64_t wide = 0; // WideWholeNumber
    double number = 0.0; // Number, NameAndNumber
    double deviation = 0.0; // NameAndNumber: after a "/", where one is given; 0: none
    std::size_t choice = 0; // Choice: which of the words
    std::string name; // NameAndNumber
};

// A row of the usage: an option, or (without a name) a heading or paragraph of its text.
struct OptionRow {
    const char* name = nullptr; // "--csv"; nullptr: a row of text alone
    const char* value = nullptr; // the placeholder of its value in the usage ("FILE")
    ValueRule rule = {};
    // The usage's lines of it, after the column of the names; of a row of text, the text.
    const char* help = "";
    // What a value that its rule took sets.
    void (*set)(CommandLine& line, const TakenValue& value) = nullptr;
    bool asksForTheModel = false; // it asks for the likelihood model
    bool repeatable = false; // it may be given more than once
    const char* alias = nullptr; // another name of it ("-h"), which the usage does not show
};

// Every row, in the order of the usage.
std::span<const OptionRow> optionRows();

// The row of the option `name` ("--csv", or an alias), or nullptr.
const OptionRow* optionRow(const std::string& name);

// The usage, as --help prints it, made from the rows.
std::string usageOfRows(std::span<const OptionRow> rows);

// Reads `text` as the value of `row`, into `into`: empty, or the refusal of the value in one
// line ("the option '--threads' needs a whole number from 1 to 1024, not '0'").
std::string takeValue(const OptionRow& row, const std::string& text, TakenValue& into);

// The refusals that takeValue can give for the values of `row`, "{}" standing for the value.
std::vector<std::string> refusalsOfValue(const OptionRow& row);

} // namespace varnok
