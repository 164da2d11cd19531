// The one way every report file is written: into a fresh temporary file beside it, and put in
// place of the old report, together with the other reports of the run, only when all of them
// are complete. A failed or interrupted run never leaves a truncated report, never mixes the
// reports of two runs and never destroys the previous ones; two runs that share a directory
// put their reports in place one after the other. A report named after a FIFO, a character
// device (or a link to one) or one of the run's own open descriptors (/dev/stdout) is written
// into it where it stands, once complete: collected in a temporary file of its own meanwhile.
#pragma once

#include "platform/text_format.h"
#include "platform/worker_thread.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnok {

// What went wrong with a report, for the driver to print.
struct ReportFailure {
    enum class Kind { None, Create, Write };
    Kind kind = Kind::None;
    std::string fileName;
    std::string reason; // why, in the system's words (or ours, where the system has none)

    explicit operator bool() const { return kind != Kind::None; }
};

// One report while it is written. Its temporary file belongs to it: whatever way the run
// leaves (a failure, an exception, a signal), an unfinished report takes it along.
struct ReportFile {
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    std::string name; // the report's own name, as the run names it
    std::string tempName; // where it is written until it is put in place
    std::FILE* file = nullptr;
    std::string pending; // formatted text not yet handed to the file
    bool writeFailed = false;
    int writeError = 0; // errno of the first write that failed
    bool complete = false; // written and closed: waiting to be put in place
    int watchSlot = -1; // the signal handlers' record of the temporary file
    std::uint64_t written = 0; // bytes handed to the file
    std::uint64_t sentToDisk = 0; // bytes whose writing to the disk has been started
    std::unique_ptr<WorkerThread> writeback; // starts it, for a large report
    bool writebackThread = true; // false: it is started on the writer's thread (a run of one)
    // The name is a FIFO, a device or a descriptor of the run: the report is written into it,
    // never put in its place.
    bool intoStream = false;
    int streamDescriptor = -1; // a copy of the run's own descriptor it names; -1: open the name
    // A second descriptor of the temporary file while it exists: beside the report it holds a
    // lock that tells other runs the file is alive; for a stream the file has no name left
    // and is read back through it.
    int keptDescriptor = -1;
};

// Starts writing the report `name`: a directory in its place, a report there that the user
// may not write, a socket or a block device, is a failure to create it, as is a temporary file
// that cannot be made.
// A report is a text file with the platform's own line ends ("\r\n" on Windows), unless
// `platformLineEnds` is false: then its bytes are written as they are.
ReportFailure openReport(ReportFile& report, std::string_view name, bool platformLineEnds = true);

// Why a report or an export could not be written at `name`, in the system's words, as far as
// can be told before anything is written: its directory missing or not writable, a directory
// or a file that may not be written in its place, a socket. Empty when nothing stands in the
// way.
std::string outputProblem(const std::string& name);

// Formatted text is collected and handed to the file in pieces of about this size.
constexpr std::size_t REPORT_BUFFER_BYTES = 64 * 1024;

// A text of this size or more (a name of megabytes) is its own piece: it goes to the file as
// it stands, after what was collected before it, never copied into a buffer or a piece of a
// report, and no width pads it.
inline bool writtenAsItStands(std::string_view text)
{
    return text.size() >= REPORT_BUFFER_BYTES;
}

// Hands the collected text to the file; a failed write is remembered for closeReport.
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

// Appends text as it stands. A text writtenAsItStands goes to the file at once, without a
// copy: a name of any length is written that way.
void reportText(ReportFile& report, std::string_view text);

// Closes the report's file; on any failure of a write or of the close its temporary file is
// removed and the failure returned.
ReportFailure closeReport(ReportFile& report);

// Puts every report in place of its old one (which keeps its owner and its permissions), all
// of them or, on a failure, none: the old reports stay. Every report must be closed. No other
// run changes their directories while this takes place, and the files that runs which no
// longer exist left there of these reports are removed. The reports written into a stream
// are written first: one that fails leaves every other report as it was.
ReportFailure putReportsInPlace(const std::vector<ReportFile*>& reports);

// closeReport, then putReportsInPlace for this report alone.
ReportFailure finishReport(ReportFile& report);

// Closes and removes an unfinished report; the old one stays as it was.
void discardReport(ReportFile& report);

} // namespace varnok
