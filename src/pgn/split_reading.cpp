#include "pgn/split_reading.h"

#include "input/first_bytes.h"
#include "input/tar_members.h"
#include "platform/memory.h"
#include "platform/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace varnok {

namespace {

    // How far past the middle the start of the second half is looked for.
    constexpr std::size_t SEARCH_BYTES = 1024 * 1024;

    // Whether a piece read ahead stops before its end: it has given up keeping the tags that
    // depend on the pieces before it (TagScanner::givenUp), or it will not be taken (`dropped`).
    // Asked after every block.
    bool stopsEarly(const TagScanner& scanner, const std::atomic<bool>* dropped)
    {
        return scanner.givenUp || (dropped != nullptr && dropped->load(std::memory_order_relaxed));
    }

    // Scans the bytes [from, to) in blocks; returns the source's failure, if any.
    std::string readRange(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
        const RangeSource& source, std::uint64_t from, std::uint64_t to, std::size_t blockSize,
        const std::atomic<bool>* dropped = nullptr)
    {
        std::vector<char> block(blockSize);
        std::string failure;
        for (std::uint64_t at = from; at < to && !stopsEarly(scanner, dropped);) {
            const auto wanted
                = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, to - at));
            const std::size_t got = source(block.data(), wanted, at, failure);
            if (got == 0) {
                return failure; // a failure, or the file ended earlier than it said
            }
            scanBlock(scanner, store, onBadEco, block.data(), got);
            at += got;
        }
        return failure;
    }

    // The offset of the first "[" that begins a line, at or after `from` (and before `end`),
    // where the second half starts.
    std::optional<std::uint64_t> lineStartTag(
        const RangeSource& source, std::uint64_t from, std::uint64_t end)
    {
        if (from == 0 || from >= end) {
            return std::nullopt;
        }
        std::vector<char> window(
            static_cast<std::size_t>(std::min<std::uint64_t>(SEARCH_BYTES, end - from + 1)));
        std::string failure;
        const std::size_t got = source(window.data(), window.size(), from - 1, failure);
        const std::string_view text(window.data(), got);
        const std::size_t found = text.find("\n[");
        if (found == std::string_view::npos) {
            return std::nullopt;
        }
        return from + found;
    }

    // One thread's share of the pairs taken over: those whose lower program in `store` leaves
    // `remainder` by `shares`, so that no two threads write to one row.
    struct Share {
        ProgramIndex remainder = 0;
        ProgramIndex shares = 1;

        bool holds(ProgramIndex a, ProgramIndex b) const
        {
            return shares == 1 || std::min(a, b) % shares == remainder;
        }
    };

    // The pairs of the rows `lows` of `part`, as games of `store`'s programs, those of the
    // share added to `store`: each cell asked for some pairs ahead.
    void addRows(ResultStore& store, const ResultStore& part,
        const std::vector<ProgramIndex>& programOf, std::span<const ProgramIndex> lows, Share share,
        std::vector<PairResults>& pairs)
    {
        pairs.clear();
        for (const ProgramIndex low : lows) {
            for (const PairCell& cell : part.rows[low].cells) {
                if (cell.high == 0) {
                    continue;
                }
                PairResults pair = pairResults(part, low, cell);
                pair.low = programOf[pair.low];
                pair.high = programOf[pair.high];
                if (share.holds(pair.low, pair.high)) {
                    pairs.push_back(pair);
                }
            }
        }
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            prefetchPairsAhead(store, k, pairs.size(), [&pairs](std::size_t j) {
                return std::pair { pairs[j].low, pairs[j].high };
            });
            // `low` of `part` won with White against `high`, whichever of the two has the
            // lower index in `store`, and so on.
            const PairResults& pair = pairs[k];
            countPairResults(store, pair.low, pair.high, pair.lowWins, pair.draws, pair.highWins);
        }
    }

    // The same with the games kept by colour (`part` keeps them): the games of each ordered
    // pair with their colours. The colour slots name their pairs themselves.
    void addColourRows(ResultStore& store, const ResultStore& part,
        const std::vector<ProgramIndex>& programOf, std::span<const ProgramIndex> lows, Share share,
        std::vector<ColouredGames>& games)
    {
        games.clear();
        for (const ProgramIndex low : lows) {
            if (low >= part.colourRows.size()) {
                continue;
            }
            for (const ColourCell& cell : part.colourRows[low]) {
                if (cell.high == 0) {
                    continue;
                }
                ColourCarries carried;
                if (!part.colourCarries.empty()) {
                    const auto found
                        = part.colourCarries.find((std::uint64_t { low } << 32) | cell.high);
                    if (found != part.colourCarries.end()) {
                        carried = found->second;
                    }
                }
                const ProgramIndex lowThere = programOf[low];
                const ProgramIndex highThere = programOf[cell.high];
                if (!share.holds(lowThere, highThere)) {
                    continue;
                }
                for (std::size_t c = 0; c < 2; ++c) {
                    const auto full = [&](std::size_t r) {
                        return static_cast<GameCount>(
                            (carried.games[c][r] << 32) + cell.games[c][r]);
                    };
                    games.push_back({ c == 0 ? lowThere : highThere, c == 0 ? highThere : lowThere,
                        full(0), full(1), full(2) });
                }
            }
        }
        for (std::size_t k = 0; k < games.size(); ++k) {
            prefetchPairsAhead(store, k, games.size(), [&games](std::size_t j) {
                return std::pair { games[j].white, games[j].black };
            });
            const ColouredGames& g = games[k];
            countPairResults(store, g.white, g.black, g.whiteWins, g.draws, g.blackWins);
        }
    }

    // The threads that may read files at once, each holding one open: no more than half of the
    // descriptors the process may still open (`ulimit -n`), so that a run of many threads under
    // a low limit keeps descriptors for the file in turn and for its reports.
    unsigned readersAllowed(unsigned threads)
    {
#if !defined(_WIN32)
        constexpr rlim_t KEPT_FOR_THE_RUN = 16;
        rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            const rlim_t spare
                = limit.rlim_cur > KEPT_FOR_THE_RUN ? (limit.rlim_cur - KEPT_FOR_THE_RUN) / 2 : 0;
            return static_cast<unsigned>(std::clamp<rlim_t>(spare, 1, threads));
        }
