// The one way every report file is written: into a fresh temporary file beside it, renamed
// over the report only when every write and the close have succeeded. A failure never leaves
// a truncated report and never destroys the previous one.
#pragma once

#include "platform/text_format.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace varnok {

// What went wrong with a report, for the driver to print.
struct ReportFailure {
    enum class Kind { None, Create, Write };
    Kind kind = Kind::None;
    std::string fileName;

    explicit operator bool() const { return kind != Kind::None; }
};

struct ReportFile {
    std::string name; // the report's own name
    std::string tempName; // where it is written until it is complete
    std::FILE* file = nullptr;
    std::string pending; // formatted text not yet handed to the file
    bool writeFailed = false;
};

// Starts writing the report `name`. On failure the report is left closed and the failure
// says so.
ReportFailure openReport(ReportFile& report, std::string_view name);

// Formatted text is collected and handed to the file in pieces of about this size.
constexpr std::size_t REPORT_BUFFER_BYTES = 64 * 1024;

// Hands the collected text to the file; a failed write is remembered for finishReport.
void flushReport(ReportFile& report);

// Formatted output to an open report, from a printf-style literal.
template <typename... Args>
void reportf(
    ReportFile& report, FormatString<std::type_identity_t<Args>...> format, const Args&... args)
{
    appendFormatted(report.pending, format, args...);
    if (report.pending.size() >= REPORT_BUFFER_BYTES) {
        flushReport(report);
    }
}

// Closes the report and puts it in place of the old one, or discards it on any failure.
ReportFailure finishReport(ReportFile& report);

// Closes and removes an unfinished report; the old one stays as it was.
void discardReport(ReportFile& report);

} // namespace varnok
