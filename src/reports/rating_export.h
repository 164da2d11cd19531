// The rating list for other programs: CSV for spreadsheets, JSON for everything else. Every
// number of "rating.dat" unrounded (the shortest decimal that reads back as the same double),
// and what the text leaves implicit: the cluster, the rank in it, the program's index, its
// wins, draws and losses; in JSON also each program's record against every opponent.
#pragma once

#include "analysis/run_settings.h"
#include "platform/report_files.h"
#include "reports/rating_list.h"

#include <string>
#include <string_view>

namespace varnok {

// RFC 4180: a header row, then one row per listed program in the order of the rating list,
// lines ended by "\r\n"; a field with a comma, a double quote or a line end is quoted, its
// double quotes doubled. Names are written byte for byte. With the likelihood model, its
// columns; where it waits for more games, those empty and the bound "waiting".
void writeRatingCsv(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings);

// A JSON object with the run's mode, start rating and least games, and the listed programs
// in the order of the rating list, each with its opponents. A name that is not valid UTF-8 is
// written with U+FFFD for each byte that is no part of a character, and given whole as
// "name_bytes": its bytes in hexadecimal. With the likelihood model, its "model" object and
// each program's "ml"; where it waits for more games, {"waiting": why} and "ml": null.
void writeRatingJson(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings);

// The LOS matrix of the likelihood model, CSV as above: a header row of "name" and the listed
// programs in the order of the likelihood list, then one row per program with its LOS over
// each other program of its cluster (empty on the diagonal, across clusters and where a
// rating is unbounded). Where the model waits for more games, the header row alone, "name".
void writeLosMatrix(ReportFile& report, const RatedDatabase& rated);

// The error matrix, CSV in the LOS matrix's layout and order: each cell the error of the
// difference of the row's rating and the column's (differenceError), empty on the diagonal,
// across clusters, where a rating is unbounded and where the difference has no error.
void writeErrorMatrix(ReportFile& report, const RatedDatabase& rated);

// The game pairs (`rated.pairs` must be set), CSV as above: a header row, then a row for every
// two programs with a pair, the one of the lower index first, and a row for each program with
// a pair against the field, its opponent's columns empty: the five counts from the first
// program's side, the score and the LOS as fractions, the Elo difference with its 95 % bounds,
// nElo; an infinite figure is "inf" or "-inf".
void writePairsCsv(ReportFile& report, const RatedDatabase& rated);

// A name as a JSON string, quotes included, and whether it is valid UTF-8 as it stands.
std::string jsonString(std::string_view text, bool& validUtf8);

} // namespace varnok
