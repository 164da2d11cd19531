// A tar whose members are stored plain, read as a plain file is: its headers walked to find
// each member's bytes in the file, so that the members' text can be read at any offset, in
// parts on several threads. Only what the reading through libarchive would read the same way:
// regular files, pax extended headers and GNU long names, text members that are neither
// compressed nor archives nor another kind of file, and a tar whole to its end blocks.
// Anything else (a sparse member, a header whose checksum fails, a tar cut off anywhere, a
// member compressed on its own) is left to libarchive, which reads it, or says what is wrong
// with it, as it always has.
#pragma once

#include "platform/block_reader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace varnok {

// The bytes of one member in the file.
struct TarMember {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The regular-file members of a tar, in the archive's order, and where the text of each starts
// among them all.
struct TarText {
    std::vector<TarMember> members;
    std::vector<std::uint64_t> starts;
    std::uint64_t size = 0; // of all the members' text
};

// Walks the headers of the tar that fills the bytes [begin, end) of the file read through
// `file`, and gives the regular-file members' bytes in the archive's order. False where
// anything in it is to be read through libarchive instead (then `text` means nothing); also
// where its entries hold fewer than `leastAverage` bytes each on average, which read at their
// ranges would cost a read each (the walk then stops as soon as their number tells).
bool plainTarMembers(const RangeSource& file, std::uint64_t begin, std::uint64_t end, TarText& text,
    std::uint64_t leastAverage = 0);

// The members' text one after the other, as one file that starts at offset 0: reads at any
// offset, from several threads at once, as `file` does. A member that the file no longer
// holds whole is a failure.
RangeSource memberText(RangeSource file, std::shared_ptr<const TarText> text);

} // namespace varnok
