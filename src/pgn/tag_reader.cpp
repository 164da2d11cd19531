#include "pgn/tag_reader.h"

#include "pgn/byte_masks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace varnok {

namespace {

    // How much of a tag name or value each kind of tag needs. The longest known name,
    // "Opening " with its blank, has eight bytes, so nine tell every other name apart; the
    // known result values have at most seven bytes, so eight tell every other value apart; an
    // ECO tag needs its first byte.
    constexpr std::size_t KEEP_NAME = 9;
    constexpr std::size_t KEEP_RESULT = 8;
    constexpr std::size_t KEEP_ECO = 1;
    constexpr std::size_t KEEP_ALL = static_cast<std::size_t>(-1);
    constexpr std::size_t HEADER_GAP = 4; // blanks and line ends looked at after a tag for the next

    // The position of `found`, a result of memchr, in `data`.
    std::size_t offsetIn(const char* data, const void* found)
    {
        return static_cast<std::size_t>(static_cast<const char*>(found) - data);
    }

    using State = TagScanner::State;
    using TagKind = TagScanner::TagKind;

    // A value of this many bytes or more grows by an eighth at a time instead of doubling, and
    // its buffer is given up after its tag: a name of hundreds of megabytes then takes at most
    // about twice its length while it is read, and its length once afterwards.
    constexpr std::size_t LONG_VALUE = std::size_t { 1 } << 20;

    // Appends data to a tag buffer as a C string reads it: nothing from the first zero byte
    // on, and no more than `keep` bytes.
    void appendPart(
        std::string& buffer, bool& ended, const char* data, std::size_t size, std::size_t keep)
    {
        if (ended || buffer.size() >= keep) {
            return; // nothing more of this part can change what the tag does
        }
        const void* zero = std::memchr(data, '\0', size);
        if (zero != nullptr) {
            size = offsetIn(data, zero);
            ended = true;
        }
        const std::size_t taken = std::min(size, keep - buffer.size());
        if (buffer.size() >= LONG_VALUE && buffer.size() + taken > buffer.capacity()) {
            // A string's own growth at least doubles it (then three times the length is held
            // while it is copied). One reserved from empty gets the size asked for.
            std::string grown;
            grown.reserve(buffer.size() + std::max(taken, buffer.size() / 8));
            grown.append(buffer);
            buffer.swap(grown);
        }
        buffer.append(data, taken);
    }

    std::size_t keepFor(TagKind kind)
    {
        switch (kind) {
        case TagKind::White:
        case TagKind::Black:
        case TagKind::Round:
        case TagKind::Fen:
        case TagKind::Opening:
            return KEEP_ALL;
        case TagKind::Result:
            return KEEP_RESULT;
        case TagKind::Eco:
            return KEEP_ECO;
        case TagKind::Other:
            break;
        }
        return 0;
    }

    // The tags the reader acts on. The names compare with their trailing blank: "White"
    // followed by a tab is no tag. The tags of the game pairs are told apart only when the
    // store keeps the games.
    struct KnownTag {
        std::string_view name;
        TagKind kind;
        bool gameTagsOnly;
    };
    constexpr KnownTag KNOWN_TAGS[] = {
        { "White ", TagKind::White, false },
        { "Black ", TagKind::Black, false },
        { "Result ", TagKind::Result, false },
        { "ECO ", TagKind::Eco, false },
        { "Round ", TagKind::Round, true },
        { "FEN ", TagKind::Fen, true },
        { "Opening ", TagKind::Opening, true },
    };

    TagKind kindOf(std::string_view name, bool gameTags)
    {
        for (const KnownTag& known : KNOWN_TAGS) {
            if (name == known.name && (gameTags || !known.gameTagsOnly)) {
                return known.kind;
            }
        }
        return TagKind::Other;
    }

    // Whether a tag whose name begins with the two bytes at `name` may be one of KNOWN_TAGS
    // (told by the first letters of their names, and the second where a frequent name shares
    // the first): any other tag is read for where it ends, its second double quote and one
    // byte more, and nothing else.
    constexpr bool mayBeActedOn(const char* name, bool gameTags)
    {
        switch (name[0]) {
        case 'W': // White
        case 'B': // Black
            return true;
        case 'E': // ECO, not Event
            return name[1] == 'C';
        case 'R': // Result, and Round where games are kept
            return name[1] == 'e' || gameTags;
        case 'F': // FEN and Opening, where games are kept
        case 'O':
            return gameTags;
        default:
            return false;
        }
    }

