/*
 * Models the rule for where a complete game ends with one state machine over the bytes, with
 * states for outside text, comments, tag names, tag values and the byte after a value.
 * gameEndsSeen records each end as a byte shows it. The other three functions derive from that
 * list: the distinct ends, the last one, and how many of the ends complete a game.
 */
#include "game_end_model.h"

#include <string>

namespace varnok::testing {

std::vector<GameEndSeen> gameEndsSeen(std::string_view bytes)
{
    enum class State { Outside, Comment, TagName, TagValue, AfterValue };
    State state = State::Outside;
    bool moveText = false; // since the last tag
    bool emptyLine = false; // since the last tag
    bool lineHasContent = false;
    std::string word; // the last word of move text since the last tag
    bool wordOpen = false;
    bool gameSinceEnd = false; // a tag or a word since the last end
    std::vector<GameEndSeen> ends;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (state) {
        case State::Outside:
            if (c == '[') {
                // A tag shows an end only after move text or an empty line since the last tag, and
                // that end lies before the '['. gameSinceEnd is then set again, so the tag counts
                // toward the next game.
                if (moveText || emptyLine) {
                    ends.push_back({ i, i, gameSinceEnd });
                    gameSinceEnd = false;
                }
                state = State::TagName;
                gameSinceEnd = true;
            } else if (c == '{') {
                state = State::Comment;
                moveText = true;
                wordOpen = false;
            } else if (c == '\n') {
                // A marker ends a game only as the last word on its line, and the end lies just
                // past the line end. The line end does not clear the word, so an empty line after
                // a marker's line shows a further end one byte later; that end completes no game
                // unless something came in between.
                if (word == "1-0" || word == "0-1" || word == "1/2-1/2" || word == "*") {
                    ends.push_back({ i + 1, i, gameSinceEnd });
                    gameSinceEnd = false;
                }
                if (!lineHasContent) {
                    emptyLine = true;
                }
                lineHasContent = false;
                wordOpen = false;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                wordOpen = false;
            } else {
                moveText = true;
                lineHasContent = true;
                gameSinceEnd = true;
                if (!wordOpen) {
                    word.clear();
                    wordOpen = true;
                }
                word += c;
            }
            break;
        case State::Comment:
            // A comment counts as move text from its '{' on, and as content of the line on which
            // it closes.
            if (c == '}') {
                state = State::Outside;
                lineHasContent = true;
            }
            break;
        case State::TagName:
            if (c == '"') {
                state = State::TagValue;
            }
            break;
        case State::TagValue:
            if (c == '"') {
                state = State::AfterValue;
            }
            break;
        case State::AfterValue:
            // The byte after a value's closing quote is consumed, whatever it is. It clears the
            // move text and the empty-line mark, so each tag starts the check afresh; if that byte
            // is a line end, the new line starts empty.
            state = State::Outside;
            moveText = false;
            emptyLine = false;
            lineHasContent = c != '\n';
            word.clear();
            wordOpen = false;
            break;
        }
    }
    return ends;
}

std::vector<std::size_t> gameEndsLiterally(std::string_view bytes)
{
    std::vector<std::size_t> ends;
    for (const GameEndSeen& seen : gameEndsSeen(bytes)) {
        // Equal ends shown one after the other are kept once. For "1-0\n[", the line end and the
        // '[' both show the end at byte 4.
        if (ends.empty() || ends.back() != seen.end) {
            ends.push_back(seen.end);
        }
    }
    return ends;
}

std::size_t lastGameEnd(std::string_view bytes)
{
    const std::vector<std::size_t> ends = gameEndsLiterally(bytes);
    // With no end there is nothing for a following reading to take, so it stops at 0.
    return ends.empty() ? 0 : ends.back();
}

std::size_t gamesCompleted(std::string_view bytes)
{
    std::size_t games = 0;
    for (const GameEndSeen& seen : gameEndsSeen(bytes)) {
        games += seen.completesGame ? 1 : 0;
    }
    return games;
}

} // namespace varnok::testing
