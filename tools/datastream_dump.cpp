// datastream-dump: the dump tool of the built-in types alone (datastream/dump_tool.h), under its
// own name whatever its file is called (a browser build's argv[0] is "./this.program").
#include "blockpuzzle/datastream/dump_tool.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return bp::RunDataStreamDump(argc, argv, "datastream-dump"); }
#else
int main(int argc, char** argv) { return bp::RunDataStreamDump(argc, argv, "datastream-dump"); }
#endif
