/*
 * Reads a game file the literal way, tag by tag, as an oracle for the program's reader, and turns
 * both the oracle's result and a real ResultStore into texts that can be compared. readLiterally
 * turns CRLF into LF, finds each '[' outside braces, splits the tag at double quotes into a name
 * and a value, and hands them to a Reader. The Reader tracks the current White and Black, counts
 * results into counters, pairs and coloured games, and tallies ECO tags. Under a filter it also
 * applies the aliases and an include or exclude list. nameFilterOf builds the program's NameFilter
 * from the same LiteralFilter, so both sides apply the same names.
 */
#include "literal_reader.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace varnok::testing {

namespace {

    enum class Code { None, WhiteWin, BlackWin, Draw, Unfinished, Other };

    // The file read in text mode: every "\r\n" is one "\n".
    std::string asText(std::string_view bytes)
    {
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Only a '\r' directly before '\n' is dropped: a lone "\r" stays, and "\r\r\n" becomes
            // "\r\n".
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
                text.push_back(bytes[i]);
            }
        }
        return text;
    }

    // A part of a tag as a C string holds it: up to its first zero byte.
    std::string asCString(const std::string& part)
    {
        // A value "ab\0cd" is read as "ab"; a part with no zero byte is kept whole.
        return part.substr(0, part.find('\0'));
    }

    bool isWhiteSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    struct Reader {
        // Filtering is on when there is any alias or a list. Otherwise programs are registered the
        // moment their tags appear.
        explicit Reader(const LiteralFilter& f)
            : filter(f)
            , filtering(!f.aliases.empty() || f.list != NameFilter::List::None)
            , aliasUsed(f.aliases.size(), false)
            , listedUsed(f.listed.size(), false)
        {
        }

        LiteralDatabase db;
        const LiteralFilter& filter;
        const bool filtering;
        // A program index of 0 means no program yet, and a result is counted only once both
        // indices are nonzero.
        ProgramIndex white = 0; // 0 until the first White tag
        ProgramIndex black = 0;
        Code lastResult = Code::None;
        // Under a filter: the names of the latest White and Black tags, after the aliases,
        // registered only when a game of theirs counts.
        std::string whiteName;
        std::string blackName;
        bool whiteNamed = false;
        bool blackNamed = false;
        bool blackLast = false; // the Black tag came after the White tag
        std::vector<bool> aliasUsed;
        std::vector<bool> listedUsed;

        std::unordered_map<std::string, ProgramIndex> indexOf; // of db.names

        ProgramIndex findOrAdd(const std::string& name)
        {
            // try_emplace inserts only a name not seen before, with the next index. A repeated
            // name keeps the index it was first given.
            const auto [entry, added]
                = indexOf.try_emplace(name, static_cast<ProgramIndex>(db.names.size()));
            if (added) {
                db.names.push_back(name);
            }
            return entry->second;
        }

        std::string nameToUse(const std::string& name) const
        {
            // The first alias whose other name matches wins. The name it gives is not looked up
            // again, so aliases do not chain.
            for (const auto& [other, toUse] : filter.aliases) {
                if (other == name) {
                    return toUse;
                }
            }
            return name;
        }

        bool listed(const std::string& program) const
        {
            for (const std::string& name : filter.listed) {
                // Listed names are compared after aliasing, so listing an alias's other name
                // matches the program it stands for.
                if (nameToUse(name) == program) {
                    return true;
                }
            }
            return false;
        }

        bool kept(const std::string& program) const
        {
            // With no list every program is kept. An include list keeps only listed programs, and
            // any other list keeps only programs that are not listed.
            return filter.list == NameFilter::List::None
                || (filter.list == NameFilter::List::Include) == listed(program);
        }

        // A White or Black tag under the filter: the name the games go under from now on.
        std::string named(const std::string& value)
        {
            // An alias counts as used when its other name appears literally in a tag. A listed
            // name counts as used when its program is named, directly or through an alias.
            for (std::size_t i = 0; i < filter.aliases.size(); ++i) {
                aliasUsed[i] = aliasUsed[i] || filter.aliases[i].first == value;
            }
            const std::string program = nameToUse(value);
            for (std::size_t i = 0; i < filter.listed.size(); ++i) {
                listedUsed[i] = listedUsed[i] || nameToUse(filter.listed[i]) == program;
            }
            return program;
        }

        bool bothKept() const
        {
            return whiteNamed && blackNamed && kept(whiteName) && kept(blackName);
        }

        void count(Code code)
        {
            DatabaseCounters& n = db.counters;
            // Only wins and draws reach this point, so any code that is not a win is counted as a
            // draw. A game against itself still counts in the totals.
            ++n.finishedGames;
            (code == Code::WhiteWin          ? n.whiteWinCount
                    : code == Code::BlackWin ? n.blackWinCount
                                             : n.drawCount)
                += 1;
            if (white == black) {
                return; // a program's game against itself is in no pair
            }
            // Pairs are keyed by the lower and higher index, and a winner of 0 means a draw. For
            // example, White 5 beating Black 3 with 1-0 gives low 3, high 5 and winner 5, which
            // adds to highWins.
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
            // Coloured games are keyed by the actual colours, so 5-3 and 3-5 are counted
            // separately.
            ColouredGames* games = nullptr;
            for (ColouredGames& met : db.coloured) {
                if (met.white == white && met.black == black) {
                    games = &met;
                }
            }
            if (games == nullptr) {
                games = &db.coloured.emplace_back(ColouredGames { white, black });
            }
            (code == Code::WhiteWin          ? games->whiteWins
                    : code == Code::BlackWin ? games->blackWins
                                             : games->draws)
                += 1;
        }

        void act(const std::string& name, const std::string& value)
        {
            // The name part runs up to the first quote, so [White "x"] gives the name "White "
            // with its trailing space.
            if (name == "White ") {
                if (filtering) {
                    whiteName = named(value);
                    whiteNamed = true;
                    blackLast = false;
                } else {
                    white = findOrAdd(value);
                }
            } else if (name == "Black ") {
                if (filtering) {
                    blackName = named(value);
                    blackNamed = true;
                    blackLast = true;
                } else {
                    black = findOrAdd(value);
                }
            } else if (name == "Result ") {
                if (filtering) {
                    // A game of a program left out, or not yet named, counts nowhere and
                    // registers nobody; otherwise its two programs, in the order of their tags.
                    if (!bothKept()) {
                        return;
                    }
                    // The program whose tag came first is registered first, so new indices follow
                    // the order of the tags.
                    if (blackLast) {
                        white = findOrAdd(whiteName);
                        black = findOrAdd(blackName);
                    } else {
                        black = findOrAdd(blackName);
                        white = findOrAdd(whiteName);
                    }
                }
                // Any other value becomes Other, which is never counted but is still remembered as
                // the last result.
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
                // lastResult carries on until the next Result tag. An ECO tag after an unfinished
                // result is ignored, while one before any result is counted.
                if (lastResult == Code::Unfinished || (filtering && !bothKept())) {
                    return;
                }
                // Only a first letter from A to E counts, under its letter; an empty value or any
                // other letter is a bad ECO tag.
                if (!value.empty() && value[0] >= 'A' && value[0] <= 'E') {
                    ++db.counters.ecoCount[value[0] - 'A'];
                } else {
                    ++db.badEcoTags;
                }
            }
        }

        void noteUnused()
        {
            // Unused names are reported in the order the filter gives them.
            for (std::size_t i = 0; i < filter.aliases.size(); ++i) {
                if (!aliasUsed[i]) {
                    db.unusedAliases.push_back(filter.aliases[i].first);
                }
            }
            for (std::size_t i = 0; i < filter.listed.size(); ++i) {
                if (!listedUsed[i]) {
                    db.unusedListed.push_back(filter.listed[i]);
                }
            }
        }
    };

    // The order of colouredGames: by pair, the lower program as White first.
    bool inListOrder(const ColouredGames& a, const ColouredGames& b)
    {
        // The key is the pair followed by a flag that is false when the lower program played
        // White, so 3-5 sorts before 5-3.
        const auto key = [](const ColouredGames& g) {
            return std::make_tuple(
                std::min(g.white, g.black), std::max(g.white, g.black), g.white > g.black);
        };
        return key(a) < key(b);
    }

    // A name in double quotes, as a CSV field.
    std::string csvField(const std::string& name)
    {
        std::string field = "\"";
        for (const char c : name) {
            // A quote is doubled, so a"b becomes "a""b".
            field += c == '"' ? "\"\"" : std::string(1, c);
        }
        return field + "\"";
    }

    std::string namesText(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names) {
            text += name + "\n";
        }
        return text;
    }

} // namespace

