// How a message shows a name: every control byte as an escape that can be read back to it,
// every other byte (a backslash, a quote, UTF-8, a Latin-1 byte) as it is.
#include "store/shown_names.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok {
namespace {

    using namespace std::string_literals;

    TEST(ShownNames, ControlBytesAreEscapedAndNothingElse)
    {
        const struct {
            const char* what;
            std::string name;
            std::string shown;
        } rows[] = {
            { "an ordinary name", "Arcturus 3.1", "Arcturus 3.1" },
            { "an empty name", "", "" },
            { "printable ASCII, a backslash and quotes among it", " !\"#'\\0~", " !\"#'\\0~" },
            { "UTF-8 and a Latin-1 byte", "M\xc3\xbcller M\xfcller", "M\xc3\xbcller M\xfcller" },
            { "a zero byte", "Q\0R"s, "Q\\0R" },
            { "zero bytes at both ends", "\0A\0"s, "\\0A\\0" },
            { "a tab, a line end, a carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd" },
            { "an escape sequence", "\x1b[31mred", "\\x1b[31mred" },
            { "the other control bytes", "\x01\x07\x08\x0b\x0c\x1f\x7f",
                "\\x01\\x07\\x08\\x0b\\x0c\\x1f\\x7f" },
            { "the bytes around them", "\x20\x7e\x80\xff", "\x20\x7e\x80\xff" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(shownName(row.name), row.shown);
            EXPECT_EQ(quotedName(row.name), "'" + row.shown + "'");
        }
    }

} // namespace
} // namespace varnok
