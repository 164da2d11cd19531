// libFuzzer target of the tag reader: any bytes in, checkTagReader (reader_check.h) on them:
// the reader against the literal reading of the format and the rules of the store. A broken
// rule aborts with its description, which libFuzzer reports as a crash together with the input.
#include "reader_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string broken
        = varnok::testing::checkTagReader({ reinterpret_cast<const char*>(data), size });
    if (!broken.empty()) {
        std::fprintf(stderr, "tag reader rule broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
