/*
 * Builds the InputFailure values that decoders and archive readers return. Each one is a sentence
 * naming the format through compressionName or libraryFor. Only compressionNotBuilt,
 * archiveNotBuilt and archiveLibraryMissing set unreadableFormat, which marks a file the build
 * cannot read at all rather than one that broke while it was read.
 */
#include "input/input_failure.h"

#include <cerrno>
#include <cstring>

namespace varnok {

InputFailure systemFailure(int error)
{
    // A stream can fail without setting errno; an input/output error is what it was then.
    return InputFailure { std::strerror(error != 0 ? error : EIO) };
}

InputFailure cutOff(Compression compression)
{
    return InputFailure { std::string("damaged or cut-off ") + compressionName(compression)
        + " data" };
}

InputFailure damaged(Compression compression, const char* words)
{
    std::string reason = std::string("damaged ") + compressionName(compression) + " data";
    // A null or empty `words` leaves the reason without a pair of empty brackets.
    if (words != nullptr && words[0] != '\0') {
        reason = reason + " (" + words + ")";
    }
    return InputFailure { reason };
}

InputFailure outOfMemory(Compression compression)
{
    return InputFailure { std::string("not enough memory to decode ") + compressionName(compression)
        + " data" };
}

InputFailure compressionNotBuilt(Compression compression)
{
    // The true here, and in the two archive builders below, is what sets unreadableFormat.
    return InputFailure { std::string("compressed with ") + compressionName(compression)
            + ", which this build cannot read: it was built without " + libraryFor(compression),
        true };
}

InputFailure archiveNotBuilt(const char* kind)
{
    return InputFailure { std::string("a ") + kind
            + " archive, which this build cannot read: it was built without libarchive",
        true };
}

InputFailure archiveLibraryMissing(const char* kind, const std::string& words)
{
    return InputFailure { std::string("a ") + kind
            + " archive, which cannot be read without libarchive: " + words,
        true };
}

} // namespace varnok
