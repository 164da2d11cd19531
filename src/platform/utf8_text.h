// Names are the bytes of a game file, and not every file is UTF-8: where an export or the page
// must be Unicode, each byte that is no part of a UTF-8 character stands for U+FFFD.
#pragma once

#include <cstddef>
#include <string_view>

namespace varnok {

// The length of the UTF-8 character at `at`, or 0 where none begins (a stray byte, an
// overlong form, a surrogate, past U+10FFFF, or cut off).
std::size_t utf8Length(std::string_view text, std::size_t at);

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view UTF8_REPLACEMENT = "\xef\xbf\xbd";

} // namespace varnok