LiteralDatabase readLiterally(std::string_view bytes, const LiteralFilter& filter)
{
    const std::string text = asText(bytes);
    Reader reader(filter);
    bool inComment = false;
    std::size_t pos = 0;
    const std::size_t end = text.size();
    while (pos < end) {
        const char c = text[pos++];
        // Braces are not nested: "{a{b}" ends the comment at its first '}'. Braces inside a tag
        // are consumed by the tag loops and never toggle the comment.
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
        // This steps past the quote. If the file ended inside the tag, pos passes the end, the
        // later loops read nothing and the outer loop stops.
        ++pos;
        std::string value;
        while (pos < end && text[pos] != '"') {
            value.push_back(text[pos++]);
        }
        ++pos;
        // Skips one byte whatever it is; after a well-formed value this is the ']'.
        ++pos;
        while (pos < end && isWhiteSpace(text[pos])) {
            ++pos;
        }
        reader.act(asCString(name), asCString(value));
    }
    reader.noteUnused();
    return reader.db;
}

NameFilter nameFilterOf(const LiteralFilter& filter)
{
    NameFilter names;
    std::string aliases;
    for (const auto& [other, toUse] : filter.aliases) {
        aliases += csvField(toUse) + "," + csvField(other) + "\n";
    }
    // Each CSV line gives the name to use first and then the other name. A line the program
    // rejects makes the whole filter fail.
    std::string wrong = addAliases(names, aliases, "aliases.csv");
    if (wrong.empty() && filter.list != NameFilter::List::None) {
        wrong = addList(names, filter.list, namesText(filter.listed));
    }
    if (!wrong.empty()) {
        // A filter the program would reject is thrown as an error rather than compared.
        throw std::invalid_argument("a filter the tests cannot make: " + wrong);
    }
    return names;
}