#endif
        return threads;
    }

    // A piece of the reading: a whole game file, or a range of the bytes of a plain one.
    struct Piece {
        std::size_t file = 0; // its place among the files
        bool wholeFile = true; // read as it comes, decompressed; else the bytes [from, to)
        std::uint64_t from = 0;
        std::uint64_t to = UINT64_MAX; // UINT64_MAX: to the end, wherever that is then
        // A stream (the standard input, a FIFO, a device) gives its bytes once: it is read at
        // its turn, by the thread that takes the pieces in.
        bool inTurnOnly = false;
        // A tar whose members are stored plain: [from, to) of their text one after the other.
        std::shared_ptr<const TarText> tar;
    };

    // Where the pieces' bytes come from: the files, or for a range read on its own its source.
    struct PieceSource {
        const std::vector<GameFile>* files = nullptr;
        const RangeSource* range = nullptr;
        std::size_t blockSize = 0;
    };

    // Reads the piece's bytes on from the scanner's state; returns the failure, if any.
    std::string readPiece(const PieceSource& source, const Piece& piece, TagScanner& scanner,
        ResultStore& store, const BadEcoHandler& onBadEco,
        const std::atomic<bool>* dropped = nullptr)
    {
        if (source.range != nullptr) {
            return readRange(scanner, store, onBadEco, *source.range, piece.from, piece.to,
                source.blockSize, dropped);
        }
        GameInput input;
        if (InputFailure failure = openGameFile(input, (*source.files)[piece.file])) {
            return failure.reason;
        }
        if (!piece.wholeFile) {
            RangeSource range;
            std::uint64_t begin = 0;
            std::uint64_t end = 0;
            const Compression expected
                = piece.tar != nullptr ? Compression::Archive : Compression::None;
            if (input.compression != expected || !regularFileRange(input.file, range, begin, end)) {
                return "the file was replaced while it was read";
            }
            if (piece.tar != nullptr) {
                range = memberText(std::move(range), piece.tar);
            }
            return readRange(
                scanner, store, onBadEco, range, piece.from, piece.to, source.blockSize, dropped);
        }
        std::vector<char> block(source.blockSize);
        InputFailure failure;
        while (!stopsEarly(scanner, dropped)) {
            const std::size_t got = readGameInput(input, block.data(), block.size(), failure);
            if (got == 0) {
                break;
            }
            scanBlock(scanner, store, onBadEco, block.data(), got);
        }
        return failure.reason;
    }

    // The starts of the parts after the first of the bytes [begin, end): `parts` - 1 of them
    // where `splitsAt` says nothing, each the first "[" that begins a line after its share;
    // fewer where no such "[" is found soon enough.
    std::vector<std::uint64_t> partStarts(const RangeSource& source, std::uint64_t begin,
        std::uint64_t end, std::size_t parts, const std::vector<std::uint64_t>& splitsAt)
    {
        std::vector<std::uint64_t> starts;
        const std::size_t wanted = splitsAt.empty() ? parts - 1 : splitsAt.size();
        for (std::size_t k = 0; k < wanted; ++k) {
            const std::uint64_t at = splitsAt.empty()
                ? begin + (end - begin) / parts * (k + 1)
                : splitsAt[k];
            const std::optional<std::uint64_t> start = lineStartTag(source, at, end);
            if (start && *start > begin && (starts.empty() || *start > starts.back())) {
                starts.push_back(*start);
            }
        }
        return starts;
    }

    // The ranges of the parts of [begin, end) that start at `starts` (UINT64_MAX: to the end
    // of the file, wherever that is then).
    void addParts(std::vector<Piece>& pieces, std::size_t file, std::uint64_t begin,
        const std::vector<std::uint64_t>& starts, std::uint64_t end = UINT64_MAX,
        const std::shared_ptr<const TarText>& tar = nullptr)
    {
        std::uint64_t from = begin;
        for (const std::uint64_t start : starts) {
            pieces.push_back({ file, false, from, start, false, tar });
            from = start;
        }
        pieces.push_back({ file, false, from, end, false, tar });
    }

    // The parts a file of `size` bytes is cut into.
    std::size_t partsFor(std::uint64_t size, const SplitReading& how)
    {
        if (!how.splitsAt.empty()) {
            return how.splitsAt.size() + 1;
        }
        if (how.smallestPart == 0) {
            return how.threads;
        }
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(how.threads, size / how.smallestPart));
    }

    // A tar whose members are stored plain, large enough to be cut: its members' text read in
    // parts as a plain file's bytes are. False for any other tar, which is read whole through
    // libarchive.
    bool addTarParts(std::vector<Piece>& pieces, std::size_t file, const RangeSource& range,
        std::uint64_t begin, std::uint64_t end, const SplitReading& how)
    {
        auto tar = std::make_shared<TarText>();
        if (!plainTarMembers(range, begin, end, *tar, how.smallestTarEntry)
            || tar->size < 2 * how.smallestPart) {
            return false;
        }
        const RangeSource text = memberText(range, tar);
        addParts(pieces, file, 0,
            partStarts(text, 0, tar->size, partsFor(tar->size, how), how.splitsAt), tar->size, tar);
        return true;
    }

    // The pieces of the files: a plain regular file large enough in parts, and so the text of
    // a tar's members where they are stored plain, every other file whole. A file is opened
    // here only to tell whether it is plain (or such a tar), when it is large enough to be cut,
    // and closed at once.
    std::vector<Piece> piecesOf(const std::vector<GameFile>& files, const SplitReading& how)
    {
        std::vector<Piece> pieces;
        for (std::size_t f = 0; f < files.size(); ++f) {
            const GameFile& file = files[f];
            std::error_code error;
            const bool regular
                = !file.isStream && std::filesystem::is_regular_file(file.path, error);
            if (!regular) {
                pieces.push_back({ f, true, 0, UINT64_MAX, true, nullptr });
                continue;
            }
            const std::uintmax_t size = std::filesystem::file_size(file.path, error);
            if (!error && how.threads > 1 && partsFor(size, how) >= 2) {
                GameInput input;
                RangeSource range;
                std::uint64_t begin = 0;
                std::uint64_t end = 0;
                // From the first byte, which the compression's test has read already.
                const bool opened = !openGameFile(input, file) && !input.failure
                    && input.sniffedHandedOut == 0
                    && regularFileRange(input.file, range, begin, end)
                    && begin >= input.sniffedSize;
                if (opened) {
                    begin -= input.sniffedSize;
                }
                if (opened && input.compression == Compression::None
                    && end - begin >= 2 * how.smallestPart) {
                    addParts(pieces, f, begin,
                        partStarts(range, begin, end, partsFor(end - begin, how), how.splitsAt));
                    continue;
                }
                const char* archive = lookAt(input.sniffed, input.sniffedSize).archive;
                if (opened && input.compression == Compression::Archive && archive != nullptr
                    && std::string_view(archive) == "tar"
                    && addTarParts(pieces, f, range, begin, end, how)) {
                    continue;
                }
            }
            pieces.push_back({ f, true, 0, UINT64_MAX, false, nullptr });
        }
        return pieces;
    }

    // What a thread leaves of a piece it read ahead, into a store of its own.
    struct PieceRead {
        TagScanner scanner;
        ResultStore store;
        GameCount badEcoTags = 0; // after its kept tags
        std::string failure;
        std::exception_ptr exception;
        bool stoppedEarly = false; // see stopsEarly: it is read again in its turn
    };

    // Reads a piece ahead of its turn; the last piece of all ends the scan, as the file ends
    // there, and any other leaves a tag cut off by its end as it is, for the next. It stops
    // early once `dropped` is set.
    std::unique_ptr<PieceRead> readAhead(const PieceSource& source, const Piece& piece, bool last,
        bool keepColours, const std::atomic<bool>& dropped)
    {
        auto read = std::make_unique<PieceRead>();
        read->scanner.keepingTags = true;
        read->store.keepColours = keepColours;
        try {
            const BadEcoHandler countBadEco = [&read] { ++read->badEcoTags; };
            read->failure
                = readPiece(source, piece, read->scanner, read->store, countBadEco, &dropped);
            read->stoppedEarly = stopsEarly(read->scanner, &dropped);
            if (read->stoppedEarly) {
                return read;
            }
            if (last) {
                finishTagScan(read->scanner, read->store, countBadEco);
            } else {
                countPendingGames(read->scanner, read->store);
            }
        } catch (...) {
            read->exception = std::current_exception();
        }
        return read;
    }

    // Takes a piece read ahead into the store, as if read now by `scanner`, which stands
    // outside any comment and tag: its programs after those of the store, in the order it
    // named them; its kept tags and its bad ECO tags, as they came; its pairs and counters.
    // The scan then goes on where the piece's stopped.
    void takePiece(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
        PieceRead& piece, const SplitReading& how)
    {
        std::vector<ProgramIndex> programOf(piece.store.names.size(), 0);
        // The names of a few hundred programs asked for together, then looked up in turn.
        constexpr std::size_t NAMES_AT_A_TIME = 256;
        std::vector<std::uint64_t> hashes;
        for (std::size_t first = 1; first < programOf.size(); first += NAMES_AT_A_TIME) {
            const std::size_t last = std::min(first + NAMES_AT_A_TIME, programOf.size());
            hashes.clear();
            for (std::size_t i = first; i < last; ++i) {
                hashes.push_back(nameHash(store, piece.store.names[i]));
            }
            prefetchNames(store, hashes);
            for (std::size_t i = first; i < last; ++i) {
                programOf[i] = findOrAddProgram(store, piece.store.names[i]);
            }
        }
        // The piece's programs are known by their places in the store now: their names and
        // index go before its pairs are taken over, beside which they would be held.
        piece.store.names = { std::string() };
        piece.store.nameIndex = NameIndex {};
        playKeptTags(scanner, store, onBadEco, piece.scanner.keptTags, programOf);
        for (GameCount k = 0; k < piece.badEcoTags; ++k) {
            onBadEco();
        }
        takePart(store, piece.store, programOf, how.pairsForThreads, how.threads, how.makeThread);
        TagScanner& ended = piece.scanner;
        scanner.state = ended.state;
        scanner.name.swap(ended.name);
        scanner.nameEnded = ended.nameEnded;
        scanner.kind = ended.kind;
        scanner.value.swap(ended.value);
        scanner.valueEnded = ended.valueEnded;
        if (ended.currentWhite != 0) {
            scanner.currentWhite = programOf[ended.currentWhite];
        }
        if (ended.currentBlack != 0) {
            scanner.currentBlack = programOf[ended.currentBlack];
        }
        if (ended.ownResult) {
            scanner.lastResultCode = ended.lastResultCode;
        }
    }

    enum class PieceState : std::uint8_t { Waiting, Reading, Read };

    // The pieces as the threads share them: each thread takes the first piece that waits,
    // within a window after the one in turn, so that the stores held at once stay few.
    struct Schedule {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<PieceState> state;
        std::vector<std::unique_ptr<PieceRead>> read;
        // Set for a piece still being read ahead when its turn comes and the reading so far
        // stands in a comment or a tag at its start, where it will not be taken: its reader
        // stops at its next block and leaves nothing, and the piece is read in turn at once.
        // (A file whose body is one comment full of tags would otherwise be read ahead whole
        // as games, into a store of all their names, while the reading in turn waits for it.)
        std::vector<std::atomic<bool>> dropped;
        std::size_t turn = 0; // the piece to be taken into the store next
        std::size_t window = 0;
        bool stop = false;
        // A piece read ahead failed otherwise than by its bytes (memory ran out, say): nothing
        // more is read ahead, and what is left is read in turn, on this thread alone.
        bool noMoreAhead = false;
        bool lastEndsFile = true; // the last piece ends the file (else the scan goes on after it)
    };

    constexpr std::size_t NO_PIECE = SIZE_MAX;

    // The first piece after the one in turn, within the window, that a thread may read ahead;
    // under the schedule's lock.
    std::size_t pieceToReadAhead(const Schedule& schedule, const std::vector<Piece>& pieces)
    {
        if (schedule.noMoreAhead) {
            return NO_PIECE;
        }
        const std::size_t last = std::min(pieces.size(), schedule.turn + schedule.window);
        for (std::size_t q = schedule.turn + 1; q < last; ++q) {
            if (schedule.state[q] == PieceState::Waiting && !pieces[q].inTurnOnly) {
                return q;
            }
        }
        return NO_PIECE;
    }

    // Whether any piece is still to be read ahead, within the window or after it.
    bool anyToReadAhead(const Schedule& schedule, const std::vector<Piece>& pieces)
    {
        for (std::size_t q = schedule.turn + 1; q < pieces.size() && !schedule.noMoreAhead; ++q) {
            if (schedule.state[q] == PieceState::Waiting && !pieces[q].inTurnOnly) {
                return true;
            }
        }
        return false;
    }

    // Reads piece q ahead and leaves it in the schedule; the lock is held on entry and exit.
    void readAheadInto(Schedule& schedule, std::unique_lock<std::mutex>& lock,
        const PieceSource& source, const std::vector<Piece>& pieces, std::size_t q,
        bool keepColours)
    {
        schedule.state[q] = PieceState::Reading;
        lock.unlock();
        std::unique_ptr<PieceRead> read = readAhead(source, pieces[q],
            q + 1 == pieces.size() && schedule.lastEndsFile, keepColours, schedule.dropped[q]);
        lock.lock();
        if (read->exception) {
            schedule.noMoreAhead = true;
        }
        if (schedule.dropped[q].load(std::memory_order_relaxed)) {
            // Nobody takes it: its store goes back at once, outside the lock.
            schedule.state[q] = PieceState::Read;
            schedule.changed.notify_all();
            lock.unlock();
            read.reset();
            lock.lock();
            return;
        }
        schedule.read[q] = std::move(read);
        schedule.state[q] = PieceState::Read;
        schedule.changed.notify_all();
    }

    // Reads the pieces into the store in order (see readPgnInParts): the one in turn on this
    // thread straight into the store when nobody has read it ahead, else taken in from what
    // another thread read; meanwhile the other threads, and this one while it waits, read the
    // next pieces ahead. The scan ends with the last piece where it ends the file, and else
    // stands in `scanner` as after it.
    std::string readPieces(TagScanner& scanner, ResultStore& store,
        const std::vector<Piece>& pieces, const PieceSource& source, const BadEcoHandler& onBadEco,
        const SplitReading& how, bool lastEndsFile, std::size_t& failedPiece)
    {
        Schedule schedule;
        schedule.lastEndsFile = lastEndsFile;
        schedule.state.assign(pieces.size(), PieceState::Waiting);
        schedule.read.resize(pieces.size());
        schedule.dropped = std::vector<std::atomic<bool>>(pieces.size());
        // Room for every thread to read one piece ahead while the one in turn is taken in.
        schedule.window = 2 * std::size_t { how.threads };
        const bool keepColours = store.keepColours;
        std::vector<std::thread> helpers;
        // The helpers use the schedule: they are stopped before anything leaves.
        struct StopHelpers {
            Schedule& schedule;
            std::vector<std::thread>& helpers;
            ~StopHelpers()
            {
                {
                    const std::lock_guard lock(schedule.mutex);
                    schedule.stop = true;
                }
                schedule.changed.notify_all();
                for (std::thread& helper : helpers) {
                    helper.join();
                }
            }
        } stopHelpers { schedule, helpers };
        const std::size_t wanted = std::min<std::size_t>(how.threads - 1, pieces.size() - 1);
        helpers.reserve(wanted); // a thread started is always kept, and joined
        for (std::size_t h = 0; h < wanted; ++h) {
            std::thread helper;
            const bool started = startThread(
                helper,
                [&] {
                    std::unique_lock lock(schedule.mutex);
                    for (;;) {
                        std::size_t q = NO_PIECE;
                        schedule.changed.wait(lock, [&] {
                            q = pieceToReadAhead(schedule, pieces);
                            return schedule.stop || q != NO_PIECE
                                || !anyToReadAhead(schedule, pieces);
                        });
                        if (schedule.stop || q == NO_PIECE) {
                            return;
                        }
                        readAheadInto(schedule, lock, source, pieces, q, keepColours);
                    }
                },
                how.makeThread);
            if (!started) {
                break;
            }
            helpers.push_back(std::move(helper));
        }

        for (std::size_t p = 0; p < pieces.size(); ++p) {
            std::unique_lock lock(schedule.mutex);
            schedule.turn = p;
            schedule.changed.notify_all();
            std::unique_ptr<PieceRead> read;
            if (schedule.state[p] == PieceState::Waiting) {
                schedule.state[p] = PieceState::Reading;
            } else if (schedule.state[p] == PieceState::Reading
                && scanner.state != TagScanner::State::Outside) {
                schedule.dropped[p].store(true, std::memory_order_relaxed);
            } else {
                while (schedule.state[p] != PieceState::Read) {
                    if (const std::size_t q = pieceToReadAhead(schedule, pieces); q != NO_PIECE) {
                        readAheadInto(schedule, lock, source, pieces, q, keepColours);
                    } else {
                        schedule.changed.wait(lock);
                    }
                }
                read = std::move(schedule.read[p]);
            }
            lock.unlock();
            if (read && scanner.state == TagScanner::State::Outside && read->failure.empty()
                && !read->exception && !read->stoppedEarly) {
                takePiece(scanner, store, onBadEco, *read, how);
                continue;
            }
            // Read here: nobody read it ahead, or it did not start where the reading so far
            // would have begun a tag, or it could not be read, or it gave up keeping tags.
            read.reset();
            if (std::string failure = readPiece(source, pieces[p], scanner, store, onBadEco);
                !failure.empty()) {
                failedPiece = p;
                countPendingGames(scanner, store);
                return failure;
            }
        }
        if (lastEndsFile) {
            finishTagScan(scanner, store, onBadEco);
        } else {
            countPendingGames(scanner, store);
        }
        // What the stores of the parts, their batches and the growth of the rows left free
        // inside the heap goes back before the stages after reading make their tables.
        releaseFreeMemory();
        return "";
    }

} // namespace

