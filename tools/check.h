// The dump tool's --check FILE: reads a data stream file through the library's own reader, exactly
// as a program would, and says whether it reads.
//
// The reader runs under the default limits (read budget included) with every built-in serializer
// started; graphics records read as contexts of a windowless driver of the tool's own, which only
// remembers the settings, so checking never opens a window. FILE may be a pipe or /dev/stdin.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bp::tools {

// Reads every record of `path` (until the stream ends) through "data::" + `path`, or, when
// `allowed` names tags, through a data stream over the file whose limits accept only those tags.
// On success writes a summary to `out` (records, objects per type tag, bytes read, deepest
// nesting, read budget used) and returns 0; on failure writes "<program>: <path>: <the reader's
// message>" to `err`, with the offset the reader stopped at when the message names none, and
// returns 1: "cannot open" with the system's reason when the file cannot be opened, and "cannot
// write the summary to standard output: <reason>" when `out` does not take the summary. Text from
// the file is written with its control characters escaped.
int CheckDataStreamFile(const char* path, std::FILE* out, std::FILE* err,
                        const std::vector<std::string>& allowed, const std::string& program);

}  // namespace bp::tools
