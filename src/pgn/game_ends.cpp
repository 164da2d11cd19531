#include "pgn/game_ends.h"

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

    // The position after the next `byte` from `pos`, or `size` when there is none.
    std::size_t after(const char* data, std::size_t size, std::size_t pos, char byte, bool& found)
    {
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
        case State::Outside:
            // Byte by byte up to the next tag or comment: move text is words and blanks.
            for (; pos < size && finder.state == State::Outside; ++pos) {
                const char byte = data[pos];
                if (byte == '\n') {
                    if (wordIsMarker(finder)) {
                        end = pos + 1;
                    }
                    if (!finder.lineHasContent) {
                        finder.emptyLineSinceTag = true;
                    }
                    finder.lineHasContent = false;
                    finder.inWord = false;
                } else if (isBlank(byte)) {
                    finder.inWord = false;
                } else if (byte == '[') {
                    if (finder.moveTextSinceTag || finder.emptyLineSinceTag) {
                        end = pos;
                    }
                    finder.state = State::TagName;
                } else if (byte == '{') {
                    finder.state = State::Comment;
                    finder.moveTextSinceTag = true;
                    finder.inWord = false;
                } else {
                    finder.moveTextSinceTag = true;
                    finder.lineHasContent = true;
                    if (!finder.inWord) {
                        finder.inWord = true;
                        finder.wordSize = 0;
                    }
                    if (finder.wordSize < sizeof finder.word) {
                        finder.word[finder.wordSize++] = byte;
                    }
                }
            }
            break;
        }
    }
    return end;
}

} // namespace varnok
