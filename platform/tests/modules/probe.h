// Records the entry-point calls of the loader's test modules, so that a test can see them after
// the module that made them is gone.
#pragma once

#define PROBE_API __attribute__((visibility("default")))

extern "C" {
// Appends "<module>:<reason>" to the record.
PROBE_API void ProbeRecord(const char* module, int reason);
// The record so far, entries separated by spaces; empty when nothing was recorded.
PROBE_API const char* ProbeCalls();
PROBE_API void ProbeReset();
}