void takePart(ResultStore& store, ResultStore& part, const std::vector<ProgramIndex>& programOf,
    std::size_t pairsForThreads, unsigned threads, ThreadMaker makeThread)
{
    DatabaseCounters& into = store.counters;
    const DatabaseCounters& from = part.counters;
    const bool noCarries = store.carries.empty() && part.carries.empty()
        && store.colourCarries.empty() && part.colourCarries.empty()
        && into.finishedGames + from.finishedGames <= GameCount { UINT32_MAX };
    into.finishedGames += from.finishedGames;
    into.whiteWinCount += from.whiteWinCount;
    into.blackWinCount += from.blackWinCount;
    into.drawCount += from.drawCount;
    into.unfinishedCount += from.unfinishedCount;
    for (std::size_t letter = 0; letter < std::size(into.ecoCount); ++letter) {
        into.ecoCount[letter] += from.ecoCount[letter];
    }

    // Every row a pair can go to is made now: the threads then only fill rows.
    store.rows.resize(std::size_t { programCount(store) } + 1);
    if (store.keepColours) {
        store.colourRows.resize(store.rows.size());
    }
    // With colours, the pairs are taken from the colour slots, which hold each pair's games by
    // colour as well as in all.
    const bool colours = part.keepColours;
    const std::size_t shares
        = noCarries && threads > 1 && pairCount(part) >= pairsForThreads ? threads : 1;
    WorkCrew crew(static_cast<unsigned>(shares), makeThread);
    // A chunk is the rows of about this many pairs: few meetings of the threads where rows
    // are short (in a large pool most programs met one or two others), little held at once
    // where they are long.
    constexpr std::size_t PAIRS_PER_CHUNK = 32768;
    std::size_t rowBytes = 0;
    for (const PairRow& row : part.rows) {
        rowBytes += row.cells.capacity() * sizeof(PairCell);
    }
    for (const std::vector<ColourCell>& row : part.colourRows) {
        rowBytes += row.capacity() * sizeof(ColourCell);
    }
    GradualRelease release = gradualRelease(rowBytes);
    std::vector<std::vector<PairResults>> pairs(shares);
    std::vector<std::vector<ColouredGames>> games(shares);
    // The part's rows are taken in the order in which they lie in memory, and freed in that
    // order, so that the pages they held come free one after the other and go back to the
    // system as the takeover goes on, while the rows of `store` grow. Taken in the order of
    // the programs, which is not the order in which they grew, nearly every page would hold
    // a row taken last, and all of the part would be held to the end. (The order in which the
    // pairs come into a row changes nothing that is read from it: its readers sort it.)
    std::vector<ProgramIndex> lows;
    for (ProgramIndex low = 1; low < part.rows.size(); ++low) {
        if (part.rows[low].count > 0) {
            lows.push_back(low);
        }
    }
    std::sort(lows.begin(), lows.end(), [&part](ProgramIndex a, ProgramIndex b) {
        return std::less<const PairCell*>()(part.rows[a].cells.data(), part.rows[b].cells.data());
    });
    for (std::size_t first = 0, last = 0; first < lows.size(); first = last) {
        for (std::size_t counted = 0; last < lows.size() && counted < PAIRS_PER_CHUNK; ++last) {
            counted += part.rows[lows[last]].count;
        }
        const std::span<const ProgramIndex> chunk(lows.data() + first, last - first);
        forEachShare(crew, shares, [&, chunk](std::size_t share) {
            const Share mine { static_cast<ProgramIndex>(share), static_cast<ProgramIndex>(shares) };
            if (colours) {
                addColourRows(store, part, programOf, chunk, mine, games[share]);
            } else {
                addRows(store, part, programOf, chunk, mine, pairs[share]);
            }
        });
        std::size_t freed = 0;
        for (const ProgramIndex low : chunk) {
            freed += part.rows[low].cells.capacity() * sizeof(PairCell);
            part.rows[low] = PairRow {};
            if (low < part.colourRows.size()) {
                freed += part.colourRows[low].capacity() * sizeof(ColourCell);
                part.colourRows[low] = std::vector<ColourCell>();
            }
        }
        noteFreed(release, freed);
    }
    part = ResultStore {};
    releaseFreeMemory();
}

