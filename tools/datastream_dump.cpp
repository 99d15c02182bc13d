// datastream-dump FILE [--json]: lists every record of a data stream file, like a disassembler.
// datastream-dump --check FILE: reads it through the library's reader instead (tools/check.h).
// Exit status 0 when the whole file parsed, 1 for malformed input or an unreadable file (with a
// message on standard error naming the offset), 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/raise.h"
#include "platform/stream.h"
#include "tools/check.h"
#include "tools/dump_parser.h"

namespace {

// The whole of `path` (UTF-8), through the platform's file stream: the same file names as the
// library takes (16-bit names on Windows), pipes and /dev/stdin included. False when it cannot
// be opened or read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  try {
    const bp::Ref<bp::TStream> stream = bp::OpenFileStream(bp::FromUtf8(path), 1, 0);
    if (!stream) return false;
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (;;) {
      const int64_t got = stream->ReadBytes(chunk.data(), static_cast<int64_t>(chunk.size()));
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    stream->Close();
    return true;
  } catch (const bp::Raised&) {
    return false;
  }
}

int DumpMain(int argc, char** argv) {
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
  std::vector<uint8_t> raw;
  if (!ReadWholeFile(path, raw)) {
    std::fprintf(stderr, "datastream-dump: %s: cannot open\n", path);
    return 1;
  }
  const uint8_t* bytes = raw.data();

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

}  // namespace

#ifdef _WIN32
// Windows hands a program its command line in 16-bit units; the narrow `argv` would lose every
// character outside the console's code page. The arguments go on as UTF-8.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.push_back(bp::ToUtf8(bp::String(reinterpret_cast<const char16_t*>(wargv[i]))));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return DumpMain(argc, argv.data());
}
#else
int main(int argc, char** argv) { return DumpMain(argc, argv); }
#endif
