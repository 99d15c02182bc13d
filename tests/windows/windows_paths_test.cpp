// Files on Windows: paths with a drive letter and backslashes open as files (one colon is no
// "::"), names outside ASCII reach the system as UTF-16, and the clock moves in 1-ms steps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/stream.h"
#include "blockpuzzle/platform/system.h"

namespace bp {
namespace {

// The user's temporary directory as Windows names it, e.g. "C:\users\me\Temp".
String TempDir() {
  const wchar_t* dir = _wgetenv(L"TEMP");
  return dir ? String(dir, dir + wcslen(dir)) : String(u"C:\\windows\\temp");
}

std::wstring Wide(const String& s) { return std::wstring(s.begin(), s.end()); }

bool Exists(const String& path) {
  struct _stat64 st {};
  return _wstat64(Wide(path).c_str(), &st) == 0;
}

class WindowsFile : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const String& p : _made) _wremove(Wide(p).c_str());
  }
  String Path(const String& name) {
    _made.push_back(TempDir() + u"\\" + name);
    return _made.back();
  }

 private:
  std::vector<String> _made;
};

TEST_F(WindowsFile, DriveLetterPathsOpenAsFilesUnderTheirWideNames) {
  struct Case {
    const char* what;
    String name;
  };
  const Case cases[] = {
      {"ASCII", u"bp_plain.bin"},
      {"Latin-1", u"bp_\u00e9t\u00e9.bin"},
      {"CJK", u"bp_\u65b9\u5757.bin"},
      {"outside the BMP (a surrogate pair)", u"bp_\U0001F9E9.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const String path = Path(c.name);
    ASSERT_EQ(path[1], u':');  // "C:\..." has a colon, but no "::"
    Ref<TStream> out = OpenStreamUrl(path, 0, 1);
    ASSERT_TRUE(out);
    out->WriteLine(u"line");
    out->WriteInt(0x01020304);
    out->Close();
    EXPECT_TRUE(Exists(path)) << "no file under the wide name";

    Ref<TStream> in = OpenStreamUrl(path, 1, 0);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Size(), 10);  // binary: the line ends in CR LF as written, nothing added
    EXPECT_EQ(in->ReadLine(), u"line");
    EXPECT_EQ(in->ReadInt(), 0x01020304);
    EXPECT_EQ(in->Eof(), 1);
  }
}

TEST_F(WindowsFile, ForwardSlashesAndMissingFolders) {
  const String path = Path(u"bp_slashes.bin");
  String forward = path;
  for (char16_t& ch : forward) {
    if (ch == u'\\') ch = u'/';
  }
  Ref<TStream> out = OpenStreamUrl(forward, 0, 1);
  ASSERT_TRUE(out);
  out->WriteByte(7);
  out->Close();
  EXPECT_TRUE(Exists(path));
  EXPECT_FALSE(OpenStreamUrl(TempDir() + u"\\bp_no_such_folder\\x.bin", 0, 1));
  EXPECT_FALSE(OpenStreamUrl(TempDir(), 1, 0)) << "a folder opened as a file";
}

TEST_F(WindowsFile, ADataStreamOverAWindowsPath) {
  StartDataStreams();
  const String path = Path(u"bp_\u00e9_graph.data");
  Ref<TBank> bank = TBank::Create(3);
  bank->Buf()[0] = 1;
  bank->Buf()[1] = 2;
  bank->Buf()[2] = 3;
  {
    Ref<TStream> out = OpenStreamUrl(u"data::" + path, 0, 1);
    ASSERT_TRUE(out);
    out->WriteObject(bank);
    out->WriteObject(bank);  // the second time a back reference
    out->Close();
  }
  Ref<TStream> in = OpenStreamUrl(u"data::" + path, 1, 0);
  ASSERT_TRUE(in);
  const ObjectRef first = in->ReadObject();
  const ObjectRef second = in->ReadObject();
  ASSERT_TRUE(first.Is<TBank>());
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first.As<TBank>()->Size(), 3);
  EXPECT_EQ(first.As<TBank>()->Buf()[2], 3);
}

// The runtime's monotonic clock (the performance counter) moves in 1-ms steps; the system's plain
// tick count would move in steps of 10 to 16 ms.
TEST(WindowsClock, MovesInStepsOfOneMillisecond) {
  SetClockSource(nullptr);
  std::vector<uint32_t> steps;
  uint32_t last = static_cast<uint32_t>(ClockMs());
  while (steps.size() < 100) {
    const uint32_t now = static_cast<uint32_t>(ClockMs());
    if (now != last) steps.push_back(now - last);
    last = now;
  }
  int ones = 0;
  for (uint32_t s : steps) ones += s == 1;
  // A busy machine may take the processor away for a while; most changes are still single steps.
  EXPECT_GE(ones, 50) << "of 100 changes of the clock only " << ones << " were 1 ms";
}

}  // namespace
}  // namespace bp
