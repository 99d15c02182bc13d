// own-dump-tool: a program's own dump tool, as a program writes one (datastream/dump_tool.h).
#include "blockpuzzle/datastream/dump_tool.h"
#include "tests/datastream/own_types.h"

int main(int argc, char** argv) {
  bp::testing::StartOwnTypes();
  return bp::RunDataStreamDump(argc, argv);
}