    // A tag added to KNOWN_TAGS must pass the letters above too, or it would be passed over.
    constexpr bool lettersLetThroughEveryKnownTag()
    {
        for (const KnownTag& known : KNOWN_TAGS) {
            if (!mayBeActedOn(known.name.data(), known.gameTagsOnly)) {
                return false;
            }
        }
        return true;
    }
    static_assert(lettersLetThroughEveryKnownTag());

    // The values kept whole, read as text: "\r\n" in them is one line end.
    bool keptAsText(TagKind kind)
    {
        return kind == TagKind::White || kind == TagKind::Black || kind == TagKind::Round
            || kind == TagKind::Fen || kind == TagKind::Opening;
    }

    // A name read from the file as text: "\r\n" inside the value is one line end.
    void normaliseLineEnds(std::string& text)
    {
        if (text.find('\r') == std::string::npos) {
            return;
        }
        std::size_t out = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                text[out++] = text[i];
            }
        }
        text.resize(out);
    }

    void beginTag(TagScanner& scanner)
    {
        scanner.name.clear();
        scanner.nameEnded = false;
        scanner.kind = TagKind::Other;
        scanner.value.clear();
        scanner.valueEnded = false;
    }

    // findOrAddProgram, looking first at the two programs named last.
    ProgramIndex lookUpProgram(TagScanner& scanner, ResultStore& store, std::string_view name)
    {
        ProgramIndex(&recent)[2] = scanner.recentPrograms;
        if (recent[0] != 0 && store.names[recent[0]] == name) {
            return recent[0];
        }
        if (recent[1] != 0 && store.names[recent[1]] == name) {
            std::swap(recent[0], recent[1]);
            return recent[0];
        }
        recent[1] = recent[0];
        recent[0] = findOrAddProgram(store, name);
        return recent[0];
    }

    ResultCode resultCodeOf(std::string_view value)
    {
        if (value == "1-0") {
            return ResultCode::WhiteWin;
        }
        if (value == "0-1") {
            return ResultCode::BlackWin;
        }
        if (value == "1/2-1/2") {
            return ResultCode::Draw;
        }
        if (value == "*") {
            return ResultCode::Unfinished;
        }
        return ResultCode::NoResult;
    }

    ResultCode countResult(TagScanner& scanner, ResultStore& store, ResultCode code);

    // A scan that keeps tags stops keeping them once it has named both programs of its own
    // and met a result of its own: from then on nothing depends on what came before it. Until
    // then a tag is kept as few times as plays the same (see TagScanner::KeptTag).
    void keepUntilOwn(TagScanner& scanner, const TagScanner::KeptTag& tag)
    {
        if (scanner.givenUp) {
            return; // the part is read again in its turn: what it keeps is of no use
        }
        std::vector<TagScanner::KeptTag>& kept = scanner.keptTags;
        std::size_t* merged = nullptr;
        switch (tag.kind) {
        case TagKind::White:
            merged = &scanner.keptWhite;
            break;
        case TagKind::Black:
            merged = &scanner.keptBlack;
            break;
        case TagKind::Result:
            scanner.keptWhite = TagScanner::NOT_KEPT;
            scanner.keptBlack = TagScanner::NOT_KEPT;
            break;
        case TagKind::Eco: {
            const bool good = tag.ecoLetter >= 'A' && tag.ecoLetter <= 'E';
            merged = &scanner.keptEco[good ? tag.ecoLetter - 'A' : 5];
            break;
        }
        case TagKind::Round:
        case TagKind::Fen:
        case TagKind::Opening:
        case TagKind::Other:
            break;
        }
        if (merged != nullptr && *merged != TagScanner::NOT_KEPT
            && !(tag.kind == TagKind::Eco && kept[*merged].ecoTags == UINT32_MAX)) {
            TagScanner::KeptTag& before = kept[*merged];
            before.program = tag.program;
            before.ecoTags += tag.kind == TagKind::Eco ? 1 : 0;
        } else {
            if (merged != nullptr) {
                *merged = kept.size();
            }
            kept.push_back(tag);
        }
        scanner.keepingTags = !(scanner.ownWhite && scanner.ownBlack && scanner.ownResult);
        scanner.givenUp = scanner.givenUp || kept.size() > TagScanner::KEPT_TAGS_AT_MOST;
    }

    // A White or Black tag under a name filter: names the program, registers nobody. A value
    // in `owned` (a tag read byte by byte) is taken over rather than copied, so that a long
    // name is not held once more.
    void nameProgram(NameFilter& filter, TagScanner::NamedProgram& named, std::string_view value,
        std::string* owned)
    {
        const FilteredName filtered = filterName(filter, value);
        if (owned != nullptr && filtered.name.data() == owned->data()) {
            named.name.swap(*owned);
        } else {
            named.name.assign(filtered.name);
        }
        named.named = true;
        named.kept = filtered.kept;
        named.program = 0;
    }

    bool bothKept(const TagScanner& scanner)
    {
        return scanner.namedWhite.named && scanner.namedWhite.kept && scanner.namedBlack.named
            && scanner.namedBlack.kept;
    }

    void registerNamed(TagScanner& scanner, ResultStore& store, TagScanner::NamedProgram& named)
    {
        if (named.program == 0) {
            named.program = lookUpProgram(scanner, store, named.name);
            if (named.name.capacity() >= LONG_VALUE) {
                std::string().swap(named.name); // the store has its own copy
            }
        }
    }

    // actOnTag under a name filter (see tag_reader.h). Never keeps tags: a filtered file is
    // read in one piece.
    void actOnFilteredTag(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
        TagKind kind, std::string_view value, std::string* owned)
    {
        switch (kind) {
        case TagKind::White:
            nameProgram(store.filter, scanner.namedWhite, value, owned);
            scanner.blackNamedLast = false;
            break;
        case TagKind::Black:
            nameProgram(store.filter, scanner.namedBlack, value, owned);
            scanner.blackNamedLast = true;
            break;
        case TagKind::Result:
            if (bothKept(scanner)) {
                TagScanner::NamedProgram& first
                    = scanner.blackNamedLast ? scanner.namedWhite : scanner.namedBlack;
                registerNamed(scanner, store, first);
                registerNamed(scanner, store,
                    &first == &scanner.namedWhite ? scanner.namedBlack : scanner.namedWhite);
                scanner.currentWhite = scanner.namedWhite.program;
                scanner.currentBlack = scanner.namedBlack.program;
                scanner.lastResultCode = classifyResult(scanner, store, value);
            }
            break;
        case TagKind::Eco:
            if (bothKept(scanner) && scanner.lastResultCode != ResultCode::Unfinished) {
                tallyEco(store, onBadEco, value);
            }
            break;
        case TagKind::Round:
        case TagKind::Fen:
        case TagKind::Opening:
        case TagKind::Other:
            break;
        }
    }

    // Acts on one tag of a known kind that counts; a White or Black value has its line ends
    // normalised. `owned`, when given, holds the value and may be taken over.
    void countTag(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
        TagKind kind, std::string_view value, std::string* owned)
    {
        if (kind != TagKind::Other && filters(store.filter)) {
            actOnFilteredTag(scanner, store, onBadEco, kind, value, owned);
            return;
        }
        switch (kind) {
        case TagKind::White:
            scanner.currentWhite = lookUpProgram(scanner, store, value);
            if (scanner.keepingTags) {
                scanner.ownWhite = true;
                keepUntilOwn(scanner, { kind, '\0', scanner.currentWhite });
            }
            break;
        case TagKind::Black:
            scanner.currentBlack = lookUpProgram(scanner, store, value);
            if (scanner.keepingTags) {
                scanner.ownBlack = true;
                keepUntilOwn(scanner, { kind, '\0', scanner.currentBlack });
            }
            break;
        case TagKind::Result:
            if (scanner.keepingTags && !(scanner.ownWhite && scanner.ownBlack)) {
                // Charged to programs named before this part: counted when played.
                scanner.lastResultCode = resultCodeOf(value);
                scanner.ownResult = true;
                keepUntilOwn(scanner, { kind, '\0', 0, scanner.lastResultCode });
            } else {
                scanner.lastResultCode = classifyResult(scanner, store, value);
                if (scanner.keepingTags) {
                    scanner.ownResult = true;
                    scanner.keepingTags = false;
                }
            }
            break;
        case TagKind::Eco:
            if (scanner.keepingTags && !scanner.ownResult) {
                // Judged by a result before this part: judged when played.
                keepUntilOwn(scanner, { kind, value.empty() ? '\0' : value[0] });
            } else if (scanner.lastResultCode != ResultCode::Unfinished) {
                tallyEco(store, onBadEco, value);
            }
            break;
        case TagKind::Round:
        case TagKind::Fen:
        case TagKind::Opening:
        case TagKind::Other:
            break;
        }
    }

    // The tags of the game that a Result tag ended are over: the next game's begin.
    void endGameTags(TagScanner& scanner)
    {
        if (scanner.afterResult) {
            scanner.afterResult = false;
            scanner.recordedGame = SIZE_MAX;
            scanner.gameTags = {};
        }
    }

    // A Round tag "N.1" or "N.2" (N digits) for the game pairs; any other form says nothing.
    void noteRound(TagScanner::GameTags& tags, const ResultStore& store, std::string_view value)
    {
        const std::size_t dot = value.find('.');
        const bool pairRound = dot != 0 && dot != std::string_view::npos && dot + 2 == value.size()
            && (value[dot + 1] == '1' || value[dot + 1] == '2')
            && value.substr(0, dot).find_first_not_of("0123456789") == std::string_view::npos;
        tags.roundGame = pairRound ? static_cast<std::uint8_t>(value[dot + 1] - '0') : 0;
        tags.round = pairRound ? tagHash(store, value.substr(0, dot)) : 0;
    }

    // Acts on one tag of a known kind; with ResultStore::keepGames, also keeps the tags of the
    // game pairs and says which game they belong to (see tag_reader.h).
    void actOnTag(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
        TagKind kind, std::string_view value, std::string* owned = nullptr)
    {
        if (!store.keepGames) {
            countTag(scanner, store, onBadEco, kind, value, owned);
            return;
        }
        switch (kind) {
        case TagKind::Round:
            endGameTags(scanner);
            noteRound(scanner.gameTags, store, value);
            return;
        case TagKind::Fen:
        case TagKind::Opening: {
            const std::uint64_t hash = tagHash(store, value);
            TagScanner::GameTags* tags = &scanner.gameTags;
            RecordedGame* game = nullptr;
            if (scanner.afterResult) {
                if (scanner.recordedGame == SIZE_MAX) {
                    return; // a game that is not kept
                }
                game = &store.games[scanner.recordedGame];
            }
            (kind == TagKind::Fen ? (game != nullptr ? game->fen : tags->fen)
                                  : (game != nullptr ? game->opening : tags->opening))
                = hash;
            return;
        }
        case TagKind::White:
        case TagKind::Black:
        case TagKind::Result:
            endGameTags(scanner);
            break;
        case TagKind::Eco:
        case TagKind::Other:
            break;
        }
        const std::size_t gamesBefore = store.games.size();
        countTag(scanner, store, onBadEco, kind, value, owned);
        if (kind == TagKind::Result) {
            scanner.afterResult = true;
            scanner.recordedGame = store.games.size() > gamesBefore ? gamesBefore : SIZE_MAX;
        }
    }

    // Acts on the tag collected byte by byte, complete or cut off by the end of the file.
    void dispatchTag(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco)
    {
        if (keptAsText(scanner.kind)) {
            normaliseLineEnds(scanner.value);
        }
        actOnTag(scanner, store, onBadEco, scanner.kind, scanner.value, &scanner.value);
        if (scanner.value.capacity() >= LONG_VALUE) {
            std::string().swap(scanner.value); // the store has its own copy
        }
    }

    // Games counted together in their pairs: some 800 KB of them. Where most pairs meet once,
    // a batch four times as large as 16,384 games takes some 5 % less time: each row of the
    // pairs is visited for more games at a time.
    constexpr std::size_t GAMES_PER_BATCH = 65536;

    void countFinishedGames(TagScanner& scanner, ResultStore& store)
    {
        countPairGames(store, scanner.finishedGames);
        scanner.finishedGames.clear();
    }

    // Counts the games held for a batch where the scan ends, and gives back what the batches
    // kept (the games held and the store's grouped copy of them, some 1.6 MB together): a part
    // of the file read ahead would otherwise hold it until its turn, and the run's store
    // through the stages after reading.
    void endBatches(TagScanner& scanner, ResultStore& store)
    {
        countFinishedGames(scanner, store);
        std::vector<PairGame>().swap(scanner.finishedGames);
        releaseBatchScratch(store);
    }

    using bytemasks::lowBits;
    using bytemasks::lowestBit;
    using bytemasks::WINDOW;

    // The last `byte` in [first, first + size), or null.
    const char* lastOf(const char* first, char byte, std::size_t size)
    {
#if defined(__GLIBC__)
        return static_cast<const char*>(memrchr(first, byte, size));
#else
        for (std::size_t k = size; k > 0; --k) {
            if (first[k - 1] == byte) {
                return first + k - 1;
            }
        }
        return nullptr;
#endif
    }

    // Whether byte `to` lies in a comment. Braces do not nest: "{" opens a comment whether or
    // not one is open and "}" closes it whether or not one is open, so that is set by the last
    // brace in [from, to) alone, or is `inComment`, the state at `from`, when there is none.
    // Two vector searches back from `to`: in move text with engine comments the last brace is
    // a few bytes back, in move text without any the searches cross it at full speed.
    bool inCommentAt(const char* data, std::size_t from, std::size_t to, bool inComment)
    {
        const char* open = lastOf(data + from, '{', to - from);
        const char* close = lastOf(data + from, '}', to - from);
        if (open == nullptr && close == nullptr) {
            return inComment;
        }
        return open != nullptr && (close == nullptr || open > close);
    }

    // Scans move text and comments from `pos` until a tag begins or the data ends, and
    // returns the position after the last byte consumed. Only a "[" can begin a tag, so the
    // scan looks for the next one and then, back from it, for the last brace before it.
    std::size_t scanMarkup(TagScanner& scanner, const char* data, std::size_t size, std::size_t pos)
    {
        bool inComment = scanner.state == State::Comment; // the state at `from`
        std::size_t from = pos;
        for (;;) {
            const void* bracket = std::memchr(data + pos, '[', size - pos);
            if (bracket == nullptr) {
                scanner.state
                    = inCommentAt(data, from, size, inComment) ? State::Comment : State::Outside;
                return size;
            }
            const std::size_t at = offsetIn(data, bracket);
            if (!inCommentAt(data, from, at, inComment)) {
                scanner.state = State::TagName;
                return at + 1;
            }
            // A "[" in a comment changes nothing: the scan goes on after it, in the comment.
            from = pos = at + 1;
            inComment = true;
        }
    }

    // After a tag, outside comments: when only line ends and blanks stand between it and the
    // next "[", as between the tags of a game's header, no brace can stand there either, so
    // that "[" begins the next tag; the scanner is set to read it and its position is
    // returned. Otherwise `pos` is returned unchanged and the scan goes on from there.
    std::size_t nextTagInHeader(
        TagScanner& scanner, const char* data, std::size_t size, std::size_t pos)
    {
        std::size_t next = pos;
        while (next < size && next - pos < HEADER_GAP
            && (data[next] == '\n' || data[next] == '\r' || data[next] == ' ')) {
            ++next;
        }
        if (next < size && data[next] == '[') {
            scanner.state = State::TagName;
            return next + 1;
        }
        return pos;
    }

    // Reads a tag that begins at `pos` (after its "[") and ends within the next `Bytes`
    // bytes (32 or 64), all in this block, in one step from the masks of its quotes, zero bytes
    // and carriage returns. Returns the position after the tag, or 0 when it is left to the
    // caller: it is longer, the block ends first, or a White or Black value holds a "\r".
    // Reads every tag exactly as the byte-by-byte states would.
    template <std::size_t Bytes>
    std::size_t readTagWithin(TagScanner& scanner, ResultStore& store,
        const BadEcoHandler& onBadEco, const char* data, std::size_t size, std::size_t pos)
    {
        if (size - pos < Bytes) {
            return 0;
        }
        const char* tag = data + pos;
        const bytemasks::TagMasks masks = bytemasks::tagMasks<Bytes>(tag);
        std::uint64_t quotes = masks.quote;
        if (quotes == 0) {
            return 0;
        }
        const auto open = lowestBit(quotes);
        quotes &= quotes - 1;
        // The byte after the closing quote belongs to the tag and must be in the window too.
        if (quotes == 0 || lowestBit(quotes) == Bytes - 1) {
            return 0;
        }
        const auto close = lowestBit(quotes);
        if (!mayBeActedOn(tag, store.keepGames)) {
            scanner.state = State::Outside;
            return pos + close + 2;
        }
        // A zero byte ends the name or the value as in a C string.
        const std::uint64_t nameZero = masks.zero & lowBits(open);
        const std::size_t nameSize = nameZero != 0 ? lowestBit(nameZero) : open;
        const TagKind kind = kindOf(std::string_view(tag, nameSize), store.keepGames);
        const std::uint64_t valueBits = lowBits(close) & ~lowBits(open + 1);
        const std::uint64_t valueZero = masks.zero & valueBits;
        const std::size_t valueEnd = valueZero != 0 ? lowestBit(valueZero) : close;
        if (keptAsText(kind) && (masks.carriageReturn & valueBits) != 0) {
            return 0;
        }
        actOnTag(
            scanner, store, onBadEco, kind, std::string_view(tag + open + 1, valueEnd - open - 1));
        scanner.state = State::Outside;
        return pos + close + 2;
    }

    // Reads a tag of at most 64 bytes in one step; most tags of a header take 32. Returns 0
    // when the tag is left to the byte-by-byte states.
    std::size_t readShortTag(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
        const char* data, std::size_t size, std::size_t pos)
    {
        const std::size_t after
            = readTagWithin<WINDOW / 2>(scanner, store, onBadEco, data, size, pos);
        return after != 0 ? after
                          : readTagWithin<WINDOW>(scanner, store, onBadEco, data, size, pos);
    }

} // namespace

