// shapes-dump: datastream-dump that knows the program's shapes.
#include "blockpuzzle/datastream/dump_tool.h"
#include "shape.h"

int main(int argc, char** argv) {
  StartShapes();
  return bp::RunDataStreamDump(argc, argv);
}