std::string readGameFiles(ResultStore& store, const std::vector<GameFile>& files,
    const BadEcoHandler& onBadEco, std::size_t& failedFile, const SplitReading& how)
{
    failedFile = 0;
    // Not under a name filter: a piece read ahead knows nothing of it, and whether a game
    // counts depends on names from before. Nor when the games are kept in their order: a
    // game's tags may stand on both sides of a cut, and a pair of games too.
    if (how.threads > 1 && !filters(store.filter) && !store.keepGames
        && readersAllowed(how.threads) > 1) {
        SplitReading reading = how;
        reading.threads = readersAllowed(how.threads);
        const std::vector<Piece> pieces = piecesOf(files, reading);
        const bool readAheadAtAll = pieces.size() > 1
            && std::any_of(pieces.begin() + 1, pieces.end(),
                [](const Piece& piece) { return !piece.inTurnOnly; });
        if (readAheadAtAll) {
            std::size_t failedPiece = 0;
            // Files read side by side each take a thread already: a decoder of one of them
            // that would start threads of its own (xz) keeps to its own, or many files on many
            // threads would hold a decoder's threads and buffers each.
            std::vector<GameFile> sideBySide = files;
            for (GameFile& file : sideBySide) {
                file.decoderThreads = 1;
            }
            TagScanner scanner;
            std::string failure = readPieces(scanner, store, pieces,
                PieceSource { &sideBySide, nullptr, how.blockSize }, onBadEco, reading, true,
                failedPiece);
            if (!failure.empty()) {
                failedFile = pieces[failedPiece].file;
            }
            return failure;
        }
    }
    // Anything else in blocks, one file after the other as if they were one: a tag that one
    // file leaves open goes on in the next. One file open at a time, from its turn to its end:
    // descriptors and decoders do not grow with the number of files.
    GameInput input;
    std::size_t current = 0;
    bool opened = false;
    const BlockSource source = [&](char* buffer, std::size_t size, std::string& failure) {
        while (current < files.size()) {
            InputFailure failed;
            if (!opened) {
                failed = openGameFile(input, files[current]);
                opened = true;
            }
            const std::size_t got = failed ? 0 : readGameInput(input, buffer, size, failed);
            if (failed) {
                failure = failed.reason;
                return std::size_t { 0 };
            }
            if (got > 0) {
                return got;
            }
            closeGameInput(input);
            opened = false;
            ++current;
        }
        return std::size_t { 0 };
    };
    BlockReading reading;
    reading.readAhead = how.threads > 1;
    reading.makeThread = how.makeThread;
    std::string failure = readPgnTags(store, source, onBadEco, reading);
    if (!failure.empty()) {
        failedFile = current;
    }
    return failure;
}

