/*
 * Measures the UTF-8 character that starts at one byte. The lead byte gives the length and its
 * payload bits, and each continuation byte adds six more bits. The decoded code point is then
 * checked against the forms the standard forbids.
 */
#include "platform/utf8_text.h"

#include <cstdint>

namespace varnok {

std::size_t utf8Length(std::string_view text, std::size_t at)
{
    // `at` must be less than text.size(), because the lead byte is read before any size check.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    // 0xc0 and 0xc1 are left out here because they could only begin an overlong two-byte form.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xc0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (next & 0x3fu);
    }
    // For example, E0 80 80 decodes to 0, which is below 0x800, so it is an overlong form and
    // yields 0.
    if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff)))
        || (length == 4 && (code < 0x10000 || code > 0x10ffff))) {
        return 0;
    }
    return length;
}

} // namespace varnok
