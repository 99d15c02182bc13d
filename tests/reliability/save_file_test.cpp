// Whole-file saves and loads on a real folder: the old file survives a medium that fails at any
// byte (the file stream's write seam), a real file size limit, a writer killed at random moments,
// a folder that cannot be written, and whatever is found where the file or its temporary should
// be (a folder, a link, a FIFO, a device); loads take regular files only and never wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "blockpuzzle/datastream/save.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/save_file.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "tests/datastream/stream_fixtures.h"
#include "tests/reliability/graph_compare.h"
#include "tests/reliability/sample_graph.h"

namespace bp::testing {
namespace {

namespace fs = std::filesystem;

// A fresh folder of the test's own, removed with everything in it.
class Folder {
 public:
  Folder() {
    std::random_device device;
    _path = fs::temp_directory_path() / ("bp_save_" + std::to_string(device()));
    fs::create_directories(_path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(_path, ignored);
  }
  std::string Path(const std::string& name) const { return (_path / name).string(); }
  String Text(const std::string& name) const { return FromUtf8(Path(name)); }
  // The names in the folder, sorted.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(_path)) names.insert(e.path().filename().string());
    return names;
  }
  const fs::path& path() const { return _path; }

 private:
  fs::path _path;
};

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Contents(const std::string& path) {
  const Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

// What `body` raised as a FileError ("" when nothing); anything else is reported as such.
std::string FileFailure(const std::function<void()>& body, int* error = nullptr) {
  try {
    body();
    return "";
  } catch (const FileError& e) {
    if (error) *error = e.SystemError();
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not a FileError: ") + e.what();
  }
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- a medium that fills up: the file stream's write takes `g_room` bytes, then no more ----

int64_t g_room = 0;
int64_t FillingWrite(int fd, const void* buf, int64_t count) {
  if (g_room <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const int64_t n = std::min(count, g_room);
#ifdef _WIN32
  const int64_t done = _write(fd, buf, static_cast<unsigned>(n));
#else
  const int64_t done = ::write(fd, buf, static_cast<size_t>(n));
#endif
  if (done > 0) g_room -= done;
  return done;
}

struct WriteSeam {
  explicit WriteSeam(int64_t room) {
    g_room = room;
    SetFileWriteSeam(&FillingWrite);
  }
  ~WriteSeam() { SetFileWriteSeam(nullptr); }
};

TEST(SaveFile, ReplacesTheOldFileWholeAndLeavesNothingBeside) {
  Folder dir;
  const std::string path = dir.Path("scores.save");
  SaveFile(FromUtf8(path), "first", 5);
  EXPECT_EQ(Contents(path), "first");
#ifndef _WIN32
  ::chmod(path.c_str(), 0600);
#endif
  SaveFile(FromUtf8(path), [&](TStream& file) {
    file.WriteLine(u"second");
    file.WriteInt(7);
#ifndef _WIN32
    // The temporary has the old file's permissions before its first byte: a private save is
    // never readable by others while it is written.
    for (const std::string& name : dir.Names()) {
      if (name == "scores.save") continue;
      struct stat tmp {};
      ASSERT_EQ(::stat(dir.Path(name).c_str(), &tmp), 0);
      EXPECT_EQ(tmp.st_mode & 0777, 0600u) << name;
    }
#endif
  });
  EXPECT_EQ(Contents(path), std::string("second\r\n\x07\0\0\0", 12));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"scores.save"});
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the old file's permissions are kept";
#endif
}

TEST(SaveFile, AMediumThatFillsUpAtAnyByteLeavesTheOldFileAndNoTemporary) {
  StartDataStreams();
  Folder dir;
  const std::string path = dir.Path("graph.data");
  const String url = u"data::" + FromUtf8(path);
  SampleGraph old(8), small(40), large(150000);  // the large bank goes past the file's buffer
  SaveGraph(url, {old.root()});
  const Bytes oldBytes = ReadFile(path);

  for (const SampleGraph* graph : {&small, &large}) {
    const Bytes full = Written([&](TDataStream& ds) { ds.WriteObject(graph->root()); });
    // Every offset of the small graph; the large one's every 997 bytes and its last ones.
    const size_t step = full.size() < 4096 ? 1 : 997;
    for (size_t room = 0; room < full.size(); room += (room + 8 >= full.size() ? 1 : step)) {
      SCOPED_TRACE("the disk takes " + std::to_string(room) + " of " + std::to_string(full.size()) +
                   " bytes");
      int error = 0;
      std::string failure;
      {
        WriteSeam seam(static_cast<int64_t>(room));
        failure = FileFailure([&] { SaveGraph(url, {graph->root()}); }, &error);
      }
      ASSERT_TRUE(Contains(failure, "cannot save " + path + ": writing " + path + ".tmp-"))
          << failure;
      ASSERT_TRUE(Contains(failure, std::strerror(ENOSPC))) << failure;
      ASSERT_EQ(error, ENOSPC);
      ASSERT_EQ(ReadFile(path), oldBytes);
      ASSERT_EQ(dir.Names(), std::set<std::string>{"graph.data"});
    }
    {
      WriteSeam seam(static_cast<int64_t>(full.size()));
      SaveGraph(url, {graph->root()});
    }
    EXPECT_EQ(ReadFile(path), full) << "a disk with room enough for the whole save";
    SaveGraph(url, {old.root()});
  }
}

TEST(SaveFile, TheDataStreamsOwnRefusalPassesThroughAndKeepsTheOldFile) {
  StartDataStreams();
  Folder dir;
  const std::string path = dir.Path("graph.data");
  SaveFile(FromUtf8(path), "old", 3);
  DataStreamLimits tight = DataStreamLimits::Defaults();
  tight.readBudget = 4096;
  try {
    SaveGraph(FromUtf8(path), {TBank::CreateZeroed(100000)}, tight);
    FAIL() << "a bank past the read budget is written";
  } catch (const DataStreamError& e) {
    EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kOverReadBudget) << e.what();
  }
  EXPECT_EQ(Contents(path), "old");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"graph.data"});
}

