#include "store/result_store.h"

#include "store/prefetch.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace varnok {

namespace {

    // The name index starts tiny and doubles at half full, so that its growth runs in every
    // small test. A pair row starts at four cells (one cache line) and grows by half at three
    // quarters full: rows hold most of the memory of a large file.
    constexpr std::size_t INITIAL_NAME_SLOTS = 8;
    constexpr std::size_t INITIAL_ROW_CELLS = 4;

    // The part of a name's hash its slot keeps; its low bits are where its probes start.
    std::uint32_t nameCheck(std::uint64_t hash)
    {
        return static_cast<std::uint32_t>(hash >> 32);
    }

    // Where the probes for `name`, whose check is `check`, end in a store's index: at the slot
    // that holds it, or at the empty slot where it would go.
    inline std::size_t nameSlot(
        const ResultStore& store, std::string_view name, std::uint32_t check)
    {
        const std::vector<NameIndex::Slot>& slots = store.nameIndex.slots;
        const std::size_t mask = slots.size() - 1;
        std::size_t at = check & mask;
        while (slots[at].index != 0
            && (slots[at].check != check || store.names[slots[at].index] != name)) {
            at = (at + 1) & mask;
        }
        return at;
    }

    // Puts an entry into the first free slot from its check on: for a name not in the index.
    void placeInIndex(NameIndex& index, NameIndex::Slot entry)
    {
        const std::size_t mask = index.slots.size() - 1;
        std::size_t at = entry.check & mask;
        while (index.slots[at].index != 0) {
            at = (at + 1) & mask;
        }
        index.slots[at] = entry;
    }

    void growNameIndex(NameIndex& index)
    {
        std::vector<NameIndex::Slot> old = std::move(index.slots);
        index.slots.assign(old.empty() ? INITIAL_NAME_SLOTS : old.size() * 2, NameIndex::Slot {});
        for (const NameIndex::Slot& entry : old) {
            if (entry.index != 0) {
                placeInIndex(index, entry);
            }
        }
    }

    // Indexes every name of the store afresh, as looking each up in turn would have: a store
    // whose index was given up (takeProgramTotals) finds its names again.
    void indexAllNames(ResultStore& store)
    {
        NameIndex& index = store.nameIndex;
        std::size_t slots = INITIAL_NAME_SLOTS;
        while (store.names.size() * 2 > slots) {
            slots *= 2;
        }
        index.slots.assign(slots, NameIndex::Slot {});
        for (ProgramIndex i = 1; i < store.names.size(); ++i) {
            placeInIndex(index, { i, nameCheck(hashBytes(store.key, store.names[i])) });
        }
    }

    // Where the probes for `high` start in a row of `size` cells: the hash scaled to the size,
    // which need not be a power of two.
    std::size_t rowSlot(const ResultStore& store, ProgramIndex high, std::size_t size)
    {
        return static_cast<std::size_t>(
            (std::uint64_t { hashIndex(store.key, high) } * size) >> 32);
    }

    // The cell after `at` in a row of `size` cells, the first after the last.
    std::size_t nextCell(std::size_t at, std::size_t size)
    {
        return at + 1 == size ? 0 : at + 1;
    }

    // Makes the row half as large again; `colours`, when kept, is the row's colour slots,
    // which move with their cells. Rows that grow by half rather than double are some 60 %
    // full on average rather than 55 %: most of a large pool's memory is its rows.
    void growRow(const ResultStore& store, PairRow& row, std::vector<ColourCell>* colours)
    {
        std::vector<PairCell> old = std::move(row.cells);
        row.cells.assign(
            old.empty() ? INITIAL_ROW_CELLS : old.size() + old.size() / 2, PairCell {});
        std::vector<ColourCell> oldColours;
        if (colours != nullptr) {
            oldColours = std::move(*colours);
            colours->assign(row.cells.size(), ColourCell {});
        }
        const std::size_t size = row.cells.size();
        for (std::size_t from = 0; from < old.size(); ++from) {
            const PairCell& cell = old[from];
            if (cell.high == 0) {
                continue;
            }
            std::size_t at = rowSlot(store, cell.high, size);
            while (row.cells[at].high != 0) {
                at = nextCell(at, size);
            }
            row.cells[at] = cell;
            if (colours != nullptr) {
                (*colours)[at] = oldColours[from];
            }
        }
    }

