#include "store/csv_text.h"

#include "store/shown_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace varnok {

std::string asText(std::string_view bytes)
{
    constexpr std::string_view BYTE_ORDER_MARK = "\xef\xbb\xbf";
    if (bytes.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
        bytes.remove_prefix(BYTE_ORDER_MARK.size());
    }
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
            text.push_back(bytes[i]);
        }
    }
    return text;
}

std::string quoted(std::string_view name)
{
    return quotedName(name);
}

std::string atLine(std::string_view file, std::size_t line)
{
    return quoted(file) + ", line " + std::to_string(line) + ": ";
}

std::string readWholeFile(const std::string& path, std::string& bytes)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    }
    char buffer[65536];
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) {
                return "cannot read " + quoted(path) + ": "
                    + std::strerror(errno != 0 ? errno : EIO);
            }
            return "";
        }
    }
}

std::string readCsvRow(std::string_view text, std::size_t& at, std::size_t& line,
    std::vector<std::string>& fields, std::string_view file)
{
    fields.assign(1, std::string());
    bool quoted = false; // inside a field that began with a double quote
    bool closed = false; // after that field's closing quote
    std::size_t quoteLine = line;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '"') {
                if (at + 1 < text.size() && text[at + 1] == '"') {
                    fields.back().push_back('"');
                    ++at;
                } else {
                    quoted = false;
                    closed = true;
                }
            } else {
                line += c == '\n' ? 1 : 0;
                fields.back().push_back(c);
            }
            continue;
        }
        if (c == ',') {
            fields.emplace_back();
            closed = false;
        } else if (c == '\n') {
            ++at;
            ++line;
            return "";
        } else if (closed) {
            return atLine(file, line) + "a name in double quotes is followed by "
                + varnok::quoted(std::string_view(&c, 1))
                + ", not by a comma or the end of the line";
        } else if (c == '"') {
            if (!fields.back().empty()) {
                return atLine(file, line)
                    + "a double quote inside a name that does not begin with one "
                      "(a name with one is written in double quotes, the quote doubled)";
            }
            quoted = true;
            quoteLine = line;
        } else {
            fields.back().push_back(c);
        }
    }
    if (quoted) {
        return atLine(file, quoteLine) + "a name in double quotes has no closing quote";
    }
    return "";
}

} // namespace varnok
