// The PGN tag reader: fills the result store from the White, Black, Result and ECO tags of a
// game file, outside brace comments. Move text and all other tags are passed over.
//
// With a name filter in the store (ResultStore::filter), the games are read as if those of
// left-out programs were not in the file, and every name through the aliases:
// - a White or Black tag names the current White or Black by its name to use (the value
//   itself, or the name it is another name of), kept or left out as the lists say, and
//   registers nobody;
// - a Result tag counts, exactly as without a filter, only when the current White and Black
//   are both named and kept. Their programs are then registered, in the order of their tags,
//   whatever the value (a value other than the four results counts nothing, but names a game
//   of theirs). Otherwise the tag is passed over: it counts nowhere, and the next ECO tags are
//   judged by the last Result tag that did count;
// - an ECO tag counts only while the current White and Black are both named and kept.
//
// With ResultStore::keepGames, every game that a Result tag counts between two different
// programs ("*" too) is also kept in the order of the file (ResultStore::games), with the
// values of its Round, FEN and Opening tags: those read since the previous game's tags ended,
// and a FEN or Opening tag read after its Result tag and before the next White, Black, Round or
// Result tag (a Round tag, and the names, stand before the Result tag in every game file; a
// FEN tag mostly after it).
// In a file where each game has its White and Black tags before its Result tag, and its ECO tag
// after the two names (as every tool writes them), the store is then that of the same file with
// the left-out games deleted and the other names replaced by the names to use. A game without
// a Result tag counts nowhere and registers nobody: its programs are registered only by a later
// game of theirs that counts.
#pragma once

#include "platform/block_reader.h"
#include "store/result_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

enum class ResultCode : std::int32_t {
    WhiteWin = 1, // "1-0"
    BlackWin = -1, // "0-1"
    Draw = 0, // "1/2-1/2"
    Unfinished = 100, // "*"
    NoResult = 2, // any other value, and the state before the first Result tag
};

// Called for an ECO tag whose value does not begin with a letter A to E: such a game is
// counted under no letter, and the caller reports it (and may pause) before the scan goes on.
using BadEcoHandler = std::function<void()>;

// Counts one ECO tag under the first letter of its value, or calls `onBadEco`.
void tallyEco(ResultStore& store, const BadEcoHandler& onBadEco, std::string_view value);

// The reader's state between two blocks of the file: the scan gives the same result wherever
// the blocks end.
struct TagScanner {
    enum class State : std::uint8_t {
        Outside, // between tags, outside comments
        Comment, // inside a brace comment
        TagName, // after "[", up to the first double quote
        TagValue, // after the opening double quote, up to the next one
        AfterValue, // after the closing double quote: one more character belongs to the tag
    };
    // Round, Fen and Opening only when the store keeps the games (ResultStore::keepGames).
    enum class TagKind : std::uint8_t { Other, White, Black, Result, Eco, Round, Fen, Opening };

    State state = State::Outside;
    // The tag name as far as it matters: its first bytes, up to a zero byte.
    std::string name;
    bool nameEnded = false;
    // The tag value, kept only as far as the tag's kind needs it, up to a zero byte.
    TagKind kind = TagKind::Other;
    std::string value;
    bool valueEnded = false;

    ProgramIndex currentWhite = 0; // program of the most recent White tag, 0 before any
    ProgramIndex currentBlack = 0; // program of the most recent Black tag, 0 before any
    ResultCode lastResultCode = ResultCode::NoResult; // code of the most recent Result tag

    // The two programs named last, most recent first (0 = none): the games of a match follow
    // each other, so most White and Black tags name one of them again.
    ProgramIndex recentPrograms[2] = { 0, 0 };

    // With a name filter: the current White and Black as their tags named them, registered only
    // when a game of theirs counts.
    struct NamedProgram {
        std::string name; // its name to use
        bool named = false; // a tag has named it
        bool kept = false; // not left out by the filter
        ProgramIndex program = 0; // its index once registered; 0 until then
    };
    NamedProgram namedWhite;
    NamedProgram namedBlack;
    bool blackNamedLast = false; // so White is registered first

    // With ResultStore::keepGames, the Round, FEN and Opening tags of the game being read (see
    // tag_reader.cpp, gameTag). After a Result tag, `afterResult`: a FEN or Opening tag then
    // still belongs to the game of that result, `recordedGame` (its place in the store's
    // games; SIZE_MAX when that game was not kept), until a White, Black, Round or Result tag
    // begins the next game.
    struct GameTags {
        std::uint8_t roundGame = 0; // as RecordedGame
        std::uint64_t round = 0;
        std::uint64_t fen = 0;
        std::uint64_t opening = 0;
    };
    GameTags gameTags;
    bool afterResult = false;
    std::size_t recordedGame = SIZE_MAX;

