// The methods of compression of zip and 7z members, named from the words in which libarchive
// says that it cannot read a member.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

// The method that libarchive's words say it cannot read a member of an archive of `kind`
// ("zip" or "7z") in ("Unsupported ZIP compression method (9: deflation-64-bit)", "Unknown
// codec ID: 40109", "Unexpected codec ID: a"), named ("Deflate64", or "the zip method 77" for
// one without a name); empty for any other words.
std::string unreadableMethod(const std::string& kind, std::string_view words);

} // namespace varnok