ResultCode classifyResult(TagScanner& scanner, ResultStore& store, std::string_view value)
{
    return countResult(scanner, store, resultCodeOf(value));
}

namespace {

    // With ResultStore::keepGames, keeps the game of the current White and Black, two
    // different programs, with the tags read for it so far.
    void recordGame(TagScanner& scanner, ResultStore& store, bool finished, GameResult result)
    {
        if (store.keepGames && scanner.currentWhite != scanner.currentBlack) {
            const TagScanner::GameTags& tags = scanner.gameTags;
            store.games.push_back({ scanner.currentWhite, scanner.currentBlack, result, finished,
                tags.roundGame, tags.round, tags.fen, tags.opening });
        }
    }

    ResultCode countResult(TagScanner& scanner, ResultStore& store, ResultCode code)
    {
        // A result met before the file has named both programs belongs to no pair.
        if (scanner.currentWhite == 0 || scanner.currentBlack == 0
            || code == ResultCode::NoResult) {
            return code;
        }
        DatabaseCounters& counters = store.counters;
        GameResult result = GameResult::Draw;
        switch (code) {
        case ResultCode::WhiteWin:
            ++counters.whiteWinCount;
            result = GameResult::WhiteWin;
            break;
        case ResultCode::BlackWin:
            ++counters.blackWinCount;
            result = GameResult::BlackWin;
            break;
        case ResultCode::Draw:
            ++counters.drawCount;
            break;
        case ResultCode::Unfinished:
            ++counters.unfinishedCount;
            recordGame(scanner, store, false, result);
            return code;
        case ResultCode::NoResult:
            return code;
        }
        ++counters.finishedGames;
        if (scanner.currentWhite != scanner.currentBlack) {
            recordGame(scanner, store, true, result);
            if (scanner.finishedGames.capacity() == 0) {
                // The whole batch at once: grown by doubling, it would leave its smaller
                // arrays behind, as many bytes again, which stay in the heap as the program's
                // memory (0.8 MB more a part on two threads).
                scanner.finishedGames.reserve(GAMES_PER_BATCH);
            }
            scanner.finishedGames.push_back({ scanner.currentWhite, scanner.currentBlack, result });
            if (scanner.finishedGames.size() == GAMES_PER_BATCH) {
                countFinishedGames(scanner, store);
            }
        }
        return code;
    }

} // namespace

