#include "store/name_filter.h"

#include "store/csv_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace varnok {

namespace {

    constexpr const char* BOTH_LISTS = "--include and --exclude cannot be given together: "
                                       "either one alone says which programs count";

    // Makes `known`, `listedPrograms` and `listedUsed` anew from the aliases and the listed
    // names as written: a listed name is its program's name to use when it is another name.
    void index(NameFilter& filter)
    {
        filter.known.clear();
        filter.listedPrograms.clear();
        std::unordered_map<std::string_view, std::size_t> aliasAt;
        for (std::size_t i = 0; i < filter.aliases.size(); ++i) {
            aliasAt.emplace(filter.aliases[i].name, i);
            filter.known[filter.aliases[i].name].alias = static_cast<std::int32_t>(i);
        }
        std::unordered_map<std::string_view, std::size_t> programAt;
        for (NameFilter::ListedName& listed : filter.listed) {
            const auto alias = aliasAt.find(listed.asWritten);
            const std::string& program = alias == aliasAt.end()
                ? listed.asWritten
                : filter.aliases[alias->second].nameToUse;
            const auto [at, added] = programAt.emplace(program, filter.listedPrograms.size());
            if (added) {
                filter.listedPrograms.push_back(program);
            }
            listed.program = at->second;
        }
        for (std::size_t p = 0; p < filter.listedPrograms.size(); ++p) {
            filter.known[filter.listedPrograms[p]].listed = static_cast<std::int32_t>(p);
        }
        for (std::size_t i = 0; i < filter.aliases.size(); ++i) {
            const auto program = filter.known.find(filter.aliases[i].nameToUse);
            if (program != filter.known.end() && program->second.listed >= 0) {
                filter.known[filter.aliases[i].name].listed = program->second.listed;
            }
        }
        filter.listedUsed.assign(filter.listedPrograms.size(), false);
    }

} // namespace

std::string addAliases(NameFilter& filter, std::string_view bytes, std::string_view file)
{
    const std::string text = asText(bytes);
    std::unordered_map<std::string, std::size_t> aliasAt;
    std::unordered_set<std::string> namesToUse;
    for (std::size_t i = 0; i < filter.aliases.size(); ++i) {
        aliasAt.emplace(filter.aliases[i].name, i);
        namesToUse.insert(filter.aliases[i].nameToUse);
    }
    const std::size_t before = filter.aliases.size();
    std::vector<std::size_t> lineOf(before, 0); // of each alias added here
    std::vector<std::string> fields;
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t rowLine = line;
        if (std::string wrong = readCsvRow(text, at, line, fields, file); !wrong.empty()) {
            return wrong;
        }
        // Empty fields are no names: a spreadsheet pads its rows with them.
        const std::string& nameToUse = fields[0];
        bool others = false;
        for (std::size_t f = 1; f < fields.size(); ++f) {
            others = others || !fields[f].empty();
        }
        if (nameToUse.empty()) {
            if (others) {
                return atLine(file, rowLine) + "the first name, the name to use, is empty";
            }
            continue;
        }
        namesToUse.insert(nameToUse);
        for (std::size_t f = 1; f < fields.size(); ++f) {
            const std::string& other = fields[f];
            if (other.empty()) {
                continue;
            }
            const auto [known, added] = aliasAt.emplace(other, filter.aliases.size());
            if (!added) {
                const std::string& earlier = filter.aliases[known->second].nameToUse;
                if (earlier != nameToUse) {
                    return atLine(file, rowLine) + quoted(other) + " is another name of both "
                        + quoted(earlier) + " and " + quoted(nameToUse);
                }
                continue;
            }
            filter.aliases.push_back({ other, nameToUse });
            lineOf.push_back(rowLine);
        }
    }
    // A name to use is no other name: which of its names would a game of it then be under?
    for (std::size_t i = 0; i < filter.aliases.size(); ++i) {
        const NameFilter::Alias& alias = filter.aliases[i];
        if (namesToUse.count(alias.name) != 0) {
            const std::string where = i >= before ? atLine(file, lineOf[i]) : quoted(file) + ": ";
            return where + quoted(alias.name) + " is another name of " + quoted(alias.nameToUse)
                + " and also a name to use";
        }
    }
    index(filter);
    return "";
}

std::string addList(NameFilter& filter, NameFilter::List list, std::string_view bytes)
{
    if (filter.list != NameFilter::List::None && filter.list != list) {
        return BOTH_LISTS;
    }
    filter.list = list;
    const std::string text = asText(bytes);
    std::unordered_set<std::string> seen;
    for (const NameFilter::ListedName& listed : filter.listed) {
        seen.insert(listed.asWritten);
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        if (end > at) {
            names.emplace_back(text, at, end - at);
        }
        at = end + 1;
    }
    for (std::string& name : names) {
        if (seen.insert(name).second) {
            filter.listed.push_back({ std::move(name) });
        }
    }
    index(filter);
    return "";
}

std::string readNameFilter(NameFilter& filter, const NameFilterFiles& files)
{
    if (!files.include.empty() && !files.exclude.empty()) {
        return BOTH_LISTS;
    }
    std::string bytes;
    if (!files.aliases.empty()) {
        if (std::string wrong = readWholeFile(files.aliases, bytes); !wrong.empty()) {
            return wrong;
        }
        if (std::string wrong = addAliases(filter, bytes, files.aliases); !wrong.empty()) {
            return wrong;
        }
    }
    for (const NameFilter::List list : { NameFilter::List::Include, NameFilter::List::Exclude }) {
        const std::string& path = list == NameFilter::List::Include ? files.include : files.exclude;
        if (path.empty()) {
            continue;
        }
        bytes.clear();
        if (std::string wrong = readWholeFile(path, bytes); !wrong.empty()) {
            return wrong;
        }
        if (std::string wrong = addList(filter, list, bytes); !wrong.empty()) {
            return wrong;
        }
    }
    return "";
}

FilteredName filterName(NameFilter& filter, std::string_view value)
{
    const auto found = filter.known.find(value);
    if (found == filter.known.end()) {
        return { value, filter.list != NameFilter::List::Include };
    }
    const NameFilter::Known& known = found->second;
    FilteredName filtered { value };
    if (known.alias >= 0) {
        NameFilter::Alias& alias = filter.aliases[static_cast<std::size_t>(known.alias)];
        alias.used = true;
        filtered.name = alias.nameToUse;
    }
    if (known.listed >= 0) {
        filter.listedUsed[static_cast<std::size_t>(known.listed)] = true;
    }
    filtered.kept = filter.list == NameFilter::List::None
        || (filter.list == NameFilter::List::Include) == (known.listed >= 0);
    return filtered;
}

UnusedNames unusedNames(const NameFilter& filter)
{
    UnusedNames unused;
    for (const NameFilter::Alias& alias : filter.aliases) {
        if (!alias.used) {
            unused.aliases.push_back(alias.name);
        }
    }
    for (const NameFilter::ListedName& listed : filter.listed) {
        if (!filter.listedUsed[listed.program]) {
            unused.listed.push_back(listed.asWritten);
        }
    }
    return unused;
}

} // namespace varnok
