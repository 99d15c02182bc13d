// datastream-dump FILE [--json]: lists every record of a data stream file, like a disassembler.
// datastream-dump --check [--allow TAG,...] FILE: reads it through the library's reader instead
// (tools/check.h), accepting only the listed tags when --allow names them.
// Exit status 0 when the whole file parsed, 1 for malformed input or an unreadable file (with a
// message on standard error naming the offset), 2 for a wrong command line.
#include <pthread.h>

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

int DumpMain(int argc, char** argv) {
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
                 "usage: datastream-dump FILE [--json]\n"
                 "       datastream-dump --check [--allow TAG,...] FILE\n");
    return 2;
  }
  if (check) return bp::tools::CheckDataStreamFile(path, stdout, stderr, allowed);
  const std::string shownPath = bp::dump::PathText(path);

  // The file through the platform's file stream: the same file names as the library takes (16-bit
  // names on Windows), pipes and /dev/stdin included. The listing goes out as the walk goes.
  bp::Ref<bp::TStream> file;
  try {
    file = bp::OpenFileStream(bp::FromUtf8(path), 1, 0);
  } catch (const bp::Raised&) {
  }
  if (!file) {
    std::fprintf(stderr, "datastream-dump: %s: cannot open\n", shownPath.c_str());
    return 1;
  }
  // A sink that the walk leaves by raising writes out what it holds as it goes (its output's
  // destructor), so the listing up to the fault is out before the message.
  try {
    if (json) {
      bp::dump::JsonSink sink(stdout);
      bp::dump::WalkRecords(file, sink);
      sink.Finish();
    } else {
      bp::dump::TextSink sink(stdout);
      bp::dump::WalkRecords(file, sink);
    }
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "datastream-dump: %s: malformed: %s\n", shownPath.c_str(),
                 bp::dump::ErrorMessage(e, file->Pos()).c_str());
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

// The walks recurse once per nesting level, and the deepest input the limits accept takes some
// stack in every build (an AddressSanitizer build several times an optimized one's): the work runs
// on a thread with a stack of its own, of a size that holds the deepest walk in every build.
constexpr size_t kWorkStack = size_t{64} << 20;

struct Work {
  int argc;
  char** argv;
  int status;
};

void* RunWork(void* arg) {
  auto* work = static_cast<Work*>(arg);
  work->status = DumpMain(work->argc, work->argv);
  return nullptr;
}

int RunOnBigStack(int argc, char** argv) {
  Work work{argc, argv, 1};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kWorkStack) != 0 ||
      pthread_create(&thread, &attr, &RunWork, &work) != 0) {
    return DumpMain(argc, argv);  // no thread to be had: the main thread's stack it is
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return work.status;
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
  return RunOnBigStack(argc, argv.data());
}
#else
int main(int argc, char** argv) { return RunOnBigStack(argc, argv); }
#endif