    // The slot of the pair (low, high) in the row of `low`, made empty when the two have not
    // met before.
    std::size_t pairSlot(ResultStore& store, ProgramIndex low, ProgramIndex high)
    {
        if (store.rows.size() <= low) {
            store.rows.resize(std::size_t { low } + 1);
        }
        std::vector<ColourCell>* colours = nullptr;
        if (store.keepColours) {
            if (store.colourRows.size() <= low) {
                store.colourRows.resize(std::size_t { low } + 1);
            }
            colours = &store.colourRows[low];
        }
        PairRow& row = store.rows[low];
        if ((std::size_t { row.count } + 1) * 4 > row.cells.size() * 3) {
            growRow(store, row, colours);
        }
        const std::size_t size = row.cells.size();
        std::size_t at = rowSlot(store, high, size);
        while (row.cells[at].high != 0) {
            if (row.cells[at].high == high) {
                return at;
            }
            at = nextCell(at, size);
        }
        row.cells[at].high = high;
        ++row.count;
        if (colours != nullptr) {
            (*colours)[at].high = high;
        }
        return at;
    }

    // Adds to the low 32 bits in `count`, carrying whatever passes them into `carry`.
    void addCount(std::uint32_t& count, std::uint64_t& carry, std::uint64_t games)
    {
        const std::uint64_t sum = std::uint64_t { count } + games;
        count = static_cast<std::uint32_t>(sum);
        carry += sum >> 32;
    }

    std::uint64_t pairKey(ProgramIndex low, ProgramIndex high)
    {
        return (std::uint64_t { low } << 32) | high;
    }

    GameCount fullCount(std::uint32_t count, std::uint64_t carry)
    {
        return static_cast<GameCount>((carry << 32) + count);
    }

    // Counts `games` games of White against Black in the colour slot of their pair.
    void countColours(ResultStore& store, ProgramIndex low, ProgramIndex high, std::size_t slot,
        bool whiteIsLow, GameResult result, std::uint64_t games)
    {
        const std::size_t r = result == GameResult::WhiteWin ? 0
            : result == GameResult::Draw                     ? 1
                                                             : 2;
        const std::size_t c = whiteIsLow ? 0 : 1;
        std::uint32_t& count = store.colourRows[low][slot].games[c][r];
        if (std::uint64_t { count } + games <= std::numeric_limits<std::uint32_t>::max()) {
            count += static_cast<std::uint32_t>(games);
            return;
        }
        addCount(count, store.colourCarries[pairKey(low, high)].games[c][r], games);
    }

    // Adds `games` games of one result to the pair (low, high), whose slot in the row of `low`
    // is `slot`; White is `low` when `whiteIsLow`.
    void addToPair(ResultStore& store, ProgramIndex low, ProgramIndex high, std::size_t slot,
        bool whiteIsLow, GameResult result, GameCount games)
    {
        PairCell& cell = store.rows[low].cells[slot];
        const auto added = static_cast<std::uint64_t>(games);
        if (store.keepColours) {
            countColours(store, low, high, slot, whiteIsLow, result, added);
        }
        std::uint32_t* count = &cell.draws;
        if (result == GameResult::WhiteWin) {
            count = whiteIsLow ? &cell.lowWins : &cell.highWins;
        } else if (result == GameResult::BlackWin) {
            count = whiteIsLow ? &cell.highWins : &cell.lowWins;
        }
        if (std::uint64_t { *count } + added <= std::numeric_limits<std::uint32_t>::max()) {
            *count += static_cast<std::uint32_t>(added);
            return;
        }
        PairCarries& carries = store.carries[pairKey(low, high)];
        std::uint64_t& carry = count == &cell.lowWins ? carries.lowWins
            : count == &cell.draws                    ? carries.draws
                                                      : carries.highWins;
        addCount(*count, carry, added);
    }

} // namespace

void prefetchPairCell(const ResultStore& store, ProgramIndex white, ProgramIndex black)
{
    const ProgramIndex low = std::min(white, black);
    if (low < store.rows.size() && !store.rows[low].cells.empty()) {
        const std::vector<PairCell>& cells = store.rows[low].cells;
        const std::size_t slot = rowSlot(store, std::max(white, black), cells.size());
        prefetchMemory(&cells[slot]);
        if (store.keepColours && low < store.colourRows.size()) {
            prefetchMemory(&store.colourRows[low][slot]);
        }
    }
}

void prefetchPairRow(const ResultStore& store, ProgramIndex white, ProgramIndex black)
{
    const ProgramIndex low = std::min(white, black);
    if (low < store.rows.size()) {
        prefetchMemory(&store.rows[low]);
    }
}

std::size_t pairCount(const ResultStore& store)
{
    std::size_t pairs = 0;
    for (const PairRow& row : store.rows) {
        pairs += row.count;
    }
    return pairs;
}

