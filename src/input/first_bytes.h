// What the first bytes of a game file say it is (or of a member of an archive, or of the
// decoded bytes of a compressed file): compressed, an archive, a format that is never read,
// or no game file at all, told by magic numbers alone (never by the name); and, where they are
// all there is, whether they are a format cut off inside its first bytes.
#pragma once

#include "input/formats_built.h"
#include "input/input_failure.h"

#include <cstddef>

namespace varnok {

// What the first bytes of a file (or of a member of an archive) say it is.
struct Look {
    Compression compression = Compression::None;
    const char* archive = nullptr; // a readable archive's kind
    const char* unreadable = nullptr; // an archive or a compression never read
    const char* notGames = nullptr; // no game file at all
};

// What the bytes, the first GAME_INPUT_SNIFF_BYTES of a file or fewer, say it is; plain text
// when they match no format.
Look lookAt(const unsigned char* bytes, std::size_t size);

// Why a file, or a member of an archive, that begins so cannot be read (unreadableFormat set):
// a format never read, one this build has no library for, no game file; no failure when it can.
InputFailure refusal(const Look& look);

// For bytes that told no format (`look`) and that are all there is (fewer than
// GAME_INPUT_SNIFF_BYTES came): a compressed file or an archive cut off inside its first bytes
// (two bytes or more of a magic number, a tar's first header as far as it goes); no failure
// for bytes that are text.
InputFailure cutShort(const Look& look, const unsigned char* bytes, std::size_t size);

} // namespace varnok
