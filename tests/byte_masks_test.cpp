// The masks of the bytes that steer the tag reader in a window of the file: the plain loop
// against what each window holds, and the vector compares against the plain loop, on windows
// of every kind, at every address offset, for every window size the reader takes.
#include "pgn/byte_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace varnok::bytemasks {
namespace {

    // The masks a window must give, from its bytes one by one.
    TagMasks expectedMasks(const std::string& window, std::size_t bytes)
    {
        TagMasks masks { 0, 0, 0 };
        for (std::size_t k = 0; k < bytes; ++k) {
            const std::uint64_t bit = std::uint64_t { 1 } << k;
            masks.quote |= window[k] == '"' ? bit : 0;
            masks.zero |= window[k] == '\0' ? bit : 0;
            masks.carriageReturn |= window[k] == '\r' ? bit : 0;
        }
        return masks;
    }

    std::string shown(const TagMasks& m)
    {
        return "quote " + std::to_string(m.quote) + " zero " + std::to_string(m.zero) + " cr "
            + std::to_string(m.carriageReturn);
    }

    // Checks one window at every address offset of a 16-byte vector, with bytes after it that
    // would set every high bit if they were looked at.
    template <std::size_t Bytes> void checkWindow(const std::string& window)
    {
        ASSERT_EQ(window.size(), Bytes);
        const std::string expected = shown(expectedMasks(window, Bytes));
        for (const char after : { '"', '\0', '\r' }) {
            for (std::size_t offset = 0; offset < 16; ++offset) {
                std::vector<char> buffer(offset + WINDOW + 16, after);
                std::copy(window.begin(), window.end(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(offset));
                const char* at = buffer.data() + offset;
                ASSERT_EQ(shown(tagMasksScalar<Bytes>(at)), expected)
                    << "scalar, offset " << offset;
#if VARNOK_HAVE_SSE2
                ASSERT_EQ(shown(tagMasksSse2<Bytes>(at)), expected) << "SSE2, offset " << offset;
#endif
                ASSERT_EQ(shown(tagMasks<Bytes>(at)), expected) << "used, offset " << offset;
            }
        }
    }

    template <std::size_t Bytes> void checkEveryKindOfWindow()
    {
        SCOPED_TRACE(std::to_string(Bytes) + "-byte windows");
        // Filled with one byte the reader looks for, or with none of them.
        for (const char fill : { '"', '\0', '\r', 'x', '\n', '[', static_cast<char>(0xa2) }) {
            SCOPED_TRACE("filled with byte " + std::to_string(static_cast<unsigned char>(fill)));
            checkWindow<Bytes>(std::string(Bytes, fill));
        }
        // One byte of each kind at each position, in a window of plain text or of the other
        // two kinds.
        for (const char special : { '"', '\0', '\r' }) {
            for (const char fill : { 'a', '"', '\0', '\r' }) {
                if (fill == special) {
                    continue;
                }
                for (std::size_t k = 0; k < Bytes; ++k) {
                    SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(special))
                        + " at " + std::to_string(k) + " among "
                        + std::to_string(static_cast<unsigned char>(fill)));
                    std::string window(Bytes, fill);
                    window[k] = special;
                    checkWindow<Bytes>(window);
                }
            }
        }
        // Random bytes of all values, and random mixes of the three kinds with their
        // neighbours in value (a compare that is off by one in value shows there).
        std::mt19937 random(static_cast<unsigned>(Bytes));
        const std::string near = std::string("\"!#\0\x01\xff\r\x0c\x0e", 9);
        for (int round = 0; round < 300; ++round) {
            std::string window(Bytes, ' ');
            for (char& c : window) {
                c = round % 2 == 0 ? static_cast<char>(random() & 0xff)
                                   : near[random() % near.size()];
            }
            checkWindow<Bytes>(window);
        }
    }

    TEST(ByteMasks, ScalarAndVectorMasksAgreeWithTheBytes16)
    {
        checkEveryKindOfWindow<16>();
    }

    TEST(ByteMasks, ScalarAndVectorMasksAgreeWithTheBytes32)
    {
        checkEveryKindOfWindow<32>();
    }

    TEST(ByteMasks, ScalarAndVectorMasksAgreeWithTheBytes48)
    {
        checkEveryKindOfWindow<48>();
    }

    TEST(ByteMasks, ScalarAndVectorMasksAgreeWithTheBytes64)
    {
        checkEveryKindOfWindow<64>();
    }

    TEST(ByteMasks, BitHelpers)
    {
        EXPECT_EQ(lowBits(0), 0u);
        EXPECT_EQ(lowBits(1), 1u);
        EXPECT_EQ(lowBits(63), ~std::uint64_t { 0 } >> 1);
        EXPECT_EQ(lowBits(64), ~std::uint64_t { 0 });
        for (std::size_t k = 0; k < 64; ++k) {
            const std::uint64_t bit = std::uint64_t { 1 } << k;
            EXPECT_EQ(lowestBit(bit), k);
            EXPECT_EQ(lowestBit(bit | (bit << 1) | (std::uint64_t { 1 } << 63)), k);
        }
    }

} // namespace
} // namespace varnok::bytemasks
