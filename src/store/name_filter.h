// The names a rating run reads its games through: aliases (another name of a program, read as
// the name to use) and a list of the programs whose games alone count (--include) or whose
// games do not count (--exclude). The tag reader applies it to every game (tag_reader.h);
// afterwards it knows which of its names the games used, for the warnings of the run.
//
//     NameFilter filter;
//     if (std::string wrong = readNameFilter(filter, { "aliases.csv", "", "" }); !wrong.empty())
//         ... a line that says what is wrong, and no run ...
//
// Names compare byte for byte, as the tag reader reads them: no blank is trimmed, letter case
// counts.
//
// A list of millions of names is held in a few times its bytes: every name once, its bytes in
// one block, with some 40 bytes beside it for what the filter knows of it and for its
// slot in the index a tag's value is looked up in.
#pragma once

#include "store/keyed_hash.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

struct NameFilter {
    enum class List : std::uint8_t { None, Include, Exclude };
    // A name's place in `names`.
    using Place = std::uint32_t;
    static constexpr Place NONE = UINT32_MAX;

    // A name of the files, once however often they hold it, and what the filter knows of it.
    struct Name {
        std::uint64_t at = 0; // its bytes in `bytes`
        std::uint32_t size = 0;
        Place toUse = NONE; // another name: its name to use
        // A listed program by this name, or by its name to use: that program's name.
        Place program = NONE;
        bool isNameToUse = false; // a row of the aliases file begins with it
        bool isListed = false; // the list holds it as written
        // Another name: a White or Black tag held it. A listed program's name: a tag named the
        // program by one of its names.
        bool used = false;
    };
    // Where the index finds a name: its place + 1 (0: an empty slot), and the high half of its
    // hash, so that a probe compares the bytes only when that agrees.
    struct Slot {
        std::uint32_t place = 0;
        std::uint32_t check = 0;
    };

    std::string bytes; // the bytes of the names
    std::vector<Name> names;
    std::vector<Slot> index; // a power of two of them, at most half in use
    HashKey key {}; // chosen when the first name comes
    List list = List::None;
    std::vector<Place> aliases; // the other names, in the order of the aliases file
    std::vector<Place> listed; // the names of the list as written, in its order, each once
};

// Whether the filter changes anything: it has an alias or a list (an include list without
// names leaves every game out). Asked for every tag the reader acts on, so it is inline.
inline bool filters(const NameFilter& filter)
{
    return !filter.aliases.empty() || filter.list != NameFilter::List::None;
}

// The bytes of the name at `place`.
inline std::string_view nameAt(const NameFilter& filter, NameFilter::Place place)
{
    const NameFilter::Name& name = filter.names[place];
    return std::string_view(filter.bytes).substr(name.at, name.size);
}

// The files of the options; an empty path: that option was not given.
struct NameFilterFiles {
    std::string aliases; // CSV: a row is the name to use, then its other names
    std::string include; // one name a line
    std::string exclude; // one name a line
};

// Reads the files into an empty filter. Returns an empty string, or what is wrong: a file that
// cannot be read, a malformed line of the aliases file, a name that is another name of two
// programs or both another name and a name to use, or include and exclude given together
// (either one decides which programs count; together one of them would be void).
std::string readNameFilter(NameFilter& filter, const NameFilterFiles& files);

// The same steps on texts already read (`file` names the file in what is wrong). The listed
// names are read through the aliases, whichever comes first; a list of the other kind than one
// added before is refused.
std::string addAliases(NameFilter& filter, std::string text, std::string_view file);
std::string addList(
    NameFilter& filter, NameFilter::List list, std::string text, std::string_view file = "");

// The name a tag's value reads as, and whether a game of that program counts; notes that the
// games used the names the filter knows it by.
struct FilteredName {
    std::string_view name; // the value itself, or its name to use
    bool kept = true;
};
FilteredName filterName(NameFilter& filter, std::string_view value);

// The name to use of `name` when the aliases file gives it as another name; else `name`.
std::string_view nameToUseOf(const NameFilter& filter, std::string_view name);

// The names of the files that no game used: other names that no White or Black tag held, and
// listed names whose program (after the aliases) no tag named. How many of each, and the first
// `shown` of each in the order of their files.
struct UnusedNames {
    std::uint64_t aliasCount = 0;
    std::vector<std::string> aliases;
    std::uint64_t listedCount = 0;
    std::vector<std::string> listed;
};
UnusedNames unusedNames(const NameFilter& filter, std::size_t shown = SIZE_MAX);

} // namespace varnok
