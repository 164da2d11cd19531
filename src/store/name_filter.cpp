#include "store/name_filter.h"

#include "store/csv_text.h"
#include "store/prefetch.h"

#include <algorithm>
#include <utility>

namespace varnok {

namespace {

    using Place = NameFilter::Place;

    constexpr const char* BOTH_LISTS = "--include and --exclude cannot be given together: "
                                       "either one alone says which programs count";
    constexpr std::size_t FIRST_SLOTS = 8;

    // The part of a name's hash its slot keeps; its low bits are where its probes start, so
    // that the index grows without hashing a name again.
    std::uint32_t checkOf(std::uint64_t hash)
    {
        return static_cast<std::uint32_t>(hash >> 32);
    }

    // Where the probes for a name of this hash end: at the slot that holds it, or at the empty
    // slot where it would go.
    std::size_t slotOf(const NameFilter& filter, std::string_view name, std::uint64_t hash)
    {
        const std::size_t mask = filter.index.size() - 1;
        const std::uint32_t check = checkOf(hash);
        std::size_t at = check & mask;
        for (;;) {
            const NameFilter::Slot slot = filter.index[at];
            if (slot.place == 0
                || (slot.check == check && nameAt(filter, slot.place - 1) == name)) {
                return at;
            }
            at = (at + 1) & mask;
        }
    }

    // An index of at least `slots` slots, the names placed anew.
    void resizeIndex(NameFilter& filter, std::size_t slots)
    {
        std::size_t size = std::max(filter.index.size(), FIRST_SLOTS);
        while (size < slots) {
            size *= 2;
        }
        if (size == filter.index.size()) {
            return;
        }
        std::vector<NameFilter::Slot> old = std::move(filter.index);
        filter.index.assign(size, NameFilter::Slot {});
        const std::size_t mask = size - 1;
        for (const NameFilter::Slot& slot : old) {
            if (slot.place != 0) {
                std::size_t at = slot.check & mask;
                while (filter.index[at].place != 0) {
                    at = (at + 1) & mask;
                }
                filter.index[at] = slot;
            }
        }
    }

    // Room for `more` names: the index at most three quarters full with them (a probe then
    // reads some eight slots where the name is not there, most often in one cache line), no
    // name moved as they come.
    void expectNames(NameFilter& filter, std::size_t more)
    {
        if (filter.names.empty()) {
            filter.key = randomHashKey();
        }
        filter.names.reserve(filter.names.size() + more);
        resizeIndex(filter, (filter.names.size() + more) / 3 * 4 + 4);
    }

    // The place of `name`, added when the filter does not know it yet: its bytes are those of
    // `filter.bytes` from `at`, or, with `at` == UINT64_MAX, copied there. NONE: a name the
    // filter cannot hold (4 GiB or more, or past the places there are).
    Place placeOf(NameFilter& filter, std::string_view name, std::uint64_t hash,
        std::uint64_t at = UINT64_MAX)
    {
        const std::size_t slot = slotOf(filter, name, hash);
        if (filter.index[slot].place != 0) {
            return filter.index[slot].place - 1;
        }
        if (name.size() > UINT32_MAX || filter.names.size() >= NameFilter::NONE - 1) {
            return NameFilter::NONE;
        }
        if (at == UINT64_MAX) {
            at = filter.bytes.size();
            filter.bytes.append(name);
        }
        const auto place = static_cast<Place>(filter.names.size());
        filter.names.push_back({ at, static_cast<std::uint32_t>(name.size()) });
        filter.index[slot] = { place + 1, checkOf(hash) };
        if (filter.names.size() * 4 > filter.index.size() * 3) {
            resizeIndex(filter, filter.index.size() * 2);
        }
        return place;
    }

    std::string tooLarge(std::string_view file, std::size_t line)
    {
        return atLine(file, line)
            + "a name of 4 GiB or more, or more than 4294967294 names: more than a filter holds";
    }

    // Links every name to its listed program anew, from the aliases and the listed names as
    // written: a listed name is its program's name to use when it is another name.
    void linkPrograms(NameFilter& filter)
    {
        for (NameFilter::Name& name : filter.names) {
            name.program = NameFilter::NONE;
        }
        for (const Place listed : filter.listed) {
            const Place toUse = filter.names[listed].toUse;
            const Place program = toUse != NameFilter::NONE ? toUse : listed;
            filter.names[program].program = program;
        }
        for (const Place alias : filter.aliases) {
            NameFilter::Name& name = filter.names[alias];
            name.program = filter.names[name.toUse].program;
        }
    }

