// Small text files a run reads besides its games (aliases, lists of names, anchors): read
// whole, their byte order mark and "\r\n" line ends taken as a spreadsheet or a Windows editor
// writes them, and their rows read as CSV (RFC 4180). What is wrong comes back as one line for
// the user, naming the file and the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// The whole file into `bytes` (held once: a regular file's size is reserved first); returns an
// empty string, or "cannot read 'path': reason".
std::string readWholeFile(const std::string& path, std::string& bytes);

// The bytes as text: without a byte order mark at the start, and with "\r\n" read as "\n"; a
// lone "\r" stays, a byte of a name.
std::string asText(std::string_view bytes);

// The same in place, where a copy of a large file would double what it takes.
void makeText(std::string& bytes);

// "'name'", a control byte in it shown as an escape (store/shown_names.h).
std::string quoted(std::string_view name);

// "'file', line N: ", the start of a line that says what is wrong there.
std::string atLine(std::string_view file, std::size_t line);

// One row of a CSV text: its fields from `at` to the end of the line, which `at` is left after
// (a field in double quotes may hold line ends, which `line` counts). Returns what is wrong
// with it, or an empty string.
std::string readCsvRow(std::string_view text, std::size_t& at, std::size_t& line,
    std::vector<std::string>& fields, std::string_view file);

} // namespace varnok
