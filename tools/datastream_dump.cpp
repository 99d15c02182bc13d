// datastream-dump: the dump tool of the built-in types alone (datastream/dump_tool.h).
#include "datastream/dump_tool.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return bp::RunDataStreamDump(argc, argv); }
#else
int main(int argc, char** argv) { return bp::RunDataStreamDump(argc, argv); }
#endif