// What stands where the file should be: refused before anything is written, and left as it was.
TEST(SaveFile, AFolderLinkFifoOrDeviceWhereTheFileShouldBeIsRefusedAndLeftAlone) {
  Folder dir;
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* what;
    std::string path;
    std::string says;
  };
  std::vector<Case> cases = {
      {"a folder", dir.Path("folder"), std::strerror(EISDIR)},
      {"a name ending in a separator", dir.Path("folder") + "/", std::strerror(EISDIR)}};
#ifndef _WIN32
  // Links in the browser's file system too; FIFOs and devices only where a system has them.
  Put(dir.Path("victim"), "victim");
  fs::create_symlink(dir.Path("victim"), dir.path() / "link");
  fs::create_symlink(dir.Path("nowhere"), dir.path() / "dangling");
  cases.push_back({"a link to a file", dir.Path("link"), "is a symbolic link"});
  cases.push_back({"a dangling link", dir.Path("dangling"), "is a symbolic link"});
#endif
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  cases.push_back({"a FIFO", dir.Path("fifo"), "is a FIFO, not a regular file"});
  cases.push_back({"a device", "/dev/null", "is a device, not a regular file"});
  ::alarm(30);  // a save that waited on the FIFO would hang: end the test instead
#endif
  const std::set<std::string> before = dir.Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string failure = FileFailure([&] { SaveFile(FromUtf8(c.path), "new", 3); });
    EXPECT_TRUE(Contains(failure, "cannot save " + c.path + ": " + c.says)) << failure;
    EXPECT_EQ(dir.Names(), before);
  }
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  ::alarm(0);
#endif
#ifndef _WIN32
  EXPECT_EQ(Contents(dir.Path("victim")), "victim");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
#endif
}

// Where the temporary's random name is taken (by a link, a FIFO, a folder), the save tries
// another name and opens nothing that was there.
uint64_t g_names[20];
int g_nameAt = 0;
uint64_t ScriptedNames() { return g_names[g_nameAt++ % 20]; }

struct NameSeam {
  NameSeam() {
    g_nameAt = 0;
    files::SetNameBitsSeam(&ScriptedNames);
  }
  ~NameSeam() { files::SetNameBitsSeam(nullptr); }
};

std::string TemporaryName(const std::string& path, uint64_t bits) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(bits));
  return path + ".tmp-" + hex;
}