std::uint64_t tagHash(const ResultStore& store, std::string_view value)
{
    const std::uint64_t hash = hashBytes(store.key, value);
    return hash != 0 ? hash : 1;
}

std::uint64_t nameHash(const ResultStore& store, std::string_view name)
{
    return hashBytes(store.key, name);
}

void prefetchNames(const ResultStore& store, const std::vector<std::uint64_t>& hashes)
{
    const std::vector<NameIndex::Slot>& slots = store.nameIndex.slots;
    if (slots.empty()) {
        return;
    }
    const std::size_t mask = slots.size() - 1;
    const auto firstSlot = [&](std::uint64_t hash) -> const NameIndex::Slot& {
        return slots[nameCheck(hash) & mask];
    };
    // The program whose name the first slot of `hash` may hold; 0 for none. A name further
    // along is looked up as it would be anyway.
    const auto candidate = [&](std::uint64_t hash) -> ProgramIndex {
        const NameIndex::Slot& slot = firstSlot(hash);
        return slot.check == nameCheck(hash) ? slot.index : 0;
    };
    // Three rounds, each reading what the one before fetched: the slots, the names' strings,
    // the bytes of the names too long to stand in their strings.
    for (const std::uint64_t hash : hashes) {
        prefetchMemory(&firstSlot(hash));
    }
    for (const std::uint64_t hash : hashes) {
        if (const ProgramIndex i = candidate(hash); i != 0) {
            prefetchMemory(&store.names[i]);
        }
    }
    for (const std::uint64_t hash : hashes) {
        if (const ProgramIndex i = candidate(hash); i != 0) {
            prefetchMemory(store.names[i].data());
        }
    }
}

ProgramIndex findProgram(const ResultStore& store, std::string_view name)
{
    const NameIndex& index = store.nameIndex;
    if (index.slots.empty()) {
        // No names yet, or an index given up: then each name in turn.
        const auto found = std::find(store.names.begin() + 1, store.names.end(), name);
        return found == store.names.end() ? 0
                                          : static_cast<ProgramIndex>(found - store.names.begin());
    }
    return index.slots[nameSlot(store, name, nameCheck(hashBytes(store.key, name)))].index;
}

ProgramIndex findOrAddProgram(ResultStore& store, std::string_view name)
{
    NameIndex& index = store.nameIndex;
    if (index.slots.empty()) {
        indexAllNames(store);
    }
    const std::uint32_t check = nameCheck(hashBytes(store.key, name));
    const std::size_t at = nameSlot(store, name, check);
    if (index.slots[at].index != 0) {
        return index.slots[at].index;
    }
    store.names.emplace_back(name);
    const ProgramIndex added = programCount(store);
    index.slots[at] = { added, check };
    if (store.names.size() * 2 > index.slots.size()) {
        growNameIndex(index);
    }
    return added;
}

void countPairGames(
    ResultStore& store, ProgramIndex white, ProgramIndex black, GameResult result, GameCount games)
{
    if (white == black || games <= 0) {
        return;
    }
    const ProgramIndex low = std::min(white, black);
    const ProgramIndex high = std::max(white, black);
    addToPair(store, low, high, pairSlot(store, low, high), white == low, result, games);
}

void countPairResults(ResultStore& store, ProgramIndex white, ProgramIndex black,
    GameCount whiteWins, GameCount draws, GameCount blackWins)
{
    if (white == black || (whiteWins <= 0 && draws <= 0 && blackWins <= 0)) {
        return;
    }
    const ProgramIndex low = std::min(white, black);
    const ProgramIndex high = std::max(white, black);
    const std::size_t slot = pairSlot(store, low, high);
    const std::pair<GameResult, GameCount> results[] = { { GameResult::WhiteWin, whiteWins },
        { GameResult::Draw, draws }, { GameResult::BlackWin, blackWins } };
    for (const auto& [result, games] : results) {
        if (games > 0) {
            addToPair(store, low, high, slot, white == low, result, games);
        }
    }
}

void countPairGame(ResultStore& store, ProgramIndex white, ProgramIndex black, GameResult result)
{
    countPairGames(store, white, black, result, 1);
}

