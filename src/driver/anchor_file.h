// The file of --anchors: CSV rows "name",rating, as a spreadsheet writes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnok {

// Appends the file's anchors, in its order, to `anchors`. Empty rows are passed over, and so
// are empty fields after the rating (a spreadsheet pads its rows); there is no header row.
// Returns an empty string, or what is wrong, naming the file and the line.
std::string readAnchorFile(
    const std::string& path, std::vector<std::pair<std::string, double>>& anchors);

} // namespace varnok
