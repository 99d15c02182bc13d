// custom-serializer-dump: datastream-dump for the score board's files. The same listing, --json,
// --check and --allow, with the board's own types listed field by field under their names.
#include "blockpuzzle/datastream/dump_tool.h"
#include "scores.h"

int main(int argc, char** argv) {
  scores::StartScores();
  return bp::RunDataStreamDump(argc, argv);
}