void playKeptTags(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
    const std::vector<TagScanner::KeptTag>& kept, const std::vector<ProgramIndex>& programOf)
{
    for (const TagScanner::KeptTag& tag : kept) {
        switch (tag.kind) {
        case TagKind::White:
            scanner.currentWhite = programOf[tag.program];
            break;
        case TagKind::Black:
            scanner.currentBlack = programOf[tag.program];
            break;
        case TagKind::Result:
            scanner.lastResultCode = countResult(scanner, store, tag.code);
            break;
        case TagKind::Eco:
            for (std::uint32_t k = 0;
                 k < tag.ecoTags && scanner.lastResultCode != ResultCode::Unfinished; ++k) {
                tallyEco(store, onBadEco,
                    tag.ecoLetter == '\0' ? std::string_view()
                                          : std::string_view(&tag.ecoLetter, 1));
            }
            break;
        case TagKind::Round:
        case TagKind::Fen:
        case TagKind::Opening:
        case TagKind::Other:
            break;
        }
    }
}

void tallyEco(ResultStore& store, const BadEcoHandler& onBadEco, std::string_view value)
{
    const char letter = value.empty() ? '\0' : value[0];
    if (letter >= 'A' && letter <= 'E') {
        ++store.counters.ecoCount[letter - 'A'];
        return;
    }
    onBadEco();
}

