/*
 * Turns the words in which libarchive says it cannot read a zip or 7z member into the name of the
 * member's compression method. unreadableMethod cuts the number out of those words, reads it in
 * decimal for zip and in hexadecimal for 7z, and looks it up in the table of that kind. A number
 * missing from the table is named by the kind and the digits as written.
 */
#include "input/archive_methods.h"

#include <cstdint>
#include <span>

namespace varnok {

namespace {

    // Methods of compression of a zip member, by their number in the zip format, and of a 7z
    // member, by their ID in the 7z format (the filters among them): those that libarchive
    // reads too, for a libarchive built without the library of one.
    struct ArchiveMethod {
        std::uint64_t id;
        const char* name;
    };
    constexpr ArchiveMethod ZIP_METHODS[] = {
        { 1, "Shrink" },
        { 2, "Reduce" },
        { 3, "Reduce" },
        { 4, "Reduce" },
        { 5, "Reduce" },
        { 6, "Implode" },
        { 8, "Deflate" },
        { 9, "Deflate64" },
        { 10, "PKWARE DCL Implode" },
        { 12, "bzip2" },
        { 14, "LZMA" },
        { 16, "IBM z/OS CMPSC" },
        { 18, "IBM TERSE" },
        { 19, "IBM LZ77 z" },
        { 93, "Zstandard" },
        { 94, "MP3" },
        { 95, "xz" },
        { 96, "JPEG" },
        { 97, "WavPack" },
        { 98, "PPMd" },
    };
    constexpr ArchiveMethod SEVEN_ZIP_METHODS[] = {
        { 0x03, "Delta" },
        { 0x04, "BCJ" },
        { 0x05, "PPC" },
        { 0x06, "IA64" },
        { 0x07, "ARM" },
        { 0x08, "ARMT" },
        { 0x09, "SPARC" },
        { 0x0a, "ARM64" },
        { 0x0b, "RISC-V" },
        { 0x21, "LZMA2" },
        { 0x20302, "Swap2" },
        { 0x20304, "Swap4" },
        { 0x30101, "LZMA" },
        { 0x3030103, "BCJ" },
        { 0x303011b, "BCJ2" },
        { 0x3030205, "PPC" },
        { 0x3030401, "IA64" },
        { 0x3030501, "ARM" },
        { 0x3030701, "ARMT" },
        { 0x3030805, "SPARC" },
        { 0x30401, "PPMd" },
        { 0x40108, "Deflate" },
        { 0x40109, "Deflate64" },
        { 0x40202, "bzip2" },
        { 0x4f71101, "Zstandard" },
        { 0x4f71102, "Brotli" },
        { 0x4f71104, "LZ4" },
        { 0x4f71105, "LZ5" },
        { 0x4f71106, "Lizard" },
    };

} // namespace

std::string unreadableMethod(const std::string& kind, std::string_view words)
{
    std::string_view number;
    int base = 10;
    std::span<const ArchiveMethod> methods;
    // "Unsupported ZIP compression method (9: deflation-64-bit)" keeps what follows '(', "9:
    // deflation-64-bit)", then cuts it at ':' to "9", which is 9 in decimal and so "Deflate64".
    // Without a ':' the ')' stays in the number and fails as a digit below.
    if (kind == "zip" && words.starts_with("Unsupported ZIP compression method (")) {
        number = words.substr(words.find('(') + 1);
        number = number.substr(0, number.find(':'));
        methods = ZIP_METHODS;
    } else if (kind == "7z"
        && (words.starts_with("Unknown codec ID: ")
            || words.starts_with("Unexpected codec ID: "))) {
        // Skips the ": " after the label, so "Unknown codec ID: 40109" gives "40109", read in base
        // 16 as 0x40109, "Deflate64".
        number = words.substr(words.find(':') + 2);
        base = 16;
        methods = SEVEN_ZIP_METHODS;
    }
    std::uint64_t id = 0;
    // Any other words or kind leave the number empty and the table empty. Sixteen digits at most
    // keep the number within 64 bits, as 16 hex digits fill exactly 64 bits and 16 decimal digits
    // stay below 10^16.
    if (number.empty() || number.size() > 16) {
        return "";
    }
    for (const char c : number) {
        // A character that is no digit maps to `base`, so the check below rejects it; 'a' to 'f'
        // give 10 to 15, which fail the same check in decimal.
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'             ? c - 'a' + 10
            : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                               : base;
        if (digit >= base) {
            return "";
        }
        id = id * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    for (const ArchiveMethod& method : methods) {
        if (method.id == id) {
            return method.name;
        }
    }
    // An unknown number keeps its digits as written, with no "0x" for 7z: "the 7z method 4f71199".
    return "the " + kind + " method " + std::string(number);
}

} // namespace varnok
