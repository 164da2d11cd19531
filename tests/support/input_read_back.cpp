/*
 * Supplies test input and reads it back through the game-input layer. A generated text is built
 * once, and its compressed forms are cached per format. Reading a file and reading a stream both
 * end in readAll, which checks every call as it goes. EachFormat skips a parameterised case whose
 * format this build cannot read.
 */
#include "input_read_back.h"

#include "compressors.h"
#include "game_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace varnok::testing {

const std::string& largeText()
{
    // The fixed seed and counts make the text the same in every run, and it is generated only once
    // per process.
    static const std::string text = [] {
        bench::GeneratorOptions options;
        options.games = 1500;
        options.programs = 60;
        options.seed = 7;
        return bench::generateGamesText(options);
    }();
    return text;
}

const std::string& largeCompressed(Compression compression)
{
    // The entries of a std::map keep their addresses when others are added, so the references
    // handed out stay valid.
    static std::map<Compression, std::string> cache;
    auto found = cache.find(compression);
    if (found == cache.end()) {
        found = cache.emplace(compression, compressed(compression, largeText())).first;
    }
    return found->second;
}

ReadBack readAll(GameInput& input, std::size_t chunk)
{
    ReadBack result;
    std::vector<char> buffer(chunk);
    bool shortRead = false;
    for (;;) {
        InputFailure failure;
        const std::size_t got = readGameInput(input, buffer.data(), chunk, failure);
        // Only a call that returns 0 ends the reading, and that call's failure, if any, is the
        // result's failure.
        if (got == 0) {
            result.failure = failure;
            break;
        }
        EXPECT_FALSE(failure) << failure.reason;
        EXPECT_LE(got, chunk);
        // shortRead belongs to the previous call, so a short read that is followed by more bytes
        // fails this check.
        EXPECT_FALSE(shortRead) << "a short read before the end, at byte " << result.text.size();
        shortRead = got < chunk;
        result.text.append(buffer.data(), got);
    }
    // Two more calls after the end must also give 0, with the same reason as the end.
    for (int again = 0; again < 2; ++again) {
        InputFailure failure;
        EXPECT_EQ(readGameInput(input, buffer.data(), chunk, failure), 0u);
        EXPECT_EQ(failure.reason, result.failure.reason);
    }
    return result;
}

ReadBack readFileOf(const TempDir& dir, const std::string& bytes, std::size_t chunk,
    Compression expected, const std::string& name)
{
    const std::filesystem::path path = dir / name;
    writeFile(path, bytes);
    GameInput input;
    const InputFailure opened = openGameInput(input, path.string());
    EXPECT_FALSE(opened) << opened.reason;
    EXPECT_EQ(input.compression, expected);
    return readAll(input, chunk);
}

#if defined(__GLIBC__)
namespace {

    struct MemorySource {
        std::string bytes;
        std::size_t pos = 0;
    };

    ssize_t readMemory(void* cookie, char* buffer, std::size_t size)
    {
        MemorySource& source = *static_cast<MemorySource*>(cookie);
        // pos only ever advances by what was copied, so it never passes the size and the remainder
        // never underflows.
        const std::size_t got = std::min(size, source.bytes.size() - source.pos);
        std::memcpy(buffer, source.bytes.data() + source.pos, got);
        source.pos += got;
        return static_cast<ssize_t>(got);
    }

} // namespace

ReadBack readStreamOf(const std::string& bytes, std::size_t chunk)
{
    MemorySource source { bytes };
    // fopencookie is a glibc call; with only a read function given, the stream has no descriptor
    // and cannot seek.
    std::FILE* stream = fopencookie(&source, "rb", { readMemory, nullptr, nullptr, nullptr });
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) {
        return {};
    }
    ReadBack back;
    {
        GameInput input;
        const InputFailure attached = attachGameInput(input, stream);
        // If attaching fails, the result is empty text with the attach failure, and nothing is
        // read.
        back = attached ? ReadBack { "", attached } : readAll(input, chunk);
    }
    std::fclose(stream);
    return back;
}
#endif

std::string formatName(const ::testing::TestParamInfo<Compression>& info)
{
    return compressionName(info.param);
}

void EachFormat::SetUp()
{
    // GTEST_SKIP in SetUp skips the case's body as well.
    if (!buildReads(GetParam())) {
        GTEST_SKIP() << "this build reads no " << compressionName(GetParam());
    }
}

} // namespace varnok::testing
