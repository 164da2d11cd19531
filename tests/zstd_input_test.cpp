// zstd files: skippable frames are passed over; a file of many frames is decoded a few frames
// at a time on as many threads as asked, and reads as on one, its failures too.
#include "input/zstd_input.h"

#include "compressors.h"
#include "input/game_input.h"
#include "input_read_back.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace std::string_literals;
    using testing::TempDir;
    using testing::writeFile;

    using testing::buildReads;
    using testing::compressed;
    using testing::largeText;
    using testing::readAll;
    using testing::ReadBack;
    using testing::readFileOf;

    // A zstd file may begin with a skippable frame (a header some tools write first), and hold
    // them between frames; their content is no game text.
    TEST(GameInput, ZstdSkippableFramesArePassedOver)
    {
        if (!buildReads(Compression::Zstd)) {
            GTEST_SKIP() << "this build reads no zstd";
        }
        // Magic number 0x184D2A50 to 0x184D2A5F, the size of the content, the content; all
        // little endian.
        const auto skippable = [](unsigned char low, const std::string& content) {
            std::string frame = { static_cast<char>(low), '\x2a', '\x4d', '\x18' };
            for (int shift = 0; shift < 32; shift += 8) {
                frame.push_back(static_cast<char>((content.size() >> shift) & 0xff));
            }
            return frame + content;
        };
        const std::string text = largeText().substr(0, 50000);
        const std::string frame = compressed(Compression::Zstd, text);
        const struct {
            const char* what;
            std::string bytes;
            std::string text;
        } files[] = {
            { "before a frame", skippable(0x50, "[White \"Not\"]") + frame, text },
            { "before, between and after frames",
                skippable(0x5f, "") + frame + skippable(0x53, "x") + frame
                    + skippable(0x50, std::string(1000, 'y')),
                text + text },
            { "alone", skippable(0x5a, "metadata"), "" },
        };
        TempDir dir;
        for (const auto& file : files) {
            SCOPED_TRACE(file.what);
            const ReadBack back = readFileOf(dir, file.bytes, 4096, Compression::Zstd);
            EXPECT_FALSE(back.failure) << back.failure.reason;
            EXPECT_TRUE(back.text == file.text) << back.text.size() << " bytes read";
        }
    }

    // A zstd file of many frames (as pzstd writes it) is decoded a few frames at a time on as
    // many threads as asked, and reads as on one: frames with skippable frames between them, a
    // frame too large to be cut off and one that decodes to more than a thread holds at once
    // (both decoded in turn as a stream). Damage in a frame and a cut-off last frame fail after
    // every frame before them, with the same bytes and words as on one thread.
    TEST(GameInput, ZstdFramesAreDecodedSideBySide)
    {
        if (!buildReads(Compression::Zstd)) {
            GTEST_SKIP() << "this build reads no zstd";
        }
        const std::string skippable = "\x50\x2a\x4d\x18"s + "\x04\0\0\0"s + "meta";
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < largeText().size(); at += 60000) {
            pieces.push_back(largeText().substr(at, 60000));
        }
        std::string framed;
        std::vector<std::size_t> frameStarts; // where each piece's frame begins in `framed`
        for (const std::string& piece : pieces) {
            framed += skippable;
            frameStarts.push_back(framed.size());
            framed += compressed(Compression::Zstd, piece);
        }
        // 17 MB that do not compress: a frame whose end lies past what is looked for.
        std::string noise(17 << 20, '\0');
        std::uint64_t state = 88172645463325252ull;
        for (char& byte : noise) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<char>(state >> 24);
        }
        const std::string repeated(70 << 20, 'x'); // some kilobytes compressed
        const std::string head = pieces[0] + pieces[1];
        const std::string headFrames = framed.substr(0, frameStarts[2]);
        const std::string middle = framed.substr(frameStarts[2]);

        std::string damaged = framed;
        const std::size_t hit = frameStarts[5] + (frameStarts[6] - frameStarts[5]) / 2;
        damaged[hit] = static_cast<char>(damaged[hit] ^ 0x5a);
        std::string before; // the pieces of the frames before the damaged one
        for (std::size_t k = 0; k < 5; ++k) {
            before += pieces[k];
        }

        const struct {
            const char* what;
            std::string bytes;
            std::string text; // all of it, or with a failure the part that must come first
            const char* failure; // the start of its reason, or null
        } files[] = {
            { "frames with skippable frames between", framed, largeText(), nullptr },
            { "a frame too large to cut off",
                headFrames + compressed(Compression::Zstd, noise) + middle,
                head + noise + largeText().substr(head.size()), nullptr },
            { "a frame that decodes to more than a thread holds",
                headFrames + compressed(Compression::Zstd, repeated) + middle,
                head + repeated + largeText().substr(head.size()), nullptr },
            { "damage in a frame", damaged, before, "damaged zstd data" },
            { "the last frame cut off", framed.substr(0, framed.size() - 100),
                largeText().substr(0, largeText().size() - pieces.back().size()),
                "damaged or cut-off zstd data" },
        };
        TempDir dir;
        for (const auto& file : files) {
            const std::filesystem::path path = dir / "games.pgn.zst";
            writeFile(path, file.bytes);
            ReadBack onOne;
            for (const unsigned threads : { 1u, 2u, 3u, 4u }) {
                SCOPED_TRACE(file.what + ", on "s + std::to_string(threads) + " threads");
                GameInput input;
                const InputFailure opened
                    = openGameFile(input, GameFile { path.string(), false, nullptr, threads });
                ASSERT_FALSE(opened) << opened.reason;
                const ReadBack back = readAll(input, 65536);
                if (file.failure == nullptr) {
                    EXPECT_FALSE(back.failure) << back.failure.reason;
                    EXPECT_TRUE(back.text == file.text) << back.text.size() << " bytes read";
                } else {
                    EXPECT_EQ(back.failure.reason.rfind(file.failure, 0), 0u)
                        << back.failure.reason;
                    EXPECT_GE(back.text.size(), file.text.size());
                    EXPECT_TRUE(largeText().compare(0, back.text.size(), back.text) == 0)
                        << "the bytes read are not the start of the text";
                    if (threads == 1) {
                        onOne = back;
                    } else {
                        EXPECT_EQ(back.failure.reason, onOne.failure.reason);
                        EXPECT_TRUE(back.text == onOne.text)
                            << back.text.size() << " bytes read, " << onOne.text.size()
                            << " on one thread";
                    }
                }
            }
        }
    }

} // namespace
} // namespace varnok
