// Names on the page: every name goes through one escape, so that whatever bytes a game file
// gives a program they show as text, never as markup, and the page stays valid UTF-8.
#pragma once

#include "platform/report_files.h"

#include <string>
#include <string_view>

namespace varnok {

// Appends `text` as HTML text, fit for an element or a quoted attribute value: & < > " ' as
// character references, a control character other than tab and line feed as a numeric
// reference (a carriage return would otherwise be read as a line feed), each byte that is no
// part of a UTF-8 character as U+FFFD, everything else as it stands.
void appendHtmlEscaped(std::string& out, std::string_view text);

// The same into the report, a bounded piece at a time: a name of any length is never held
// escaped whole.
void reportEscaped(ReportFile& report, std::string_view text);

} // namespace varnok