void countPairGames(ResultStore& store, const std::vector<PairGame>& games)
{
    // Grouped by a counting pass over the lower programs, where their number allows it. (The
    // batch alone tells that number: the names may grow meanwhile on another thread.)
    ProgramIndex highestLow = 0;
    for (const PairGame& game : games) {
        highestLow = std::max(highestLow, std::min(game.white, game.black));
    }
    const std::size_t rows = std::size_t { highestLow } + 1;
    const std::vector<PairGame>* inOrder = &games;
    if (games.size() >= 2 && rows <= 4 * games.size()) {
        std::vector<std::uint32_t>& start = store.gamesPerRow;
        start.assign(rows + 1, 0);
        for (const PairGame& game : games) {
            ++start[std::min(game.white, game.black) + 1];
        }
        for (std::size_t i = 1; i <= rows; ++i) {
            start[i] += start[i - 1];
        }
        std::vector<PairGame>& grouped = store.gamesInOrder;
        grouped.resize(games.size());
        for (const PairGame& game : games) {
            grouped[start[std::min(game.white, game.black)]++] = game;
        }
        inOrder = &grouped;
    }
    // Each game's row and cell are asked for some games ahead of its count (see
    // prefetchPairsAhead). Among many more programs than the batch has games, the rows of a
    // batch lie far apart even when grouped.
    const std::vector<PairGame>& list = *inOrder;
    for (std::size_t k = 0; k < list.size(); ++k) {
        prefetchPairsAhead(store, k, list.size(), [&list](std::size_t j) {
            return std::pair { list[j].white, list[j].black };
        });
        countPairGame(store, list[k].white, list[k].black, list[k].result);
    }
}

void releaseBatchScratch(ResultStore& store)
{
    std::vector<PairGame>().swap(store.gamesInOrder);
    std::vector<std::uint32_t>().swap(store.gamesPerRow);
}

PairResults pairResults(const ResultStore& store, ProgramIndex low, const PairCell& cell)
{
    PairResults pair { low, cell.high, cell.lowWins, cell.draws, cell.highWins };
    if (!store.carries.empty()) {
        const auto found = store.carries.find(pairKey(low, cell.high));
        if (found != store.carries.end()) {
            pair.lowWins = fullCount(cell.lowWins, found->second.lowWins);
            pair.draws = fullCount(cell.draws, found->second.draws);
            pair.highWins = fullCount(cell.highWins, found->second.highWins);
        }
    }
    return pair;
}

std::vector<PairResults> pairList(const ResultStore& store)
{
    std::vector<PairResults> pairs;
    pairs.reserve(pairCount(store));
    for (ProgramIndex low = 1; low < store.rows.size(); ++low) {
        const std::size_t first = pairs.size();
        for (const PairCell& cell : store.rows[low].cells) {
            if (cell.high != 0) {
                pairs.push_back(pairResults(store, low, cell));
            }
        }
        std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(first), pairs.end(),
            [](const PairResults& a, const PairResults& b) { return a.high < b.high; });
    }
    return pairs;
}

namespace {

    // colouredGames, each row given up once read where `giving` is the store.
    std::vector<ColouredGames> listColouredGames(const ResultStore& store, ResultStore* giving)
    {
        std::vector<ColouredGames> list;
        std::vector<ColourCell> row;
        for (ProgramIndex low = 1; low < store.colourRows.size(); ++low) {
            row.clear();
            for (const ColourCell& cell : store.colourRows[low]) {
                if (cell.high != 0) {
                    row.push_back(cell);
                }
            }
            if (giving != nullptr) {
                giving->colourRows[low] = std::vector<ColourCell>();
            }
            std::sort(row.begin(), row.end(),
                [](const ColourCell& a, const ColourCell& b) { return a.high < b.high; });
            for (const ColourCell& cell : row) {
                ColourCarries carried;
                if (!store.colourCarries.empty()) {
                    const auto found = store.colourCarries.find(pairKey(low, cell.high));
                    if (found != store.colourCarries.end()) {
                        carried = found->second;
                    }
                }
                for (std::size_t c = 0; c < 2; ++c) {
                    const ColouredGames games { c == 0 ? low : cell.high, c == 0 ? cell.high : low,
                        fullCount(cell.games[c][0], carried.games[c][0]),
                        fullCount(cell.games[c][1], carried.games[c][1]),
                        fullCount(cell.games[c][2], carried.games[c][2]) };
                    if (games.whiteWins + games.draws + games.blackWins > 0) {
                        list.push_back(games);
                    }
                }
            }
        }
        if (giving != nullptr) {
            giving->colourRows = std::vector<std::vector<ColourCell>>();
            giving->colourCarries.clear();
        }
        return list;
    }

} // namespace

std::vector<ColouredGames> colouredGames(const ResultStore& store)
{
    return listColouredGames(store, nullptr);
}

std::vector<ColouredGames> takeColouredGames(ResultStore& store)
{
    return listColouredGames(store, &store);
}

} // namespace varnok
