// Names as a message on the console shows them: a program's name from a game file, an aliases,
// include, exclude or anchors file or the command line, or a file's name, may hold any byte.
// A zero byte or another control byte would vanish on a terminal, move its cursor or end the
// line early; it is shown as an escape instead, so that the user sees which bytes are there.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

// The name with each control byte (0 to 31, and 127) written as an escape: "\0", "\t", "\n",
// "\r", and "\x" with two hexadecimal digits for the others ("\x1b"). Every other byte stays
// as it is, a backslash and the bytes of UTF-8 too: an ordinary name is shown unchanged.
std::string shownName(std::string_view name);

// "'name'", shown so.
std::string quotedName(std::string_view name);

} // namespace varnok
