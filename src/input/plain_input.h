// The bytes of a game file as they are: the first bytes, read to tell its format, then the
// rest of the stream as it comes. A plain file is read so, and so are the compressed bytes
// of the others.
#pragma once

#include "input/decompression.h"
#include "input/game_input.h"
#include "input/input_failure.h"

#include <cstddef>

namespace varnok {

// Reads up to `size` bytes of the stream. A short count is the end of the file, after which
// the stream is not read again; false on a read error, with the failure set.
bool readFile(
    GameInput& input, void* buffer, std::size_t size, std::size_t& got, InputFailure& failure);

// Fills `buffer` with the next bytes of the file, the first bytes read to tell its format
// included, and returns how many; fewer than `size` only at the end or on a failure, which
// is then set.
std::size_t readPlain(GameInput& input, char* buffer, std::size_t size, InputFailure& failure);

// The file's bytes from its first, as readPlain gives them.
GameByteFeed fileFeed(GameInput& input);

} // namespace varnok
