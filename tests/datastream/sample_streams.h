// Valid data streams of every record kind and serializer, written by the real writer. The hostile
// input tests cut them at every length; the fuzzer's seed corpus is made from them.
#pragma once

#include <string>
#include <vector>

#include "tests/datastream/stream_fixtures.h"

namespace bp::testing {

struct SampleStream {
  std::string name;
  Bytes bytes;
};

// REQUIRES: the serializers exist (StartDataStreams).
std::vector<SampleStream> SampleStreams();

}  // namespace bp::testing
