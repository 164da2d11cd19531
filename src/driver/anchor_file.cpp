#include "driver/anchor_file.h"

#include "platform/console.h"
#include "store/csv_text.h"

#include <cmath>

namespace varnok {

std::string readAnchorFile(
    const std::string& path, std::vector<std::pair<std::string, double>>& anchors)
{
    std::string bytes;
    if (std::string wrong = readWholeFile(path, bytes); !wrong.empty()) {
        return wrong;
    }
    const std::string text = asText(bytes);
    std::vector<std::string> fields;
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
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
        if (fields.size() != 2 || fields[0].empty()) {
            return atLine(path, rowLine) + "a row needs a name and a rating, \"name\",rating";
        }
        // A blank after the comma, as some write a CSV by hand, is no part of the rating.
        const std::size_t first = fields[1].find_first_not_of(" \t");
        const std::size_t last = fields[1].find_last_not_of(" \t");
        const std::optional<double> rating = first == std::string::npos
            ? std::nullopt
            : parseDecimalNumber(fields[1].substr(first, last + 1 - first));
        if (!rating || !std::isfinite(*rating)) {
            return atLine(path, rowLine) + quoted(fields[1]) + " is not a rating";
        }
        anchors.push_back({ fields[0], *rating });
    }
    return "";
}

} // namespace varnok
