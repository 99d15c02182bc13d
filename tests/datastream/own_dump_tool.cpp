// own-dump-tool: a program's own dump tool, as a program writes one (datastream/dump_tool.h).
#include "blockpuzzle/datastream/dump_tool.h"
#include "tests/datastream/every_kind.h"

int main(int argc, char** argv) {
  bp::testing::DescribeEveryKind();
  return bp::RunDataStreamDump(argc, argv);
}
