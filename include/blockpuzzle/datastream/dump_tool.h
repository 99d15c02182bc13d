// The dump tool's whole command line as a function, so that a program's own types list by name:
// a program's own dump tool is a main that starts the data streams, describes its types
// (datastream/described.h) and hands its command line over.
//
//   int main(int argc, char** argv) {
//     bp::StartDataStreams();
//     bp::Describe<Shape>(2).Field("kind", &Shape::kind).Field("label", &Shape::label);
//     return bp::RunDataStreamDump(argc, argv);
//   }
//
// The command line is datastream-dump's:
//   NAME FILE [--json]                     lists every record, payload fields by name
//   NAME --check [--allow TAG,...] FILE    reads FILE through the library's reader (with the
//                                          program's serializers), accepting only the listed tags
// where NAME, in the usage text and in every message, is `name`, or by default argv[0]'s base name
// (without ".exe" on Windows; a browser build's argv[0] says "this.program", so give `name`
// there). The listing knows the built-in types and every described type registered before the
// call, and names each field; --check prints the records, objects per tag, bytes, deepest nesting
// and read budget used.
#pragma once

#include "blockpuzzle/platform/export.h"

namespace bp {

// Returns the exit status: 0 when the whole file lists (or reads, with --check), 1 for malformed
// input or an unreadable file (a message on standard error says where it stopped), 2 for a wrong
// command line (the usage on standard error). The listing goes to standard output as it is made.
// The work runs on a thread with a large stack of its own (the deepest nesting the limits accept
// takes more stack than a main thread is given); the call returns when that is done. Raises
// nothing.
BP_API int RunDataStreamDump(int argc, char** argv, const char* name = nullptr);

#ifdef _WIN32
// The same from wmain's command line in 16-bit units (file names outside the code page kept).
BP_API int RunDataStreamDump(int argc, wchar_t** argv, const char* name = nullptr);
#endif

}  // namespace bp