    // The line of the row where `other` first stands as another name; the rows before it are
    // well-formed.
    std::size_t lineOfAlias(std::string_view text, std::string_view other, std::string_view file)
    {
        std::vector<std::string> fields;
        std::size_t line = 1;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t rowLine = line;
            if (!readCsvRow(text, at, line, fields, file).empty()) {
                break;
            }
            if (!fields[0].empty()
                && std::find(fields.begin() + 1, fields.end(), other) != fields.end()) {
                return rowLine;
            }
        }
        return line;
    }

    // A row of the aliases file as read: its fields and their hashes.
    struct AliasRow {
        std::vector<std::string> fields;
        std::vector<std::uint64_t> hashes;
        std::size_t line = 0;
    };

    // Takes the names of a row: the name to use, then its other names.
    std::string addAliasRow(NameFilter& filter, const AliasRow& row, std::string_view file)
    {
        const std::vector<std::string>& fields = row.fields;
        // Empty fields are no names: a spreadsheet pads its rows with them.
        bool others = false;
        for (std::size_t f = 1; f < fields.size(); ++f) {
            others = others || !fields[f].empty();
        }
        if (fields[0].empty()) {
            return others ? atLine(file, row.line) + "the first name, the name to use, is empty"
                          : "";
        }
        const Place toUse = placeOf(filter, fields[0], row.hashes[0]);
        if (toUse == NameFilter::NONE) {
            return tooLarge(file, row.line);
        }
        filter.names[toUse].isNameToUse = true;
        for (std::size_t f = 1; f < fields.size(); ++f) {
            if (fields[f].empty()) {
                continue;
            }
            const Place other = placeOf(filter, fields[f], row.hashes[f]);
            if (other == NameFilter::NONE) {
                return tooLarge(file, row.line);
            }
            NameFilter::Name& name = filter.names[other];
            if (name.toUse != NameFilter::NONE) {
                if (name.toUse != toUse) {
                    return atLine(file, row.line) + quoted(fields[f]) + " is another name of both "
                        + quoted(nameAt(filter, name.toUse)) + " and " + quoted(fields[0]);
                }
                continue;
            }
            name.toUse = toUse;
            filter.aliases.push_back(other);
        }
        return "";
    }

} // namespace

std::string addAliases(NameFilter& filter, std::string text, std::string_view file)
{
    makeText(text);
    // Every name follows a comma or a line end, or begins the text.
    expectNames(filter,
        static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')
            + std::count(text.begin(), text.end(), '\n') + 1));
    filter.bytes.reserve(filter.bytes.size() + text.size()); // the names take no more
    const std::size_t before = filter.aliases.size();
    // The rows are read some at a time, the slots of their names asked for together (as the
    // names of a list), then taken in turn; what is wrong with a row is said after the rows
    // before it are taken, as if each were taken as it came.
    constexpr std::size_t ROWS_AT_A_TIME = 64;
    std::vector<AliasRow> rows(ROWS_AT_A_TIME);
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t read = 0;
        std::string malformed;
        for (; read < rows.size() && at < text.size() && malformed.empty(); ++read) {
            AliasRow& row = rows[read];
            row.line = line;
            malformed = readCsvRow(text, at, line, row.fields, file);
            row.hashes.clear();
            for (const std::string& name : row.fields) {
                row.hashes.push_back(hashBytes(filter.key, name));
                prefetchMemory(
                    &filter.index[checkOf(row.hashes.back()) & (filter.index.size() - 1)]);
            }
        }
        for (std::size_t r = 0; r + (malformed.empty() ? 0 : 1) < read; ++r) {
            if (std::string wrong = addAliasRow(filter, rows[r], file); !wrong.empty()) {
                return wrong;
            }
        }
        if (!malformed.empty()) {
            return malformed;
        }
    }
    // A name to use is no other name: which of its names would a game of it then be under?
    for (std::size_t i = 0; i < filter.aliases.size(); ++i) {
        const NameFilter::Name& alias = filter.names[filter.aliases[i]];
        if (alias.isNameToUse) {
            const std::string_view name = nameAt(filter, filter.aliases[i]);
            const std::string where
                = i >= before ? atLine(file, lineOfAlias(text, name, file)) : quoted(file) + ": ";
            return where + quoted(name) + " is another name of "
                + quoted(nameAt(filter, alias.toUse)) + " and also a name to use";
        }
    }
    linkPrograms(filter);
    return "";
}

