/*
 * Prepares input files as text and splits CSV rows. readWholeFile appends a file's bytes to a
 * string. makeText drops a leading UTF-8 byte order mark and turns each "\r\n" into "\n" in place.
 * readCsvRow reads one row per call, keeping the reading position and line number in its caller's
 * variables, so repeated calls walk the rows of the same text. readWholeFile and readCsvRow return
 * an error message, empty on success, and readCsvRow's messages start with atLine's file name and
 * line.
 */
#include "store/csv_text.h"

#include "store/shown_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace varnok {

std::string asText(std::string_view bytes)
{
    std::string text(bytes);
    makeText(text);
    return text;
}

void makeText(std::string& bytes)
{
    constexpr std::string_view BYTE_ORDER_MARK = "\xef\xbb\xbf";
    const std::size_t size = bytes.size();
    // The byte order mark is skipped only at the very start of the text.
    std::size_t from
        = std::string_view(bytes).starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    std::size_t out = 0;
    char* const data = bytes.data();
    // From one "\r" to the next the bytes move as they are.
    while (from < size) {
        const void* found = std::memchr(data + from, '\r', size - from);
        const std::size_t end = found == nullptr
            ? size
            : static_cast<std::size_t>(static_cast<const char*>(found) - data);
        // The write index out never passes the read index from, so unread bytes are never
        // overwritten. The ranges may overlap, which is why memmove is used.
        std::memmove(data + out, data + from, end - from);
        out += end - from;
        from = end;
        if (from < size) {
            // A "\r" followed by "\n" is dropped and the "\n" moves with the next run, while a
            // lone "\r" is kept. For example, "a\r\nb\rc" becomes "a\nb\rc".
            if (!(from + 1 < size && data[from + 1] == '\n')) {
                data[out++] = '\r';
            }
            ++from;
        }
    }
    bytes.resize(out);
}

std::string quoted(std::string_view name)
{
    return quotedName(name);
}

std::string atLine(std::string_view file, std::size_t line)
{
    return quoted(file) + ", line " + std::to_string(line) + ": ";
}

// Appends to whatever bytes already holds, so the reserve below adds to its current size.
std::string readWholeFile(const std::string& path, std::string& bytes)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return "cannot read " + varnok::quoted(path) + ": " + std::strerror(errno);
    }
    // Grown as it comes, a string of a large file would take up to twice its size, and three
    // times while it moves.
    std::error_code error;
    // The reserve is made only for a regular file whose size can be read and only below max_size.
    // On any error the string simply grows as it reads.
    if (std::filesystem::is_regular_file(path, error)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size < bytes.max_size() - bytes.size()) {
            bytes.reserve(bytes.size() + static_cast<std::size_t>(size));
        }
    }
    char buffer[65536];
    for (;;) {
        // errno is cleared so a failed read reports its own errno, or EIO when fread set none.
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        // A short read means end of file or an error, and ferror tells the two apart.
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) {
                return "cannot read " + varnok::quoted(path) + ": "
                    + std::strerror(errno != 0 ? errno : EIO);
            }
            return "";
        }
    }
}

std::string readCsvRow(std::string_view text, std::size_t& at, std::size_t& line,
    std::vector<std::string>& fields, std::string_view file)
{
    // fields starts with one empty field, so an empty line, or a call at the end of the text,
    // yields one empty field and no error.
    fields.assign(1, std::string());
    bool quoted = false; // inside a field that began with a double quote
    bool closed = false; // after that field's closing quote
    std::size_t quoteLine = line;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '"') {
                // Inside quotes, a doubled quote stands for one quote in the name.
                if (at + 1 < text.size() && text[at + 1] == '"') {
                    fields.back().push_back('"');
                    ++at;
                } else {
                    quoted = false;
                    closed = true;
                }
            } else {
                // Up to the next double quote, as it stands.
                const std::size_t end = std::min(text.find('"', at), text.size());
                const std::string_view part = text.substr(at, end - at);
                // Line ends inside a quoted name belong to it and are counted, so later messages
                // name the right line.
                line += static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n'));
                fields.back().append(part);
                // The loop's ++at then lands on the next quote, or on text.size() when find
                // returns npos and min clamps it.
                at = end - 1;
            }
            continue;
        }
        if (c == ',') {
            fields.emplace_back();
            // A comma starts a new field, which may again open with a quote.
            closed = false;
        } else if (c == '\n') {
            // at and line are left at the start of the next row.
            ++at;
            ++line;
            return "";
        } else if (closed) {
            return atLine(file, line) + "a name in double quotes is followed by "
                + varnok::quoted(std::string_view(&c, 1))
                + ", not by a comma or the end of the line";
        } else if (c == '"') {
            // A quote opens a field only as its first byte, so ab"c is rejected.
            if (!fields.back().empty()) {
                return atLine(file, line)
                    + "a double quote inside a name that does not begin with one "
                      "(a name with one is written in double quotes, the quote doubled)";
            }
            quoted = true;
            // The opening line is kept so that an unclosed quote is reported where it began, not
            // at the end of the text.
            quoteLine = line;
        } else {
            // Up to the next comma, line end or double quote, as it stands.
            std::size_t end = at + 1;
            // The run also stops at a quote, so the next pass of the loop reports a stray quote
            // inside an unquoted field.
            while (end < text.size() && text[end] != ',' && text[end] != '\n' && text[end] != '"') {
                ++end;
            }
            fields.back().append(text.substr(at, end - at));
            at = end - 1;
        }
    }
    if (quoted) {
        return atLine(file, quoteLine) + "a name in double quotes has no closing quote";
    }
    return "";
}

} // namespace varnok
