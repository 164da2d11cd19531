#include "literal_reader.h"

#include <algorithm>
#include <cstddef>

namespace varnok::testing {

namespace {

    enum class Code { None, WhiteWin, BlackWin, Draw, Unfinished, Other };

    // The file read in text mode: every "\r\n" is one "\n".
    std::string asText(std::string_view bytes)
    {
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
                text.push_back(bytes[i]);
            }
        }
        return text;
    }

    // A part of a tag as a C string holds it: up to its first zero byte.
    std::string asCString(const std::string& part)
    {
        return part.substr(0, part.find('\0'));
    }

    bool isWhiteSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    struct Reader {
        LiteralDatabase db;
        ProgramIndex white = 0; // 0 until the first White tag
        ProgramIndex black = 0;
        Code lastResult = Code::None;

        ProgramIndex findOrAdd(const std::string& name)
        {
            for (std::size_t i = 1; i < db.names.size(); ++i) {
                if (db.names[i] == name) {
                    return static_cast<ProgramIndex>(i);
                }
            }
            db.names.push_back(name);
            return static_cast<ProgramIndex>(db.names.size() - 1);
        }

        void count(Code code)
        {
            DatabaseCounters& n = db.counters;
            ++n.finishedGames;
            (code == Code::WhiteWin          ? n.whiteWinCount
                    : code == Code::BlackWin ? n.blackWinCount
                                             : n.drawCount)
                += 1;
            if (white == black) {
                return; // a program's game against itself is in no pair
            }
            const ProgramIndex low = white < black ? white : black;
            const ProgramIndex high = white < black ? black : white;
            PairResults* pair = nullptr;
            for (PairResults& met : db.pairs) {
                if (met.low == low && met.high == high) {
                    pair = &met;
                }
            }
            if (pair == nullptr) {
                pair = &db.pairs.emplace_back(PairResults { low, high });
            }
            const ProgramIndex winner = code == Code::WhiteWin ? white
                : code == Code::BlackWin                       ? black
                                                               : 0;
            (winner == 0 ? pair->draws : winner == low ? pair->lowWins : pair->highWins) += 1;
        }

        void act(const std::string& name, const std::string& value)
        {
            if (name == "White ") {
                white = findOrAdd(value);
            } else if (name == "Black ") {
                black = findOrAdd(value);
            } else if (name == "Result ") {
                const Code code = value == "1-0" ? Code::WhiteWin
                    : value == "0-1"             ? Code::BlackWin
                    : value == "1/2-1/2"         ? Code::Draw
                    : value == "*"               ? Code::Unfinished
                                                 : Code::Other;
                // A result before the file has named both programs counts nowhere.
                if (white != 0 && black != 0 && code != Code::Other) {
                    if (code == Code::Unfinished) {
                        ++db.counters.unfinishedCount;
                    } else {
                        count(code);
                    }
                }
                lastResult = code;
            } else if (name == "ECO ") {
                if (lastResult == Code::Unfinished) {
                    return;
                }
                if (!value.empty() && value[0] >= 'A' && value[0] <= 'E') {
                    ++db.counters.ecoCount[value[0] - 'A'];
                } else {
                    ++db.badEcoTags;
                }
            }
        }
    };

} // namespace

LiteralDatabase readLiterally(std::string_view bytes)
{
    const std::string text = asText(bytes);
    Reader reader;
    bool inComment = false;
    std::size_t pos = 0;
    const std::size_t end = text.size();
    while (pos < end) {
        const char c = text[pos++];
        if (c == '{') {
            inComment = true;
        } else if (c == '}') {
            inComment = false;
        }
        if (c != '[' || inComment) {
            continue;
        }
        // One tag: the name part up to the first double quote, the quote, the value part up
        // to the next double quote, the quote, one more byte whatever it is, white space.
        // The end of the file may cut it anywhere; what was read counts.
        std::string name;
        while (pos < end && text[pos] != '"') {
            name.push_back(text[pos++]);
        }
        ++pos;
        std::string value;
        while (pos < end && text[pos] != '"') {
            value.push_back(text[pos++]);
        }
        ++pos;
        ++pos;
        while (pos < end && isWhiteSpace(text[pos])) {
            ++pos;
        }
        reader.act(asCString(name), asCString(value));
    }
    return reader.db;
}

std::string describe(const LiteralDatabase& database)
{
    std::string text = "names:";
    for (std::size_t i = 1; i < database.names.size(); ++i) {
        text += std::to_string(database.names[i].size()) + ":" + database.names[i] + ";";
    }
    // By their programs: the order in which pairs first met is nowhere to be seen.
    std::vector<PairResults> pairs = database.pairs;
    std::sort(pairs.begin(), pairs.end(), [](const PairResults& a, const PairResults& b) {
        return a.low != b.low ? a.low < b.low : a.high < b.high;
    });
    text += " pairs:";
    for (const PairResults& pair : pairs) {
        text += std::to_string(pair.low) + "-" + std::to_string(pair.high) + ":"
            + std::to_string(pair.lowWins) + "/" + std::to_string(pair.draws) + "/"
            + std::to_string(pair.highWins) + ";";
    }
    const DatabaseCounters& n = database.counters;
    text += " counters:" + std::to_string(n.finishedGames) + "/" + std::to_string(n.whiteWinCount)
        + "/" + std::to_string(n.blackWinCount) + "/" + std::to_string(n.drawCount) + "/"
        + std::to_string(n.unfinishedCount) + " eco:";
    for (const GameCount eco : n.ecoCount) {
        text += std::to_string(eco) + ",";
    }
    text += " bad eco:" + std::to_string(database.badEcoTags);
    return text;
}

std::string describe(const ResultStore& store, GameCount badEcoTags)
{
    LiteralDatabase database;
    database.names = store.names;
    database.pairs = pairList(store);
    database.counters = store.counters;
    database.badEcoTags = badEcoTags;
    return describe(database);
}

} // namespace varnok::testing