namespace {

    // Where the names are many, the White and Black values of a piece of a block are looked up
    // ahead, before the scan reads them: a name index of this many slots or more (from some
    // 33,000 programs on, as it doubles at half full) no longer stays in the processor's caches.
    constexpr std::size_t NAMES_LOOKED_AHEAD_FROM = std::size_t { 1 } << 17;
    // The piece looked at ahead: what it fetches (a slot and a name for each of some 600
    // names) stays in the nearest caches until the scan gets there.
    constexpr std::size_t LOOK_AHEAD_PIECE = 64 * 1024;

    // Hashes the values of what look like White and Black tags in [data, data + size) and asks
    // for what looking them up will read. A guess from the bytes alone: a tag in a comment, one
    // cut by the piece's end or one whose value the reader changes is merely fetched in vain or
    // not at all; the scan decides what is a tag.
    void lookAheadAtNames(
        TagScanner& scanner, const ResultStore& store, const char* data, std::size_t size)
    {
        std::vector<std::uint64_t>& hashes = scanner.nameHashes;
        hashes.clear();
        constexpr std::string_view WHITE = "White \"";
        constexpr std::string_view BLACK = "Black \"";
        const char* const end = data + size;
        const char* at = data;
        while (at < end) {
            const void* bracket = std::memchr(at, '[', static_cast<std::size_t>(end - at));
            if (bracket == nullptr) {
                break;
            }
            at = static_cast<const char*>(bracket) + 1;
            if (static_cast<std::size_t>(end - at) <= WHITE.size()) {
                break;
            }
            const std::string_view name(at, WHITE.size());
            if (name != WHITE && name != BLACK) {
                continue;
            }
            const char* value = at + WHITE.size();
            const void* quote = std::memchr(value, '"', static_cast<std::size_t>(end - value));
            if (quote == nullptr) {
                break;
            }
            at = static_cast<const char*>(quote);
            hashes.push_back(nameHash(store, std::string_view(value, offsetIn(value, quote))));
        }
        prefetchNames(store, hashes);
    }

