// The files of the name filter: the aliases file as CSV (RFC 4180) and the include and exclude
// files of one name a line, read into the names a tag's value reads as and whether its games
// count; what is wrong with them, said with the file and the line; and the names no game used.
#include "store/name_filter.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace std::string_literals;

    // The aliases as "other name>name to use", in the order of the file.
    std::vector<std::string> shownAliases(const NameFilter& filter)
    {
        std::vector<std::string> shown;
        // Each entry of aliases is the place of another name, and names[alias].toUse is the place
        // of the first name of its row, so each pair reads back one alias as the file gave it.
        for (const NameFilter::Place alias : filter.aliases) {
            shown.push_back(std::string(nameAt(filter, alias)) + ">"
                + std::string(nameAt(filter, filter.names[alias].toUse)));
        }
        return shown;
    }

    // Each row is a name to use and then its other names. "Stockfish,SF,Stockfish 16" makes two
    // aliases of Stockfish. A row of one name adds none. A row given again adds only its new
    // names: "B,B1" then "B,B1,B2" yields B1 once and then B2.
    TEST(NameFilter, AliasesFileRowsAreTheNameToUseThenItsOtherNames)
    {
        const struct {
            const char* what;
            std::string text;
            std::vector<std::string> aliases;
        } cases[] = {
            { "rows of one and of several other names", "Stockfish,SF,Stockfish 16\nKomodo,KD\n",
                { "SF>Stockfish", "Stockfish 16>Stockfish", "KD>Komodo" } },
            { "the last line without its line end", "A,A1\nB,B1", { "A1>A", "B1>B" } },
            { "\"\\r\\n\" line ends", "A,A1\r\nB,B1\r\n", { "A1>A", "B1>B" } },
            { "a byte order mark first, as spreadsheets write it",
                "\xef\xbb\xbf"
                "A,A1\n",
                { "A1>A" } },
            { "names in double quotes: a comma, a doubled quote, a line end in one",
                "\"Deep, Blue\",\"DB \"\"2\"\"\",\"Two\r\nLines\"\n\"\",\"\"\n",
                { "DB \"2\">Deep, Blue", "Two\nLines>Deep, Blue" } },
            { "blanks and letter case are parts of names", " A , a,A \n", { " a> A ", "A > A " } },
            { "empty fields are no names: rows padded by a spreadsheet, empty rows",
                "A,,A1,,\n,,,\n\nB,B1,\n", { "A1>A", "B1>B" } },
            { "a name to use without other names, and a row given twice", "A\nB,B1\nB,B1,B2\n",
                { "B1>B", "B2>B" } },
            { "a lone carriage return is a byte of a name", "A,A\r1\n", { "A\r1>A" } },
            { "an empty file", "", {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            NameFilter filter;
            // addAliases returns an empty string when it accepts the text and the message
            // otherwise; "a.csv" is only the name the messages quote.
            EXPECT_EQ(addAliases(filter, c.text, "a.csv"), "");
            EXPECT_EQ(shownAliases(filter), c.aliases);
            // filters is true exactly when some alias was read, so only the empty file leaves the
            // filter with nothing to do.
            EXPECT_EQ(filters(filter), !c.aliases.empty());
        }
    }

    TEST(NameFilter, AWrongAliasesFileIsRefusedWithItsLine)
    {
        const struct {
            const char* what;
            std::string text;
            std::string wrong;
        } cases[] = {
            { "a quote not closed", "A,A1\n\"Deep Blue,DB\nC,C1\n",
                "'a.csv', line 2: a name in double quotes has no closing quote" },
            { "text after a closing quote", "A,\"A1\"x,A2\n",
                "'a.csv', line 1: a name in double quotes is followed by 'x', not by a comma or "
                "the end of the line" },
            { "a blank before a quoted name", "A, \"A1\"\n",
                "'a.csv', line 1: a double quote inside a name that does not begin with one (a "
                "name with one is written in double quotes, the quote doubled)" },
            { "a quote inside a name", "A,A\"1\n",
                "'a.csv', line 1: a double quote inside a name that does not begin with one (a "
                "name with one is written in double quotes, the quote doubled)" },
            { "the line after a name with a line end in it", "\"A\nB\",C\nD,E\"\n",
                "'a.csv', line 3: a double quote inside a name that does not begin with one (a "
                "name with one is written in double quotes, the quote doubled)" },
            { "other names without the name to use", "A,A1\n,B1,B2\n",
                "'a.csv', line 2: the first name, the name to use, is empty" },
            { "another name of two programs", "A,X\nB,Y\r\nC,X\n",
                "'a.csv', line 3: 'X' is another name of both 'A' and 'C'" },
            { "another name that is also a name to use, in a later row", "A,B\nB,C\n",
                "'a.csv', line 1: 'B' is another name of 'A' and also a name to use" },
            { "a name as another name of itself", "A,A\n",
                "'a.csv', line 1: 'A' is another name of 'A' and also a name to use" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            NameFilter filter;
            // The first error ends the reading, and its message is returned whole.
            EXPECT_EQ(addAliases(filter, c.text, "a.csv"), c.wrong);
        }
    }

    // A list file holds one name a line, with only "\n" and a "\r" just before it taken as the
    // line end. So "A\r\r\n" keeps one "\r" in its name, and "B\r" at the end of the file keeps
    // its "\r". Duplicates are kept once, at their first place.
    TEST(NameFilter, ListFilesHoldOneNameALine)
    {
        const struct {
            const char* what;
            std::string text;
            std::vector<std::string> names;
        } cases[] = {
            { "names, the last without its line end", "A\nB 2\nC", { "A", "B 2", "C" } },
            { "empty lines are no names", "\n\nA\n\n\nB\n\n", { "A", "B" } },
            { "\"\\r\\n\" line ends, an empty line too", "A\r\n\r\nB\r\n", { "A", "B" } },
            { "a byte order mark first",
                "\xef\xbb\xbf"
                "A\n",
                { "A" } },
            { "blanks, tabs, commas, quotes and lone carriage returns are parts of names",
                " A\nB \n\tC\nD,E\n\"F\"\nG\r\rH\n",
                { " A", "B ", "\tC", "D,E", "\"F\"", "G\r\rH" } },
            { "a name given twice is listed once", "A\nB\nA\n", { "A", "B" } },
            { "a carriage return before \"\\r\\n\", and one that ends the file", "A\r\r\nB\r",
                { "A\r", "B\r" } },
            { "nothing", "", {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            NameFilter filter;
            // The list's kind does not change how its text is read; Exclude is used here only to
            // have a list.
            EXPECT_EQ(addList(filter, NameFilter::List::Exclude, c.text), "");
            std::vector<std::string> names;
            // listed holds the places of the names in the order they were first read.
            for (const NameFilter::Place listed : filter.listed) {
                names.emplace_back(nameAt(filter, listed));
            }
            EXPECT_EQ(names, c.names);
            EXPECT_TRUE(filters(filter)); // a list, even without names
        }
    }

    // What a tag's value reads as, and whether its games count, under aliases and each kind of
    // list; listed names compare after the aliases, whichever file came first.
    TEST(NameFilter, ATagsValueReadsThroughTheAliasesAndTheList)
    {
        // Stockfish has two other names that differ only in letter case, to show that case is part
        // of the name.
        const std::string aliases = "Stockfish,SF,sf\nKomodo,KD\n";
        const struct {
            const char* value;
            const char* name;
            bool keptByInclude; // include: "SF" (another name of Stockfish), "Ethereal"
            bool keptByExclude; // the same names excluded
        } cases[] = {
            { "Stockfish", "Stockfish", true, false },
            { "SF", "Stockfish", true, false },
            { "sf", "Stockfish", true, false },
            { "Ethereal", "Ethereal", true, false },
            { "KD", "Komodo", false, true },
            { "Komodo", "Komodo", false, true },
            { "Other", "Other", false, true },
            { "stockfish", "stockfish", false, true },
            { "SF ", "SF ", false, true },
            { "", "", false, true },
        };
        // The same table must hold for both kinds of list and for both orders of reading. A listed
        // name is therefore compared after it is read through the aliases: "SF" in the list counts
        // as Stockfish even when the aliases come second. "stockfish" and "SF " are no aliases, so
        // they read as themselves and are not listed.
        for (const NameFilter::List list :
            { NameFilter::List::Include, NameFilter::List::Exclude }) {
            for (const bool aliasesFirst : { true, false }) {
                NameFilter filter;
                if (aliasesFirst) {
                    ASSERT_EQ(addAliases(filter, aliases, "a.csv"), "");
                }
                ASSERT_EQ(addList(filter, list, "SF\nEthereal\n"), "");
                if (!aliasesFirst) {
                    ASSERT_EQ(addAliases(filter, aliases, "a.csv"), "");
                }
                for (const auto& c : cases) {
                    SCOPED_TRACE(
                        std::string(list == NameFilter::List::Include ? "include" : "exclude")
                        + (aliasesFirst ? ", aliases first: " : ", list first: ") + c.value);
                    // filterName gives the name to use for an alias, or else the value unchanged,
                    // and whether the list lets its games count.
                    const FilteredName filtered = filterName(filter, c.value);
                    EXPECT_EQ(filtered.name, c.name);
                    EXPECT_EQ(filtered.kept,
                        list == NameFilter::List::Include ? c.keptByInclude : c.keptByExclude);
                }
            }
        }
        // Aliases alone keep every game.
        NameFilter filter;
        // With no list, kept is true for any value, known or not, while aliases still rename.
        ASSERT_EQ(addAliases(filter, aliases, "a.csv"), "");
        EXPECT_TRUE(filterName(filter, "KD").kept);
        EXPECT_TRUE(filterName(filter, "Other").kept);
        EXPECT_EQ(filterName(filter, "KD").name, "Komodo");
    }

    // After the games, the names of the files that none of them used, in the order of their
    // files: other names no tag held (a name to use is no warning: the games may never use it
    // themselves), listed names whose program no tag named by any of its names.
    TEST(NameFilter, TheNamesNoGameUsedAreKnownAfterwards)
    {
        NameFilter filter;
        // The names to use are A, B and C; their other names are A1, A2, B1 and C1. B1 is also
        // listed in the include file, where it stands for program B.
        ASSERT_EQ(addAliases(filter, "A,A1,A2\nB,B1\nC,C1\n", "a.csv"), "");
        ASSERT_EQ(addList(filter, NameFilter::List::Include, "Zed\nB1\nA\nC\nD\n"), "");
        // Before any tag is read, every other name and every listed name counts as unused; names
        // to use are never reported.
        const UnusedNames before = unusedNames(filter);
        EXPECT_EQ(before.aliases, (std::vector<std::string> { "A1", "A2", "B1", "C1" }));
        EXPECT_EQ(before.listed, (std::vector<std::string> { "Zed", "B1", "A", "C", "D" }));
        // Each call records what it used. "A1" marks alias A1 and program A, so listed "A" is
        // used. "B" marks program B, so listed "B1" is used, though alias B1 stays unused because
        // no tag held it. "C" marks C. "Other" is unknown and marks nothing.
        for (const char* value : { "A1", "B", "C", "Other" }) {
            filterName(filter, value);
        }
        const UnusedNames after = unusedNames(filter);
        EXPECT_EQ(after.aliases, (std::vector<std::string> { "A2", "B1", "C1" }));
        EXPECT_EQ(after.listed, (std::vector<std::string> { "Zed", "D" }));
        EXPECT_EQ(after.aliasCount, 3u);
        EXPECT_EQ(after.listedCount, 2u);
        // The first few of them, and how many there are.
        const UnusedNames first = unusedNames(filter, 1);
        EXPECT_EQ(first.aliases, (std::vector<std::string> { "A2" }));
        EXPECT_EQ(first.listed, (std::vector<std::string> { "Zed" }));
        EXPECT_EQ(first.aliasCount, 3u);
        EXPECT_EQ(first.listedCount, 2u);
    }

    // A list of many names is held in a few times the bytes of its file: each name once, with
    // a few words for what the filter knows of it and its slot in the index. The aliases file
    // the same.
    TEST(NameFilter, ManyNamesAreHeldInAFewTimesTheirBytes)
    {
        // held sums the heap capacity of the filter's arrays: the bytes of the names, the name
        // records, the index slots and the two lists of places.
        const auto held = [](const NameFilter& filter) {
            return filter.bytes.capacity() + filter.names.capacity() * sizeof(NameFilter::Name)
                + filter.index.capacity() * sizeof(NameFilter::Slot)
                + (filter.aliases.capacity() + filter.listed.capacity())
                * sizeof(NameFilter::Place);
        };
        // Each name is "Engine " plus seven digits plus " 64-bit", 21 bytes. 1000000 + k keeps
        // every number at seven digits for k below 200000, so all names differ and have the same
        // length.
        constexpr int NAMES = 200000;
        std::string list;
        std::string crlf;
        std::string aliases; // rows of a name to use and three other names
        for (int k = 0; k < NAMES; ++k) {
            const std::string name = "Engine " + std::to_string(1000000 + k) + " 64-bit";
            list += name + "\n";
            crlf += name + "\r\n";
            // Every fourth name ends a row, so each row is a name to use with three others: 200000
            // / 4 × 3 = 150000 aliases.
            aliases += name + (k % 4 == 3 ? "\n" : ",");
        }
        const struct {
            const char* what;
            std::string text;
            bool isList;
            std::size_t names;
        } cases[] = {
            { "a list", list, true, NAMES },
            { "a list with every name twice", list + list, true, NAMES },
            { "with \"\\r\\n\" line ends", crlf, true, NAMES },
            { "an aliases file", aliases, false, NAMES / 4 * 3 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            NameFilter filter;
            ASSERT_EQ(c.isList ? addList(filter, NameFilter::List::Exclude, c.text)
                               : addAliases(filter, c.text, "a.csv"),
                "");
            EXPECT_EQ(c.isList ? filter.listed.size() : filter.aliases.size(), c.names);
            // For the plain list the text is 200000 × 22 = 4400000 bytes, so the bound is
            // 17600000. The doubled list must hold its names once under a bound twice as large.
            EXPECT_LE(held(filter), 4 * c.text.size()) << held(filter) << " bytes";
        }
    }

    TEST(NameFilter, FilesAreReadAndWhatIsWrongWithThemIsSaid)
    {
        const testing::TempDir dir;
        const std::string aliases = (dir / "aliases.csv").string();
        const std::string include = (dir / "include.txt").string();
        const std::string exclude = (dir / "exclude.txt").string();
        const std::string missing = (dir / "missing.txt").string();
        // These files are written with "\r\n" line ends, which the reader must drop as it does in
        // the text tests above.
        testing::writeFile(aliases, "Stockfish,SF\r\n");
        testing::writeFile(include, "SF\r\nKomodo\r\n");
        testing::writeFile(exclude, "Komodo\n");

        NameFilter filter;
        // NameFilterFiles gives the aliases, include and exclude paths in that order. An empty
        // path means that file is not given.
        EXPECT_EQ(readNameFilter(filter, { aliases, include, "" }), "");
        EXPECT_EQ(shownAliases(filter), (std::vector<std::string> { "SF>Stockfish" }));
        // list records which kind of list was read, here from the include path.
        EXPECT_EQ(filter.list, NameFilter::List::Include);
        // The include file named Stockfish by another name.
        for (const char* name : { "Stockfish", "SF", "Komodo" }) {
            EXPECT_TRUE(filterName(filter, name).kept) << name;
        }
        EXPECT_FALSE(filterName(filter, "Other").kept);

        NameFilter none;
        // With no files at all, reading succeeds and the filter does nothing.
        EXPECT_EQ(readNameFilter(none, {}), "");
        EXPECT_FALSE(filters(none));

        const struct {
            const char* what;
            NameFilterFiles files;
            std::string wrong;
        } cases[]
            = { { "include and exclude together", { "", include, exclude },
                    "--include and --exclude cannot be given together: either one alone says which "
                    "programs count" },
                  { "an aliases file that is not there", { missing, "", "" },
                      "cannot read '" + missing + "': No such file or directory" },
                  { "an include file that is not there", { aliases, missing, "" },
                      "cannot read '" + missing + "': No such file or directory" },
                  { "an exclude file that is not there", { "", "", missing },
                      "cannot read '" + missing + "': No such file or directory" },
#if defined(__linux__)
                  { "a directory", { "", dir.path().string(), "" },
                      "cannot read '" + dir.path().string() + "': Is a directory" },
#endif
              };
        // Each case uses a fresh filter, so no earlier file's names carry over. The messages quote
        // the path as given and the system's error text.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            NameFilter wrong;
            EXPECT_EQ(readNameFilter(wrong, c.files), c.wrong);
        }
        testing::writeFile(aliases, "A,B\n\"C\n");
        NameFilter malformed;
        EXPECT_EQ(readNameFilter(malformed, { aliases, "", "" }),
            "'" + aliases + "', line 2: a name in double quotes has no closing quote");
    }

} // namespace
} // namespace varnok
