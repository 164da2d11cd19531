// Game input read back in tests: generated games, plain and compressed by each library's own
// encoder, and the reading of a file or a stream to its end, call by call, with the promises
// of every call checked.
#pragma once

#include "input/game_input.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace varnok::testing {

// Generated games: larger than several blocks of compressed input in every format, and not so
// repetitive that a decoder could get by on copies alone.
const std::string& largeText();

// largeText() compressed as one member, frame or stream, or as a tar (see compressed()).
const std::string& largeCompressed(Compression compression);

struct ReadBack {
    std::string text;
    InputFailure failure;
};

// Reads the input to its end (or failure) in calls for `chunk` bytes each, checking the
// promises of every call: a short count only at the end or just before a failure, and 0 with
// the same failure (or none) on and on after the last bytes.
ReadBack readAll(GameInput& input, std::size_t chunk);

// Writes the bytes into the file `name` of `dir`, opens it, checks the compression the first
// bytes tell, and reads it to its end.
ReadBack readFileOf(const TempDir& dir, const std::string& bytes, std::size_t chunk,
    Compression expected = Compression::None, const std::string& name = "games.pgn");

#if defined(__GLIBC__)
// Reads the bytes from a stream in memory without a descriptor, which cannot seek: what the
// readers of an archive see of a pipe, or of the decoded bytes of a compressed file.
ReadBack readStreamOf(const std::string& bytes, std::size_t chunk);
#endif

// The compression's name, as the name of a parameterised test's case.
std::string formatName(const ::testing::TestParamInfo<Compression>& info);

// The cases of one format, skipped where this build cannot read it.
class EachFormat : public ::testing::TestWithParam<Compression> {
protected:
    void SetUp() override;
};

} // namespace varnok::testing