    // Scans the bytes of a block, or of a piece of one, on from the scanner's state.
    void scanPiece(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
        const char* data, std::size_t size)
    {
        std::size_t pos = 0;
        while (pos < size) {
            switch (scanner.state) {
            case State::Outside:
            case State::Comment:
                pos = scanMarkup(scanner, data, size, pos);
                while (scanner.state == State::TagName) {
                    const std::size_t after
                        = readShortTag(scanner, store, onBadEco, data, size, pos);
                    if (after == 0) {
                        beginTag(scanner);
                        break;
                    }
                    pos = nextTagInHeader(scanner, data, size, after);
                }
                break;
            case State::TagName: {
                const void* quote = std::memchr(data + pos, '"', size - pos);
                const std::size_t end = quote == nullptr ? size : offsetIn(data, quote);
                appendPart(scanner.name, scanner.nameEnded, data + pos, end - pos, KEEP_NAME);
                pos = end;
                if (quote != nullptr) {
                    ++pos; // the opening double quote
                    scanner.kind = kindOf(scanner.name, store.keepGames);
                    scanner.state = State::TagValue;
                }
                break;
            }
            case State::TagValue: {
                const void* quote = std::memchr(data + pos, '"', size - pos);
                const std::size_t end = quote == nullptr ? size : offsetIn(data, quote);
                appendPart(scanner.value, scanner.valueEnded, data + pos, end - pos,
                    keepFor(scanner.kind));
                pos = end;
                if (quote != nullptr) {
                    ++pos; // the closing double quote
                    scanner.state = State::AfterValue;
                }
                break;
            }
            case State::AfterValue:
                // The byte after the closing quote belongs to the tag, whatever it is: a missing
                // "]" lets it swallow the "[" of the next tag. White space after the tag is passed
                // over like any other byte between tags.
                ++pos;
                dispatchTag(scanner, store, onBadEco);
                scanner.state = State::Outside;
                break;
            }
        }
    }

} // namespace

