#include "pgn/game_ends.h"

#include "pgn/byte_masks.h"

#include <cstring>
#include <string_view>

namespace varnok {

namespace {

    using State = GameEndFinder::State;

    bool isBlank(char byte)
    {
        return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
    }

    bool wordIsMarker(const GameEndFinder& finder)
    {
        const std::string_view word(finder.word, finder.wordSize);
        return word == "1-0" || word == "0-1" || word == "1/2-1/2" || word == "*";
    }

    // After the "[" that begins a tag: a tag since the last end. What the finder knows of the
    // move text before it is of no more use (the tag's end sets it afresh), and is cleared, so
    // that the state inside a tag is the same however the bytes before it came (a first
    // reading that hands over to the finder at such a "[", see followed_games.h).
    void beginTag(GameEndFinder& finder)
    {
        finder.state = State::TagName;
        finder.gameSinceEnd = true;
        finder.moveTextSinceTag = false;
        finder.emptyLineSinceTag = false;
        finder.lineHasContent = false;
        finder.inWord = false;
        finder.wordSize = 0;
    }

    // After the byte that ends a tag: nothing of move text since it.
    void endTag(GameEndFinder& finder, char byte)
    {
        finder.state = State::Outside;
        finder.moveTextSinceTag = false;
        finder.emptyLineSinceTag = false;
        // The byte after the closing quote belongs to the tag, a line end too.
        finder.lineHasContent = byte != '\n';
        finder.inWord = false;
        finder.wordSize = 0;
    }

    bool isStop(char byte)
    {
        return byte == '\n' || byte == '[' || byte == '{';
    }

    // The position of the next line end, "[" or "{" from `pos`, or `size`.
    std::size_t nextStop(const char* data, std::size_t size, std::size_t pos)
    {
#if VARNOK_HAVE_SSE2
        const __m128i lineEnd = _mm_set1_epi8('\n');
        const __m128i bracket = _mm_set1_epi8('[');
        const __m128i brace = _mm_set1_epi8('{');
        for (; pos + 16 <= size; pos += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, lineEnd),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, bracket), _mm_cmpeq_epi8(bytes, brace)));
            if (const int bits = _mm_movemask_epi8(found); bits != 0) {
                return pos + bytemasks::lowestBit(static_cast<std::uint64_t>(bits));
            }
        }
#endif
        while (pos < size && !isStop(data[pos])) {
            ++pos;
        }
        return pos;
    }

    // Move text without a line end, tag or comment in it: its last word becomes the finder's
    // (a word that the bytes before it left open goes on in it).
    void takeMoveText(GameEndFinder& finder, const char* text, std::size_t size)
    {
        std::size_t last = size;
        while (last > 0 && isBlank(text[last - 1])) {
            --last;
        }
        if (last == 0) {
            finder.inWord = finder.inWord && size == 0;
            return;
        }
        finder.moveTextSinceTag = true;
        finder.lineHasContent = true;
        finder.gameSinceEnd = true;
        // Back to the start of the word, no farther than a marker's length and one.
        constexpr std::size_t LONGEST = sizeof finder.word;
        std::size_t first = last;
        while (first > 0 && last - first <= LONGEST && !isBlank(text[first - 1])) {
            --first;
        }
        const bool goesOn = first == 0 && finder.inWord;
        if (!goesOn) {
            finder.wordSize = 0;
        }
        if (last - first > LONGEST) {
            finder.wordSize = LONGEST; // too long for a marker
        }
        for (std::size_t k = first; k < last && finder.wordSize < LONGEST; ++k) {
            finder.word[finder.wordSize++] = text[k];
        }
        finder.inWord = last == size;
    }

    // An end found: it completes a game when a tag or a word came since the end before.
    void endFound(GameEndFinder& finder)
    {
        finder.gamesCompleted += finder.gameSinceEnd ? 1 : 0;
        finder.gameSinceEnd = false;
    }

    // The position after the next `byte` from `pos`, or `size` when there is none. Comments
    // and tags are short: a call of memchr for each would cost more than the search.
    std::size_t after(const char* data, std::size_t size, std::size_t pos, char byte, bool& found)
    {
#if VARNOK_HAVE_SSE2
        const __m128i wanted = _mm_set1_epi8(byte);
        for (; pos + 16 <= size; pos += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            if (const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)); bits != 0) {
                found = true;
                return pos + bytemasks::lowestBit(static_cast<std::uint64_t>(bits)) + 1;
            }
        }
#endif
        const void* at = std::memchr(data + pos, byte, size - pos);
        found = at != nullptr;
        return found ? static_cast<std::size_t>(static_cast<const char*>(at) - data) + 1 : size;
    }

} // namespace

std::size_t findGameEnds(GameEndFinder& finder, const char* data, std::size_t size)
{
    std::size_t end = NO_GAME_END;
    std::size_t pos = 0;
    while (pos < size) {
        bool found = false;
        switch (finder.state) {
        case State::Comment:
            pos = after(data, size, pos, '}', found);
            if (found) {
                finder.state = State::Outside;
                finder.lineHasContent = true;
            }
            break;
        case State::TagName:
            pos = after(data, size, pos, '"', found);
            if (found) {
                finder.state = State::TagValue;
            }
            break;
        case State::TagValue:
            pos = after(data, size, pos, '"', found);
            if (found) {
                finder.state = State::AfterValue;
            }
            break;
        case State::AfterValue:
            endTag(finder, data[pos]);
            ++pos;
            break;
        case State::Outside: {
            // Move text up to the next line end, tag or comment: only its last word and
            // whether it holds anything but blanks matter.
            const std::size_t stop = nextStop(data, size, pos);
            takeMoveText(finder, data + pos, stop - pos);
            pos = stop;
            if (pos == size) {
                break;
            }
            const char byte = data[pos++];
            finder.inWord = false;
            if (byte == '\n') {
                if (wordIsMarker(finder)) {
                    end = pos;
                    endFound(finder);
                }
                if (!finder.lineHasContent) {
                    finder.emptyLineSinceTag = true;
                }
                finder.lineHasContent = false;
            } else if (byte == '[') {
                if (finder.moveTextSinceTag || finder.emptyLineSinceTag) {
                    end = pos - 1;
                    endFound(finder);
                }
                beginTag(finder);
            } else { // '{'
                finder.state = State::Comment;
                finder.moveTextSinceTag = true;
            }
            break;
        }
        }
    }
    return end;
}

} // namespace varnok
