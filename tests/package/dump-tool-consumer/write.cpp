// shapes-write FILE: writes two shapes, the first naming the second as its next.
#include <cstdio>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "shape.h"

// Exits 2 on a wrong argument count, and 1 when the stream does not open or an exception is
// caught.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  StartShapes();
  try {
    auto second = bp::New<Shape>();
    second->kind = 2;
    second->label = u"second";
    auto first = bp::New<Shape>();
    first->kind = 1;
    first->x = 0.1;
    first->label = u"caf\u00e9";
    first->visible = false;
    first->corners = {1, 2, 3};
    // The link is what carries `second` into the file: WriteObject is called for `first` alone.
    // `second` keeps the defaults for x, visible, corners and next.
    first->next = second;
    auto stream = bp::OpenStreamUrl(u"data::" + bp::FromUtf8(argv[1]), 0, 1);
    if (!stream) return 1;
    stream->WriteObject(first);
    stream->Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "shapes-write: %s\n", e.what());
    return 1;
  }
  return 0;
}
