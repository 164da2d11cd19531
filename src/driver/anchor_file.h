// The file of --anchors: CSV rows "name",rating[,sd], as a spreadsheet writes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnok {

// An anchor as the command line or the anchors file names it.
struct NamedAnchor {
    std::string name;
    double rating = 0.0;
    double deviation = 0.0; // the standard deviation of its prior, > 0; 0: the rating is fixed
};

// Appends the file's anchors, in its order, to `anchors`; a third field, where there is one,
// is the anchor's standard deviation. Empty rows are passed over, and so are empty fields
// after the last (a spreadsheet pads its rows); there is no header row.
// Returns an empty string, or what is wrong, naming the file and the line.
std::string readAnchorFile(const std::string& path, std::vector<NamedAnchor>& anchors);

} // namespace varnok