void scanBlock(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
    const char* data, std::size_t size)
{
    if (store.nameIndex.slots.size() < NAMES_LOOKED_AHEAD_FROM) {
        scanPiece(scanner, store, onBadEco, data, size);
        return;
    }
    for (std::size_t from = 0; from < size; from += LOOK_AHEAD_PIECE) {
        const std::size_t piece = std::min(LOOK_AHEAD_PIECE, size - from);
        lookAheadAtNames(scanner, store, data + from, piece);
        scanPiece(scanner, store, onBadEco, data + from, piece);
    }
}

void countPendingGames(TagScanner& scanner, ResultStore& store)
{
    endBatches(scanner, store);
}

void finishTagScan(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco)
{
    // Counted last, whatever state the scan ends in.
    struct CountFinished {
        TagScanner& scanner;
        ResultStore& store;
        ~CountFinished() { endBatches(scanner, store); }
    } countLast { scanner, store };
    switch (scanner.state) {
    case State::TagName:
        scanner.kind = kindOf(scanner.name, store.keepGames);
        dispatchTag(scanner, store, onBadEco);
        break;
    case State::TagValue:
    case State::AfterValue:
        dispatchTag(scanner, store, onBadEco);
        break;
    case State::Outside:
    case State::Comment:
        break;
    }
    scanner.state = State::Outside;
}

void countHeldGames(TagScanner& scanner, ResultStore& store)
{
    countFinishedGames(scanner, store);
}

std::string readPgnTags(
    ResultStore& store, const BlockSource& source, const BadEcoHandler& onBadEco, BlockReading how)
{
    TagScanner scanner;
    const std::string failure = readInBlocks(
        source,
        [&](const char* data, std::size_t size) {
            scanBlock(scanner, store, onBadEco, data, size);
        },
        how);
    finishTagScan(scanner, store, onBadEco);
    return failure;
}

void readPgnText(
    ResultStore& store, std::string_view text, const BadEcoHandler& onBadEco, std::size_t blockSize)
{
    blockSize = std::max<std::size_t>(blockSize, 1);
    TagScanner scanner;
    for (std::size_t pos = 0; pos < text.size(); pos += blockSize) {
        scanBlock(
            scanner, store, onBadEco, text.data() + pos, std::min(blockSize, text.size() - pos));
    }
    finishTagScan(scanner, store, onBadEco);
}

} // namespace varnok