TEST(SaveFile, ATakenTemporaryNameIsNeverOpenedAndAnotherIsTried) {
  Folder dir;
  const std::string path = dir.Path("scores.save");
  Put(path, "old");
  for (int i = 0; i < 20; ++i) g_names[i] = 0xA00 + static_cast<uint64_t>(i);
  fs::create_directory(TemporaryName(path, 0xA00));
#ifndef _WIN32
  Put(dir.Path("victim"), "victim");
  fs::create_symlink(dir.Path("victim"), TemporaryName(path, 0xA01));
  fs::create_symlink(dir.Path("nowhere"), TemporaryName(path, 0xA02));
#endif
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  ASSERT_EQ(::mkfifo(TemporaryName(path, 0xA03).c_str(), 0600), 0);
  ::alarm(30);
#endif
  const std::set<std::string> planted = dir.Names();
  {
    NameSeam seam;
    SaveFile(FromUtf8(path), "new", 3);
  }
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(dir.Names(), planted) << "the planted names are left as they were, no temporary";
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  ::alarm(0);
#endif
#ifndef _WIN32
  EXPECT_EQ(Contents(dir.Path("victim")), "victim");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << "a dangling link is not followed";
#endif

  // Every name taken: refused with the system's reason, the old file kept.
  for (int i = 0; i < 20; ++i) g_names[i] = 0xA00;
  NameSeam seam;
  const std::string failure = FileFailure([&] { SaveFile(FromUtf8(path), "newer", 5); });
  EXPECT_TRUE(Contains(failure, "cannot save " + path + ": creating a temporary file in " +
                                    dir.path().string() + ": " + std::strerror(EEXIST)))
      << failure;
  EXPECT_EQ(Contents(path), "new");
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
TEST(SaveFile, AFolderThatCannotBeWrittenIsRefusedWithItsReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder, whatever its mode";
  Folder dir;
  const std::string path = dir.Path("scores.save");
  Put(path, "old");
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const std::string failure = FileFailure([&] { SaveFile(FromUtf8(path), "new", 3); });
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_TRUE(Contains(failure, "cannot save " + path + ": creating a temporary file in " +
                                    dir.path().string() + ": " + std::strerror(EACCES)))
      << failure;
  EXPECT_EQ(Contents(path), "old");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"scores.save"});
}

TEST(SaveFile, ARealFileSizeLimitFailsTheSaveWithItsReason) {
  Folder dir;
  const std::string path = dir.Path("scores.save");
  Put(path, "old");
  const std::string big(200000, 'x');
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit tight = saved;
  tight.rlim_cur = 100000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  int error = 0;
  const std::string failure = FileFailure(
      [&] { SaveFile(FromUtf8(path), big.data(), static_cast<int64_t>(big.size())); }, &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_TRUE(Contains(failure, std::strerror(EFBIG))) << failure;
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(Contents(path), "old");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"scores.save"});
}

// A graph of `generation`: a list of a bank of 256 KiB and more whose bytes say the generation,
// so that a file holding half of one and half of another cannot pass for either.
Ref<TList> Generation(int generation) {
  auto list = TList::Create();
  auto bank = TBank::Create(256 * 1024 + generation);
  std::memset(bank->Buf(), generation & 0xFF, static_cast<size_t>(bank->Size()));
  list->AddLast(bank);
  list->AddLast(TBank::CreateZeroed(generation));
  return list;
}

TEST(SaveFile, AWriterKilledAtAnyMomentLeavesTheOldGraphOrTheNew) {
  StartDataStreams();
  Folder dir;
  const std::string path = dir.Path("graph.data");
  const String url = FromUtf8(path);
  SaveGraph(url, {Generation(0)});
  // The kills fall uniformly over a little more than the time a save takes here.
  const auto start = std::chrono::steady_clock::now();
  SaveGraph(url, {Generation(0)});
  const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  std::mt19937 random(25);
  std::uniform_int_distribution<long> delay(0, saveTime * 3 / 2 + 200);
  int current = 0, replaced = 0, kept = 0, leftovers = 0;
  for (int next = 1; next <= 150; ++next) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        SaveGraph(url, {Generation(next)});
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

    const LoadedGraph loaded = LoadGraph(url);
    ASSERT_TRUE(loaded.endedAtRecordBoundary) << ToUtf8(loaded.cut);
    ASSERT_EQ(loaded.objects.size(), 1u);
    if (GraphDifference(Generation(next), loaded.objects[0]).empty()) {
      current = next;
      ++replaced;
    } else {
      ASSERT_EQ(GraphDifference(Generation(current), loaded.objects[0]), "")
          << "after the save of generation " << next << " was killed";
      ++kept;
    }
    for (const std::string& name : dir.Names()) {
      if (name == "graph.data") continue;
      ASSERT_EQ(name.rfind("graph.data.tmp-", 0), 0u) << name;
      fs::remove(dir.path() / name);  // what a kill leaves behind: only its temporary
      ++leftovers;
    }
  }
  std::printf(
      "150 saves killed at random (a save takes %ld us): %d replaced the file, %d left "
      "the old one, %d temporaries left behind\n",
      static_cast<long>(saveTime), replaced, kept, leftovers);
}
#endif