std::string readPgnInParts(ResultStore& store, const RangeSource& source, std::uint64_t begin,
    std::uint64_t end, const BadEcoHandler& onBadEco, const SplitReading& how)
{
    std::vector<Piece> pieces;
    const std::size_t parts = partsFor(end - begin, how);
    // A name filter, or games kept in their order, are read in one piece (see readGameFiles).
    if (how.threads > 1 && parts >= 2 && !filters(store.filter) && !store.keepGames
        && (!how.splitsAt.empty() || end - begin >= 2 * how.smallestPart)) {
        addParts(pieces, 0, begin, partStarts(source, begin, end, parts, how.splitsAt));
    } else {
        pieces.push_back({ 0, false, begin, UINT64_MAX, false, nullptr });
    }
    std::size_t failedPiece = 0;
    TagScanner scanner;
    return readPieces(scanner, store, pieces, PieceSource { nullptr, &source, how.blockSize },
        onBadEco, how, true, failedPiece);
}

std::string readPgnRange(TagScanner& scanner, ResultStore& store, const RangeSource& source,
    std::uint64_t begin, std::uint64_t end, const BadEcoHandler& onBadEco, const SplitReading& how)
{
    const std::size_t parts = partsFor(end - begin, how);
    if (how.threads > 1 && parts >= 2 && !filters(store.filter) && !store.keepGames
        && (!how.splitsAt.empty() || end - begin >= 2 * how.smallestPart)) {
        std::vector<Piece> pieces;
        addParts(pieces, 0, begin, partStarts(source, begin, end, parts, how.splitsAt), end);
        if (pieces.size() > 1) {
            std::size_t failedPiece = 0;
            return readPieces(scanner, store, pieces,
                PieceSource { nullptr, &source, how.blockSize }, onBadEco, how, false, failedPiece);
        }
    }
    // In one piece, as a whole file is read: in blocks, the next read ahead on another thread.
    std::uint64_t at = begin;
    const BlockSource blocks = [&](char* buffer, std::size_t size, std::string& failure) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at));
        const std::size_t got = wanted == 0 ? 0 : source(buffer, wanted, at, failure);
        at += got;
        return got;
    };
    BlockReading reading;
    reading.readAhead = how.threads > 1;
    reading.makeThread = how.makeThread;
    std::string failure = readInBlocks(
        blocks,
        [&](const char* data, std::size_t size) {
            scanBlock(scanner, store, onBadEco, data, size);
        },
        reading);
    countPendingGames(scanner, store);
    return failure;
}

} // namespace varnok
