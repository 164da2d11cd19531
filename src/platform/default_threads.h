// The threads a stage shares its work among when its caller names none. A run always names
// them (--threads, VARNOK_THREADS or the processors); a test or a benchmark that calls a stage
// by itself takes this: the caller's own thread and one more.
#pragma once

namespace varnok {

constexpr unsigned DEFAULT_THREADS = 2;

} // namespace varnok
