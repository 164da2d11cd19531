// The fuzz target's checks as an ordinary test: its seed corpus (and every input the fuzzer
// ever found to break a rule, kept there) replayed, and a fixed series of corpus mutations for
// builds without libFuzzer.
#include "reader_check.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    std::vector<std::filesystem::path> corpusFiles()
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(fuzzCorpusDir())) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    TEST(TagReaderFuzz, CorpusKeepsTheRules)
    {
        const std::vector<std::filesystem::path> files = corpusFiles();
        ASSERT_FALSE(files.empty()) << "no corpus in " << fuzzCorpusDir();
        for (const auto& file : files) {
            SCOPED_TRACE(file.filename().string());
            EXPECT_EQ(checkTagReader(readFile(file)), "");
        }
    }

    // What the fuzzer does, in small: corpus inputs cut, spliced and sprinkled with the bytes
    // and tokens the reader cares about, from a fixed seed so that every run checks the same
    // inputs.
    TEST(TagReaderFuzz, MutatedCorpusKeepsTheRules)
    {
        std::vector<std::string> corpus;
        for (const auto& file : corpusFiles()) {
            corpus.push_back(readFile(file));
        }
        ASSERT_FALSE(corpus.empty());
        static constexpr char MARKUP[] = "[]\"{}\n\r\0 \tAEW1-0*/";
        const std::string markup(MARKUP, sizeof MARKUP - 1);
        const std::string tokens[] = { "[White \"", "[Black \"", "[Result \"", "[ECO \"", "\"]",
            "\"]\n", "1-0", "0-1", "1/2-1/2", "*", "\r\n", "{", "}", std::string(1, '\0'),
            std::string(24, 'v'), std::string(56, 'v') };
        std::mt19937 random(20240611);
        auto below = [&random](std::size_t n) {
            return n == 0 ? 0 : static_cast<std::size_t>(random() % n);
        };
        // Under wine every reading from a file costs many times what it costs on Linux, where
        // the Linux build checks all rounds; the Windows build checks the first quarter of them,
        // enough for what differs between the platforms (line ends, files, threads).
#if defined(_WIN32)
        constexpr int ROUNDS = 1250;
#else
        constexpr int ROUNDS = 5000;
#endif
        for (int round = 0; round < ROUNDS; ++round) {
            std::string input = corpus[below(corpus.size())];
            const std::size_t mutations = 1 + below(4);
            for (std::size_t m = 0; m < mutations; ++m) {
                const std::size_t at = below(input.size() + 1);
                switch (below(5)) {
                case 0: // a markup byte in place of another, or added
                    if (at < input.size()) {
                        input[at] = markup[below(markup.size())];
                    } else {
                        input.push_back(markup[below(markup.size())]);
                    }
                    break;
                case 1: // any byte inserted
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                        static_cast<char>(random() & 0xff));
                    break;
                case 2: // a piece cut out
                    input.erase(at, below(16));
                    break;
                case 3: // a token of the format inserted
                    input.insert(at, tokens[below(std::size(tokens))]);
                    break;
                default: { // a piece of another input spliced in
                    const std::string& other = corpus[below(corpus.size())];
                    const std::size_t from = below(other.size());
                    input.insert(at, other.substr(from, below(64)));
                    break;
                }
                }
            }
            const std::string broken = checkTagReader(input);
            if (!broken.empty()) {
                ADD_FAILURE() << "round " << round << ": " << broken
                              << "\ninput: " << printable(input);
                return;
            }
        }
    }

} // namespace
} // namespace varnok
