// datastream_exchange: one side of the check that a data stream written on one system reads back
// on the other. Built for Linux and for Windows alike.
//
//   datastream_exchange write URL   writes the sample graph (every kind of record) to
//                                   "data::" URL, e.g. a file path of this system
//   datastream_exchange check URL   reads one object from "data::" URL and compares it with the
//                                   sample graph as this system reads back its own encoding:
//                                   exit 0 when it is the same graph (shape, bytes, fields,
//                                   sharing), 1 with the first difference otherwise
//
// Failures raised on the way end the program as every program of the platform ends (status -1).
#include <cstdio>
#include <cstring>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "tests/reliability/graph_compare.h"
#include "tests/reliability/sample_graph.h"

namespace {

constexpr bp::Int kBigBank = 70 * 1024;  // larger than a file stream's buffer

int Write(const bp::String& url) {
  bp::testing::SampleGraph graph(kBigBank);
  bp::Ref<bp::TStream> out = bp::OpenStreamUrl(u"data::" + url, 0, 1);
  if (!out) {
    std::fprintf(stderr, "cannot open data::%s for writing\n", bp::ToUtf8(url).c_str());
    return 1;
  }
  out->WriteObject(graph.root());
  out->Close();
  return 0;
}

// The sample graph as this system reads it back from its own encoding (a reference that closes a
// cycle reads back as Null).
bp::ObjectRef ReadBackHere() {
  bp::testing::SampleGraph graph(kBigBank);
  const bp::Ref<bp::TBank> bytes = bp::TBank::Create(0);
  bp::Ref<bp::TStream> out = bp::TDataStream::WithStream(bp::CreateBankStream(bytes));
  out->WriteObject(graph.root());
  return bp::TDataStream::WithStream(bp::CreateBankStream(bytes))->ReadObject();
}

int Check(const bp::String& url) {
  const bp::ObjectRef want = ReadBackHere();
  bp::Ref<bp::TStream> in = bp::OpenStreamUrl(u"data::" + url, 1, 0);
  if (!in) {
    std::fprintf(stderr, "cannot open data::%s for reading\n", bp::ToUtf8(url).c_str());
    return 1;
  }
  const std::string difference = bp::testing::GraphDifference(want, in->ReadObject());
  in->Close();
  if (!difference.empty()) {
    std::fprintf(stderr, "a different graph: %s\n", difference.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "check") != 0)) {
    std::fprintf(stderr, "usage: datastream_exchange write|check URL\n");
    return 2;
  }
  return bp::RunMain([&] {
    bp::StartDataStreams();
    const bp::String url = bp::FromUtf8(argv[2]);
    return std::strcmp(argv[1], "write") == 0 ? Write(url) : Check(url);
  });
}