    // The finished games not yet counted in their pairs: they are counted together, a batch at
    // a time (see countPairGames), and all of them at the end of the scan.
    std::vector<PairGame> finishedGames;
    // Scratch of the look-ahead at the names of a piece of a block (see scanBlock), reused.
    std::vector<std::uint64_t> nameHashes;

    // A scan that starts in the middle of a file knows nothing of what came before it: until
    // it has met a White, a Black and a Result tag of its own, the tags whose effect depends on
    // what came before (every White, Black and Result tag, and the ECO tags before its first
    // Result) are kept as they came, with nothing counted, to be played after the part before.
    // They are kept as few as play the same: of the White (or Black) tags between two Result
    // tags only the last, as nothing but a Result reads it; of the ECO tags before the first
    // Result each letter once with their number (A to E, and one for the bad ones), as no tag
    // between them changes how they count. So a part of a file without Result tags keeps a
    // few, and only a part whose Result tags lack a White or a Black of its own keeps more:
    // past KEPT_TAGS_AT_MOST it gives up (`givenUp`), and is read again in its turn.
    struct KeptTag {
        TagKind kind = TagKind::Other; // White, Black, Result or Eco
        char ecoLetter = '\0'; // Eco: the first byte of the value, '\0' when it is empty
        ProgramIndex program = 0; // White, Black: the program named, in this scan's store
        ResultCode code = ResultCode::NoResult; // Result
        std::uint32_t ecoTags = 1; // Eco: how many of this letter (any bad one for a bad one)
    };
    static constexpr std::size_t KEPT_TAGS_AT_MOST = 65536;
    static constexpr std::size_t NOT_KEPT = SIZE_MAX;
    bool keepingTags = false;
    bool ownWhite = false;
    bool ownBlack = false;
    bool ownResult = false;
    bool givenUp = false;
    std::vector<KeptTag> keptTags;
    // The places in keptTags of the White and Black kept since the last Result kept, and of the
    // ECO tags kept by letter (A to E, then the bad ones).
    std::size_t keptWhite = NOT_KEPT;
    std::size_t keptBlack = NOT_KEPT;
    std::size_t keptEco[6] = { NOT_KEPT, NOT_KEPT, NOT_KEPT, NOT_KEPT, NOT_KEPT, NOT_KEPT };
};

// Counts one Result tag for the pair named by the scanner's latest White and Black tags (a
// pair not yet fully named is charged nothing). Returns the code of the value.
ResultCode classifyResult(TagScanner& scanner, ResultStore& store, std::string_view value);

// Plays the tags that a scan of the next part of the file kept (see TagScanner::keepingTags)
// as if they came now, after what this scanner has read: with its programs and its last
// result. `programOf` gives each program of that scan's store its index in this `store`.
void playKeptTags(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
    const std::vector<TagScanner::KeptTag>& kept, const std::vector<ProgramIndex>& programOf);

// Scans the next `size` bytes of the file.
void scanBlock(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
    const char* data, std::size_t size);

// Counts the finished games the scan holds back for a batch, as at the end of a part of the
// file that another scan goes on from: a tag cut off there is left as it is. The memory of the
// batches (the scanner's and the store's) goes back; a scan that goes on makes it again.
void countPendingGames(TagScanner& scanner, ResultStore& store);

// Ends the scan at the end of the file: a tag cut off by it still counts with what was read.
// The memory of the batches goes back, as in countPendingGames.
void finishTagScan(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco);

// Counts the finished games that the scan holds for its next batch, and goes on from there:
// where the scan stands outside any tag, the store is then what a scan of the file ending here
// would leave (see game_ends.h).
void countHeldGames(TagScanner& scanner, ResultStore& store);

// The size of the pieces in which readPgnText feeds a text to the scan.
constexpr std::size_t DEFAULT_BLOCK_SIZE = 256 * 1024;

// Reads the game file's bytes from `source` to their end into the store, in blocks, read ahead
// on a second thread unless `how` says otherwise. A line end "\r\n" counts as "\n". Returns
// an empty string when the source was read to its end, or why it could not be (what was read
// before then is in the store).
std::string readPgnTags(ResultStore& store, const BlockSource& source,
    const BadEcoHandler& onBadEco, BlockReading how = {});

// The same for a text already in memory (tests, tools), fed in blocks of `blockSize`.
void readPgnText(ResultStore& store, std::string_view text, const BadEcoHandler& onBadEco,
    std::size_t blockSize = DEFAULT_BLOCK_SIZE);

} // namespace varnok