// ---- loads ----

TEST(LoadFile, TakesARegularFileAndRefusesTheRestWithoutWaiting) {
  Folder dir;
  Put(dir.Path("file"), "bytes");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* what;
    std::string path;
    std::string says;  // "" when it loads
  };
  std::vector<Case> cases = {
      {"a file", dir.Path("file"), ""},
      {"a folder", dir.Path("folder"), std::strerror(EISDIR)},
      {"nothing", dir.Path("missing"), std::strerror(ENOENT)},
  };
#ifndef _WIN32
  fs::create_symlink(dir.Path("file"), dir.path() / "link");
  cases.push_back({"a link to a file", dir.Path("link"), ""});
#endif
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  cases.push_back({"a FIFO without a writer", dir.Path("fifo"), "is a FIFO, not a regular file"});
  cases.push_back({"a device", "/dev/zero", "is a device, not a regular file"});
  ::alarm(30);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TBank> bank;
    const std::string failure = FileFailure([&] { bank = LoadFile(FromUtf8(c.path), 1 << 20); });
    if (c.says.empty()) {
      EXPECT_EQ(failure, "");
      ASSERT_TRUE(bank);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bank->Buf()), 5), "bytes");
    } else {
      EXPECT_EQ(failure, "cannot load " + c.path + ": " + c.says);
    }
  }
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  ::alarm(0);
#endif
  EXPECT_EQ(FileFailure([&] { LoadFile(dir.Text("file"), 4); }),
            "cannot load " + dir.Path("file") + ": holds 5 bytes, more than the 4 a load takes");
}

TEST(LoadGraph, SaysWhetherTheFileEndedAtARecordBoundary) {
  StartDataStreams();
  Folder dir;
  const std::string path = dir.Path("graph.data");
  SampleGraph graph(40);
  auto second = TBank::CreateZeroed(3);
  SaveGraph(u"DATA::" + FromUtf8(path), {graph.root(), nullptr, second});
  const Bytes whole = ReadFile(path);

  LoadedGraph loaded = LoadGraph(FromUtf8(path));
  EXPECT_TRUE(loaded.endedAtRecordBoundary);
  ASSERT_EQ(loaded.objects.size(), 3u);
  // The graph as a data stream reads it (a reference that closes a cycle reads as Null).
  EXPECT_EQ(GraphDifference(ReaderOf(whole)->ReadObject(), loaded.objects[0]), "");
  EXPECT_FALSE(loaded.objects[1]);
  EXPECT_EQ(GraphDifference(second, loaded.objects[2]), "");

  // Cut inside the last record: the records before it, and the reader's message.
  SaveFile(FromUtf8(path), whole.data(), static_cast<int64_t>(whole.size()) - 1);
  loaded = LoadGraph(u"data::" + FromUtf8(path));
  EXPECT_FALSE(loaded.endedAtRecordBoundary);
  EXPECT_EQ(loaded.objects.size(), 2u);
  EXPECT_TRUE(Contains(ToUtf8(loaded.cut), "needs 3 bytes, but only 2 are left in the stream"))
      << ToUtf8(loaded.cut);

  // Other protocols are no file to replace or load whole.
  EXPECT_TRUE(Contains(FileFailure([&] { SaveGraph(u"bank::x", {}); }), "cannot save bank::x"));
  EXPECT_TRUE(Contains(FileFailure([&] { LoadGraph(u"data::data::" + FromUtf8(path)); }),
                       "only a file path"));
}

}  // namespace
}  // namespace bp::testing
