/*
 * Reads the whole anchors file, splits it into CSV rows with readCsvRow and turns each row into a
 * NamedAnchor appended to the caller's vector. The first row that cannot be read stops the reading
 * with a message naming the file and the row's line. Anchors appended before that row stay in the
 * vector.
 */
#include "driver/anchor_file.h"

#include "platform/console.h"
#include "store/csv_text.h"

#include <cmath>

namespace varnok {

std::string readAnchorFile(const std::string& path, std::vector<NamedAnchor>& anchors)
{
    std::string bytes;
    if (std::string wrong = readWholeFile(path, bytes); !wrong.empty()) {
        return wrong;
    }
    const std::string text = asText(bytes);
    std::vector<std::string> fields;
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
        // readCsvRow moves `line` on, so the line where the row began is kept for the messages.
        const std::size_t rowLine = line;
        if (std::string wrong = readCsvRow(text, at, line, fields, path); !wrong.empty()) {
            return wrong;
        }
        while (!fields.empty() && fields.back().empty()) {
            fields.pop_back();
        }
        if (fields.empty()) {
            continue;
        }
        // The field count is checked after the padding is dropped, so a row written as "A",2500,,
        // counts as two fields.
        if (fields.size() < 2 || fields.size() > 3 || fields[0].empty()) {
            return atLine(path, rowLine)
                + "a row needs a name and a rating, \"name\",rating (and maybe an SD, "
                  "\"name\",rating,sd)";
        }
        // A blank after the comma, as some write a CSV by hand, is no part of the number.
        const auto number = [](const std::string& field) -> std::optional<double> {
            // A field of blanks only gives no number, and the row is refused.
            const std::size_t first = field.find_first_not_of(" \t");
            const std::size_t last = field.find_last_not_of(" \t");
            return first == std::string::npos
                ? std::nullopt
                : parseDecimalNumber(field.substr(first, last + 1 - first));
        };
        const std::optional<double> rating = number(fields[1]);
        if (!rating || !std::isfinite(*rating)) {
            return atLine(path, rowLine) + quoted(fields[1]) + " is not a rating";
        }
        // Without a third field the deviation stays 0, which marks the rating as fixed.
        double deviation = 0.0;
        if (fields.size() == 3) {
            const std::optional<double> sd = number(fields[2]);
            if (!sd || !std::isfinite(*sd) || !(*sd > 0.0)) {
                return atLine(path, rowLine) + quoted(fields[2])
                    + " is not a standard deviation (a number greater than 0)";
            }
            deviation = *sd;
        }
        anchors.push_back({ fields[0], *rating, deviation });
    }
    return "";
}

} // namespace varnok
