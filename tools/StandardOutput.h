#pragma once
// Standard output is an output too: a tool ends with FinishStandardOutput,
// which flushes and closes standard output and, when anything written there
// was lost ("> /dev/full", a full disk), reports it in one line on standard
// error and turns a `status` of 0 into 1.

namespace tool_output {

// [main]
int FinishStandardOutput(const char* tool, int status);

}  // namespace tool_output