std::string describe(const LiteralDatabase& database, bool colours)
{
    std::string text = "names:";
    // Names are printed from index 1, each with its length, so a name containing ';' or ':' cannot
    // run into the next one.
    for (std::size_t i = 1; i < database.names.size(); ++i) {
        text += std::to_string(database.names[i].size()) + ":" + database.names[i] + ";";
    }
    // By their programs: the order in which pairs first met is nowhere to be seen.
    std::vector<PairResults> pairs = database.pairs;
    // Pairs and coloured games are sorted before printing, so two databases that differ only in
    // the order of first meetings print the same text.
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
    if (colours) {
        std::vector<ColouredGames> games = database.coloured;
        std::sort(games.begin(), games.end(), inListOrder);
        text += " colours:";
        for (const ColouredGames& g : games) {
            text += std::to_string(g.white) + "-" + std::to_string(g.black) + ":"
                + std::to_string(g.whiteWins) + "/" + std::to_string(g.draws) + "/"
                + std::to_string(g.blackWins) + ";";
        }
    }
    // The unused section appears only when there is something to report, so a run with no filter
    // prints none.
    if (!database.unusedAliases.empty() || !database.unusedListed.empty()) {
        text += " unused:";
        for (const std::string& name : database.unusedAliases) {
            text += name + ";";
        }
        text += " listed:";
        for (const std::string& name : database.unusedListed) {
            text += name + ";";
        }
    }
    return text;
}

std::string describe(const ResultStore& store, GameCount badEcoTags)
{
    LiteralDatabase database;
    database.names = store.names;
    database.pairs = pairList(store);
    database.coloured = colouredGames(store);
    // Order is checked on the store's own list before the shared describe sorts a copy, which
    // would hide any disorder; a disorder is appended as a mark.
    const bool inOrder
        = std::is_sorted(database.coloured.begin(), database.coloured.end(), inListOrder);
    database.counters = store.counters;
    database.badEcoTags = badEcoTags;
    const UnusedNames unused = unusedNames(store.filter);
    database.unusedAliases = unused.aliases;
    database.unusedListed = unused.listed;
    return describe(database, store.keepColours) + (inOrder ? "" : " colours out of order");
}

} // namespace varnok::testing
