/*
 * Builds tar archives byte by byte. tarEntry lays out a 512-byte ustar header at its standard
 * offsets, with the flags in `form` to bend it, then pads the data to whole blocks. paxEntry makes
 * pax records the data of such an entry, and tarEnd gives the zero blocks that close an archive.
 */
#include "tar_writer.h"

#include <cstdio>
#include <cstring>

namespace varnok::testing {

namespace {

    // `value` in octal, `width` - 1 digits and a NUL, at `at` of the header.
    void putOctal(std::string& header, std::size_t at, std::size_t width, std::uint64_t value)
    {
        // Fills from the last digit leftward and drops high digits that do not fit; e.g. width 8
        // and 0644 give "0000644" and a NUL.
        for (std::size_t k = width - 1; k-- > 0;) {
            header[at + k] = static_cast<char>('0' + (value & 7));
            value >>= 3;
        }
        header[at + width - 1] = '\0';
    }

} // namespace

std::string tarEntry(char type, const std::string& name, const std::string& data, unsigned form,
    std::optional<std::uint64_t> sizeField)
{
    std::string header(512, '\0');
    name.copy(header.data(), std::min<std::size_t>(name.size(), 100));
    putOctal(header, 100, 8, 0644);
    putOctal(header, 108, 8, 0);
    putOctal(header, 116, 8, 0);
    const std::uint64_t size = sizeField.value_or(data.size());
    if ((form & SIZE_IN_BASE_256) != 0) {
        header[124] = static_cast<char>(0x80);
        for (std::size_t k = 0; k < 8; ++k) {
            // Big-endian in bytes 128 to 135, after the 0x80 marker; e.g. size 0x1234 puts 0x12 at
            // 134 and 0x34 at 135.
            header[135 - k] = static_cast<char>((size >> (8 * k)) & 0xff);
        }
    } else {
        putOctal(header, 124, 12, size);
    }
    putOctal(header, 136, 12, 0);
    header[156] = type;
    if ((form & NO_MAGIC) == 0) {
        std::memcpy(header.data() + 257,
            (form & GNU_HEADER) != 0 ? "ustar  \0"
                                     : "ustar\0"
                                       "00",
            8);
    }
    // The checksum is summed with its own field as eight spaces; written as six digits and a NUL,
    // it leaves byte 155 a space.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) {
        sum += static_cast<unsigned char>(c);
    }
    if ((form & WRONG_CHECKSUM) != 0) {
        ++sum;
    }
    putOctal(header, 148, 7, sum);
    std::string bytes = header + data;
    bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
    return bytes;
}

std::string paxEntry(const std::vector<std::pair<std::string, std::string>>& records, char type)
{
    std::string data;
    for (const auto& [key, value] : records) {
        // The record's length counts its own digits.
        const std::size_t rest = key.size() + value.size() + 3; // " ", "=", "\n"
        std::size_t length = rest + 1;
        // E.g. rest 98: 99 would make 100 bytes and 100 would make 101, so the loop settles on
        // 101.
        while (std::to_string(length).size() + rest != length) {
            ++length;
        }
        data += std::to_string(length) + " " + key + "=" + value + "\n";
    }
    return tarEntry(type, "PaxHeaders/entry", data);
}

std::string tarEnd(std::size_t blocks)
{
    return std::string(512 * blocks, '\0');
}

} // namespace varnok::testing
