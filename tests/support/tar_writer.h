// Tars written block by block, so that a test can make every kind of header, and headers gone
// wrong: POSIX or GNU, pax extended headers, GNU long names, links, sparse members, a checksum
// that fails, a size in base 256.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnok::testing {

// How a header differs from a POSIX one that tells the data's size in octal.
enum TarHeaderForm : unsigned {
    POSIX_HEADER = 0,
    GNU_HEADER = 1, // "ustar  \0" instead of POSIX's "ustar\0" "00"
    NO_MAGIC = 2, // an old tar's header
    WRONG_CHECKSUM = 4,
    SIZE_IN_BASE_256 = 8,
};

// An entry of a tar of `type` ('0' a regular file, '5' a directory, 'L' a GNU long name...):
// its 512-byte header and its bytes padded to a multiple of 512. The header tells
// `sizeField`, else the data's size.
std::string tarEntry(char type, const std::string& name, const std::string& data,
    unsigned form = POSIX_HEADER, std::optional<std::uint64_t> sizeField = std::nullopt);

// A pax extended header ('x', or 'g' for a global one) of the records (key, value).
std::string paxEntry(
    const std::vector<std::pair<std::string, std::string>>& records, char type = 'x');

// `blocks` blocks of zeros: two end a tar.
std::string tarEnd(std::size_t blocks = 2);

} // namespace varnok::testing
