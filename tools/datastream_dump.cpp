// datastream-dump FILE [--json]: lists every record of a data stream file, like a disassembler.
// datastream-dump --check FILE: reads it through the library's reader instead (tools/check.h).
// Exit status 0 when the whole file parsed, 1 for malformed input or an unreadable file (with a
// message on standard error naming the offset), 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/check.h"
#include "tools/dump_parser.h"

int main(int argc, char** argv) {
  const char* path = nullptr;
  bool json = false;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path || (check && json)) {
    std::fprintf(stderr,
                 "usage: datastream-dump FILE [--json]\n"
                 "       datastream-dump --check FILE\n");
    return 2;
  }
  if (check) return bp::tools::CheckDataStreamFile(path, stdout, stderr);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "datastream-dump: %s: cannot open\n", path);
    return 1;
  }
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());

  std::string out;
  try {
    if (json) {
      bp::dump::JsonSink sink(out);
      bp::dump::ParseRecords(bytes, raw.size(), sink);
      sink.Finish();
    } else {
      bp::dump::TextSink sink(out);
      bp::dump::ParseRecords(bytes, raw.size(), sink);
    }
  } catch (const bp::dump::DumpError& e) {
    if (json) out.clear();  // half a JSON document helps nobody
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "datastream-dump: %s: malformed: %s\n", path, e.what());
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
