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
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnok {

// A hash of names that finds a std::string by a std::string_view.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const
    {
        return std::hash<std::string_view> {}(name);
    }
};

struct NameFilter {
    enum class List : std::uint8_t { None, Include, Exclude };

    // Another name of a program, in the order of the aliases file.
    struct Alias {
        std::string name;
        std::string nameToUse;
        bool used = false; // a White or Black tag held it
    };
    // A name of the include or exclude file, in its order, each once.
    struct ListedName {
        std::string asWritten;
        std::size_t program = 0; // its place in `listedPrograms`
    };
    // What the filter knows of a name that a tag may hold.
    struct Known {
        std::int32_t alias = -1; // another name: its place in `aliases`
        std::int32_t listed = -1; // a listed program (by this name or its name to use): its
                                  // place in `listedPrograms`
    };

    std::vector<Alias> aliases;
    List list = List::None;
    std::vector<ListedName> listed;
    // The listed programs by their names to use, and whether a game named each.
    std::vector<std::string> listedPrograms;
    std::vector<bool> listedUsed;
    // Every name of the files, for the one look-up a tag's value takes.
    std::unordered_map<std::string, Known, NameHash, std::equal_to<>> known;
};

// Whether the filter changes anything: it has an alias or a list (an include list without
// names leaves every game out). Asked for every tag the reader acts on, so it is inline.
inline bool filters(const NameFilter& filter)
{
    return !filter.aliases.empty() || filter.list != NameFilter::List::None;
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

// The same steps on texts already read (`file` names the aliases file in what is wrong). The
// listed names are read through the aliases, whichever comes first; a list of the other kind
// than one added before is refused.
std::string addAliases(NameFilter& filter, std::string_view text, std::string_view file);
std::string addList(NameFilter& filter, NameFilter::List list, std::string_view text);

// The name a tag's value reads as, and whether a game of that program counts; notes that the
// games used the names the filter knows it by.
struct FilteredName {
    std::string_view name; // the value itself, or its name to use
    bool kept = true;
};
FilteredName filterName(NameFilter& filter, std::string_view value);

// The names of the files that no game used, in the order of their files: other names that no
// White or Black tag held, and listed names whose program (after the aliases) no tag named.
struct UnusedNames {
    std::vector<std::string> aliases;
    std::vector<std::string> listed;
};
UnusedNames unusedNames(const NameFilter& filter);

} // namespace varnok
