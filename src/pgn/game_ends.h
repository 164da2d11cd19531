// Where the complete games of a game file end, for a reading that follows a file while another
// program appends games to it: the reading stops at the last end found, and a game still being
// written is read once it is complete.
//
// The finder sees the bytes as the tag reader does (tags, brace comments, nothing else; see
// tag_reader.h), and a game is complete
// - once the line that holds its game-termination marker has ended: a line end outside tags
//   and comments, where the last word of move text before it ("1-0", "0-1", "1/2-1/2" or
//   "*") is a marker. Words are separated by blanks (space, tab, "\r", "\n"), comments and
//   tags; comments and line ends after the marker change nothing, a tag or another word does;
// - or once the next game's first tag begins: a tag whose "[" follows move text (any byte
//   outside tags other than a blank, comments too) or an empty line, since the tag before it.
// An end completes a game when a tag or a word of move text came since the end before it: the
// empty lines and comments after a game's end are ends too, but complete nothing more, and a
// reading that passes over them alone leaves the store as it was.
// The end of a complete game is a place where the tag reader stands outside any tag: a
// reading of the file cut there counts exactly what a reading of the whole file counts up to
// there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnok {

// The finder's state between two blocks of the file: the ends found are the same wherever the
// blocks end.
struct GameEndFinder {
    enum class State : std::uint8_t { Outside, Comment, TagName, TagValue, AfterValue };
    State state = State::Outside;
    bool moveTextSinceTag = false; // a byte outside tags other than a blank since the last tag
    bool emptyLineSinceTag = false; // a line of blanks only, outside tags and comments
    bool lineHasContent = false; // the current line holds more than blanks
    bool inWord = false; // the last byte was part of a word of move text
    // The last word of move text since the last tag, as far as a marker needs it.
    char word[8] = {};
    std::uint8_t wordSize = 0; // up to 8; 8 also for a longer word, which is no marker
    bool gameSinceEnd = false; // a tag or a word of move text since the last end found
    // The ends found that complete a game, since this finder began to look: what tells is
    // whether it moves (a first reading that reads the start of a file otherwise counts none
    // there, see followed_games.h).
    std::int64_t gamesCompleted = 0;
};

// No end found in a block.
constexpr std::size_t NO_GAME_END = static_cast<std::size_t>(-1);

// Scans the next `size` bytes of the file and returns the position in them (0 to `size`) just
// after the last complete game that ends in them, or NO_GAME_END.
std::size_t findGameEnds(GameEndFinder& finder, const char* data, std::size_t size);

} // namespace varnok
