#include "reader_check.h"

#include "analysis/clusters.h"
#include "analysis/program_totals.h"
#include "literal_reader.h"
#include "pgn/tag_reader.h"
#include "store/result_store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace varnok::testing {

namespace {

    // The store the real reader leaves, with the number of bad ECO tags it reported.
    std::string readInBlocks(std::string_view bytes, std::size_t blockSize, ResultStore& store)
    {
        GameCount badEco = 0;
        readPgnText(store, bytes, [&badEco] { ++badEco; }, blockSize);
        return describe(store, badEco);
    }

    // A new file open for reading and writing, removed when it is closed. Not std::tmpfile:
    // the Windows runtime creates that in the root of the drive, where a normal user may not
    // write, and from a counter that concurrent programs share.
    std::FILE* scratchStream()
    {
#if defined(_WIN32)
        static std::random_device random;
        const std::filesystem::path name = std::filesystem::temp_directory_path()
            / ("varnok-scratch-" + std::to_string(random()) + std::to_string(random()));
        return std::fopen(name.string().c_str(), "w+bD"); // D: removed when closed
#else
        return std::tmpfile();
#endif
    }

    std::string readFromFile(std::string_view bytes, std::size_t blockSize)
    {
        std::FILE* file = scratchStream();
        if (file == nullptr) {
            return "no scratch file";
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        ResultStore store;
        GameCount badEco = 0;
        const ReadStatus status = readPgnTags(store, file, [&badEco] { ++badEco; }, blockSize);
        std::fclose(file);
        return status == ReadStatus::Complete ? describe(store, badEco) : "a read error";
    }

    std::string withCrLf(std::string_view bytes)
    {
        std::string out;
        out.reserve(bytes.size() * 2);
        for (const char c : bytes) {
            if (c == '\n') {
                out.push_back('\r');
            }
            out.push_back(c);
        }
        return out;
    }

    // The rules of the store after reading, and of what the next stages build from it.
    std::string brokenRule(ResultStore& store)
    {
        const ProgramIndex programs = programCount(store);
        if (store.names.empty() || !store.names[0].empty()) {
            return "index 0 must stay unused";
        }
        std::size_t occupied = 0;
        for (const NameIndex::Slot& slot : store.nameIndex.slots) {
            occupied += slot.index != 0 ? 1 : 0;
        }
        if (occupied != programs) {
            return "the name index holds " + std::to_string(occupied) + " of "
                + std::to_string(programs) + " programs";
        }
        for (ProgramIndex i = 1; i <= programs; ++i) {
            const std::string name = store.names[i];
            if (findOrAddProgram(store, name) != i || programCount(store) != programs) {
                return "the name of program " + std::to_string(i) + " is not found at its index";
            }
        }
        for (const PairResults& pair : store.pairs) {
            if (pair.low < 1 || pair.low >= pair.high || pair.high > programs) {
                return "a pair of programs out of order or out of range";
            }
        }

        const ProgramTotals totals = computeProgramTotals(store);
        GameCount allGames = 0;
        for (const PairResults& pair : store.pairs) {
            allGames += pair.lowWins + pair.draws + pair.highWins;
        }
        GameCount counted = 0;
        for (ProgramIndex i = 1; i <= programs; ++i) {
            counted += totals.records[i].games();
            const auto opponents = totals.opponentsOf(i);
            for (std::size_t k = 0; k < opponents.size(); ++k) {
                if (opponents[k].index == i || (k > 0 && opponents[k - 1].index >= opponents[k].index)) {
                    return "the opponents of program " + std::to_string(i) + " out of order";
                }
            }
        }
        if (counted != 2 * allGames) {
            return "program totals of " + std::to_string(counted) + " games for "
                + std::to_string(allGames) + " games between two programs";
        }
        const Clusters clusters = analyseClusters(totals);
        for (ProgramIndex i = 1; i <= programs; ++i) {
            if ((clusters.clusterOf[i] == 0) != (totals.records[i].games() == 0)
                || clusters.clusterOf[i] > clusters.count) {
                return "program " + std::to_string(i) + " in the wrong cluster";
            }
            for (const Opponent& o : totals.opponentsOf(i)) {
                if (clusters.clusterOf[o.index] != clusters.clusterOf[i]) {
                    return "program " + std::to_string(i) + " and an opponent in two clusters";
                }
            }
        }
        return "";
    }

    // Where two descriptions part, for a message that shows it.
    std::string firstDifference(const std::string& real, const std::string& literal)
    {
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(real.begin(), real.end(), literal.begin(), literal.end()).first
            - real.begin());
        const std::size_t from = at > 40 ? at - 40 : 0;
        return "reader: ..." + real.substr(from, 120) + "\nliteral reading: ..."
            + literal.substr(from, 120);
    }

} // namespace

std::string checkTagReader(std::string_view bytes)
{
    const std::string expected = describe(readLiterally(bytes));
    ResultStore store;
    const std::string read = readInBlocks(bytes, DEFAULT_BLOCK_SIZE, store);
    if (read != expected) {
        return "the reader and the literal reading differ\n" + firstDifference(read, expected);
    }
    if (std::string broken = brokenRule(store); !broken.empty()) {
        return broken;
    }
    // Tiny blocks cut every tag; 64 and 97 bytes also let the reader's 64-byte windows fill
    // before a block ends, once in step with the blocks and once not.
    for (const std::size_t blockSize : { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 3 },
             std::size_t { 7 }, std::size_t { 64 }, std::size_t { 97 } }) {
        ResultStore inBlocks;
        const std::string text = readInBlocks(bytes, blockSize, inBlocks);
        if (text != expected) {
            return "blocks of " + std::to_string(blockSize) + " bytes read differently\n"
                + firstDifference(text, expected);
        }
    }
    if (const std::string text = readFromFile(bytes, 7); text != expected) {
        return "the file read differently from the same bytes in memory\n"
            + firstDifference(text, expected);
    }
    const std::string crlf = withCrLf(bytes);
    ResultStore fromCrlf;
    if (const std::string text = readInBlocks(crlf, 5, fromCrlf),
        literal = describe(readLiterally(crlf));
        text != literal) {
        return "with \"\\r\\n\" line ends the reader and the literal reading differ\n"
            + firstDifference(text, literal);
    }
    return "";
}

} // namespace varnok::testing
