// Peak memory of one write or one read, measured in a process of its own.
//
//   --peak-memory write CASE LIB FILE   builds the graph, writes it into an empty in-memory
//                                       buffer, saves the bytes to FILE
//   --peak-memory read CASE LIB FILE    loads FILE into memory and reads the graph from it
//
// The figure is the growth of the resident set's high-water mark (VmHWM of /proc/self/status,
// reset to the resident set just before) over the resident set just before the operation: for a
// write, the writer's tables and the bytes it produced; for a read, the objects it built and the
// reader's tables. One JSON object is printed on standard output. LIB is "datastream", "cereal" or
// "boost".
//
// CASE "document1M" (LIB "datastream" or "cereal") saves the document model to FILE, or loads it
// from FILE, through the library's file streams as a program would: the figure then includes the
// streams' buffers, and a load is checked against the model after the measurement.
#pragma once

namespace bp::bench {

int PeakMemoryMain(int argc, char** argv);

}  // namespace bp::bench
