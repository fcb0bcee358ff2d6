#pragma once

// The processor time this process has used, in seconds: the system's count natively, node's own
// (every thread of the node process) under emscripten, where the C library's clocks only tell
// the time of day.

namespace servoprog::bench {

double cpuSeconds();

} // namespace servoprog::bench
