// The dump tool's command line (datastream/dump_tool.h): the listing (tools/dump_parser.h) or
// --check (tools/check.h).
#include "blockpuzzle/datastream/dump_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blockpuzzle/platform/object.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "tools/check.h"
#include "tools/dump_parser.h"

namespace bp {

namespace {

std::vector<std::string> SplitTags(const char* list) {
  std::vector<std::string> tags;
  std::string t;
  for (const char* p = list;; ++p) {
    if (*p == ',' || *p == 0) {
      if (!t.empty()) tags.push_back(t);
      t.clear();
      if (*p == 0) break;
    } else {
      t.push_back(*p);
    }
  }
  return tags;
}

// The name the tool goes by in its texts: argv[0] without its folders (and, on Windows, without
// ".exe", so that a tool says the same on every system).
std::string ProgramName(int argc, char** argv, const char* given) {
  if (given && *given) return dump::PathText(given);
  std::string name = argc > 0 && argv[0] ? argv[0] : "";
#ifdef _WIN32
  const size_t slash = name.find_last_of("/\\");
#else
  const size_t slash = name.find_last_of('/');
#endif
  if (slash != std::string::npos) name.erase(0, slash + 1);
#ifdef _WIN32
  if (name.size() > 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (ext == ".exe") name.resize(name.size() - 4);
  }
#endif
  return name.empty() ? "datastream-dump" : dump::PathText(name);
}

// The listing's way to standard output: the sink's text gathers in a string and goes out in
// blocks, each checked, so that a listing that cannot be written (a full disk, a closed standard
// output) stops there and says so instead of ending as if it were whole.
class ListingOut {
 public:
  explicit ListingOut(std::FILE* file) : _file(file) {}

  std::string& Text() { return _text; }
  // Writes out what has gathered once it is a block (or all of it when `all`); raises
  // OutputFailed with the system's reason when the file takes it short.
  void Drain(bool all) {
    if (_text.size() < kBlock && !all) return;
    errno = 0;
    const bool written = std::fwrite(_text.data(), 1, _text.size(), _file) == _text.size();
    const bool flushed = std::fflush(_file) == 0;
    _text.clear();
    if (!written || !flushed) throw OutputFailed{errno != 0 ? errno : EIO};
  }

  struct OutputFailed {
    int error;
  };

 private:
  static constexpr size_t kBlock = size_t{64} << 10;
  std::FILE* _file;
  std::string _text;
};

// A sink that hands each record to the listing's own sink, then lets the output drain.
class DrainingSink final : public dump::Sink {
 public:
  DrainingSink(dump::Sink& sink, ListingOut& out) : _sink(sink), _out(out) {}
  void Begin(const dump::RecordInfo& record, int depth) override {
    _sink.Begin(record, depth);
    _out.Drain(false);
  }
  void End(const dump::RecordInfo& record, int depth) override {
    _sink.End(record, depth);
    _out.Drain(false);
  }

 private:
  dump::Sink& _sink;
  ListingOut& _out;
};

int OutputFailure(const std::string& program, const char* what, int error) {
  std::fprintf(stderr, "%s: cannot write the %s to standard output: %s\n", program.c_str(), what,
               std::strerror(error));
  return 1;
}

int DumpMain(int argc, char** argv, const std::string& program) {
  const char* path = nullptr;
  bool json = false;
  bool check = false;
  bool wrong = false;
  std::vector<std::string> allowed;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--allow") == 0 && i + 1 < argc) {
      allowed = SplitTags(argv[++i]);
      if (allowed.empty()) wrong = true;
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      wrong = true;
    }
  }
  if (wrong || !path || (check && json) || (!check && !allowed.empty())) {
    std::fprintf(stderr,
                 "usage: %s FILE [--json]\n"
                 "       %s --check [--allow TAG,...] FILE\n",
                 program.c_str(), program.c_str());
    return 2;
  }
  if (check) return tools::CheckDataStreamFile(path, stdout, stderr, allowed, program);
  const std::string shownPath = dump::PathText(path);

  // The file through the platform's file stream: the same file names as the library takes (16-bit
  // names on Windows), pipes and /dev/stdin included. The listing goes out as the walk goes.
  Ref<TStream> file;
  int openError = 0;
  try {
    errno = 0;
    file = OpenFileStream(FromUtf8(path), 1, 0);
    openError = errno;
  } catch (const Raised&) {
  }
  if (!file) {
    std::fprintf(stderr, "%s: %s: cannot open%s%s\n", program.c_str(), shownPath.c_str(),
                 openError != 0 ? ": " : "", openError != 0 ? std::strerror(openError) : "");
    return 1;
  }
  // The listing up to a fault is out before the message about it.
  ListingOut out(stdout);
  const char* listing = json ? "JSON listing" : "listing";
  try {
    if (json) {
      dump::JsonSink sink(out.Text());
      DrainingSink draining(sink, out);
      dump::WalkRecords(file, draining);
      sink.Finish();
    } else {
      dump::TextSink sink(out.Text());
      DrainingSink draining(sink, out);
      dump::WalkRecords(file, draining);
    }
    out.Drain(true);
  } catch (const ListingOut::OutputFailed& failed) {
    return OutputFailure(program, listing, failed.error);
  } catch (const std::exception& e) {
    try {
      out.Drain(true);
    } catch (const ListingOut::OutputFailed& failed) {
      return OutputFailure(program, listing, failed.error);
    }
    std::fprintf(stderr, "%s: %s: malformed: %s\n", program.c_str(), shownPath.c_str(),
                 dump::ErrorMessage(e, file->Pos()).c_str());
    std::fputs(dump::UnknownTypeAdvice(e, program).c_str(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace

// The walks keep the open payloads of lists, images and described types on a stack of their own,
// so the deepest input lists and checks on the calling thread's stack.
int RunDataStreamDump(int argc, char** argv, const char* name) {
  const std::string program = ProgramName(argc, argv, name);
  try {
    return DumpMain(argc, argv, program);
  } catch (const std::exception& e) {  // out of memory outside the walk, a failed write
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return 1;
  }
}

#ifdef _WIN32
// Windows hands a program its command line in 16-bit units; the narrow `argv` would lose every
// character outside the console's code page. The arguments go on as UTF-8.
int RunDataStreamDump(int argc, wchar_t** wargv, const char* name) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.push_back(ToUtf8(String(reinterpret_cast<const char16_t*>(wargv[i]))));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RunDataStreamDump(argc, argv.data(), name);
}
#endif

}  // namespace bp