std::string addList(
    NameFilter& filter, NameFilter::List list, std::string text, std::string_view file)
{
    if (filter.list != NameFilter::List::None && filter.list != list) {
        return BOTH_LISTS;
    }
    filter.list = list;
    makeText(text);
    expectNames(filter, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') + 1));
    // The names keep their bytes where the text holds them.
    const std::size_t begin = filter.bytes.size();
    if (begin == 0) {
        filter.bytes.swap(text);
    } else {
        filter.bytes.append(text);
    }
    std::string().swap(text);
    const std::size_t end = filter.bytes.size();
    // The names of a few hundred lines hashed, and their slots asked for together, then placed
    // in turn: in an index of millions of slots each would otherwise wait for memory.
    constexpr std::size_t NAMES_AT_A_TIME = 256;
    struct Line {
        std::size_t at = 0;
        std::size_t size = 0;
        std::size_t line = 0;
        std::uint64_t hash = 0;
    };
    std::vector<Line> lines;
    const std::string_view bytes(filter.bytes);
    std::size_t line = 1;
    for (std::size_t at = begin; at < end;) {
        lines.clear();
        for (; at < end && lines.size() < NAMES_AT_A_TIME; ++line) {
            const std::size_t found = bytes.find('\n', at);
            const std::size_t after = found == std::string_view::npos ? end : found;
            if (after > at) {
                const std::uint64_t hash = hashBytes(filter.key, bytes.substr(at, after - at));
                prefetchMemory(&filter.index[checkOf(hash) & (filter.index.size() - 1)]);
                lines.push_back({ at, after - at, line, hash });
            }
            at = after + 1;
        }
        for (const Line& name : lines) {
            const Place place
                = placeOf(filter, bytes.substr(name.at, name.size), name.hash, name.at);
            if (place == NameFilter::NONE) {
                return tooLarge(file, name.line);
            }
            if (!filter.names[place].isListed) {
                filter.names[place].isListed = true;
                filter.listed.push_back(place);
            }
        }
    }
    linkPrograms(filter);
    return "";
}

std::string readNameFilter(NameFilter& filter, const NameFilterFiles& files)
{
    if (!files.include.empty() && !files.exclude.empty()) {
        return BOTH_LISTS;
    }
    if (!files.aliases.empty()) {
        std::string bytes;
        if (std::string wrong = readWholeFile(files.aliases, bytes); !wrong.empty()) {
            return wrong;
        }
        if (std::string wrong = addAliases(filter, std::move(bytes), files.aliases);
            !wrong.empty()) {
            return wrong;
        }
    }
    for (const NameFilter::List list : { NameFilter::List::Include, NameFilter::List::Exclude }) {
        const std::string& path = list == NameFilter::List::Include ? files.include : files.exclude;
        if (path.empty()) {
            continue;
        }
        std::string bytes;
        if (std::string wrong = readWholeFile(path, bytes); !wrong.empty()) {
            return wrong;
        }
        if (std::string wrong = addList(filter, list, std::move(bytes), path); !wrong.empty()) {
            return wrong;
        }
    }
    return "";
}

FilteredName filterName(NameFilter& filter, std::string_view value)
{
    FilteredName filtered { value, filter.list != NameFilter::List::Include };
    if (filter.index.empty()) {
        return filtered;
    }
    const std::size_t slot = slotOf(filter, value, hashBytes(filter.key, value));
    if (filter.index[slot].place == 0) {
        return filtered;
    }
    NameFilter::Name& name = filter.names[filter.index[slot].place - 1];
    if (name.toUse != NameFilter::NONE) {
        name.used = true;
        filtered.name = nameAt(filter, name.toUse);
    }
    if (name.program != NameFilter::NONE) {
        filter.names[name.program].used = true;
    }
    filtered.kept = filter.list == NameFilter::List::None
        || (filter.list == NameFilter::List::Include) == (name.program != NameFilter::NONE);
    return filtered;
}

std::string_view nameToUseOf(const NameFilter& filter, std::string_view name)
{
    if (filter.index.empty()) {
        return name;
    }
    const NameFilter::Slot slot = filter.index[slotOf(filter, name, hashBytes(filter.key, name))];
    if (slot.place == 0 || filter.names[slot.place - 1].toUse == NameFilter::NONE) {
        return name;
    }
    return nameAt(filter, filter.names[slot.place - 1].toUse);
}

UnusedNames unusedNames(const NameFilter& filter, std::size_t shown)
{
    UnusedNames unused;
    for (const Place alias : filter.aliases) {
        if (!filter.names[alias].used) {
            ++unused.aliasCount;
            if (unused.aliases.size() < shown) {
                unused.aliases.emplace_back(nameAt(filter, alias));
            }
        }
    }
    for (const Place listed : filter.listed) {
        if (!filter.names[filter.names[listed].program].used) {
            ++unused.listedCount;
            if (unused.listed.size() < shown) {
                unused.listed.emplace_back(nameAt(filter, listed));
            }
        }
    }
    return unused;
}

} // namespace varnok
