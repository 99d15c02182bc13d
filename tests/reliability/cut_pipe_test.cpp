// Banks and pixmaps cut short, read through the "data" protocol from a real file and from a real
// FIFO fed by another process: a pipe has no size, so nothing can be refused before reading, but
// the cut must still raise, with the same words and offset as from the file, never read as zeros.
// Whole records read alike from both, and the end between records still reads as Null.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp::testing {
namespace {

Bytes Record(const std::string& tag, std::initializer_list<int32_t> ints, size_t rawBytes) {
  Bytes b = {1};
  AppendTag(b, tag);
  for (int32_t v : ints) AppendInt(b, v);
  for (size_t i = 0; i < rawBytes; ++i) b.push_back(static_cast<uint8_t>(i * 7 + 1));
  return b;
}

struct Outcome {
  std::string error;  // "" when every record read
  std::vector<ObjectRef> records;
  ObjectRef afterTheEnd;  // one more ReadObject once the stream has ended
};

Outcome ReadEveryRecord(const String& url) {
  Outcome o;
  Ref<TStream> in = ReadStream(u"data::" + url);
  if (!in) {
    o.error = "cannot open";
    return o;
  }
  try {
    while (!in->Eof()) o.records.push_back(in->ReadObject());
    o.afterTheEnd = in->ReadObject();
  } catch (const Raised& e) {
    o.error = e.what();
  }
  return o;
}

Outcome ReadFromFile(const Bytes& bytes) {
  TempPath file("cut_pipe_file");
  std::ofstream(file.path(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return ReadEveryRecord(file.text());
}

// Another process writes `bytes` into a FIFO in pieces and closes it; this one reads.
Outcome ReadFromFifo(const Bytes& bytes) {
  TempPath fifo("cut_pipe_fifo");
  if (::mkfifo(fifo.path().c_str(), 0600) != 0) return {"mkfifo failed", {}, nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(fifo.path().c_str(), O_WRONLY);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t n =
          ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 5000));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(done == bytes.size() ? 0 : 1);
  }
  Outcome o = ReadEveryRecord(fifo.text());
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not finish";
  return o;
}

TEST(CutPipes, BlocksCutShortRaiseFromAPipeAsFromAFile) {
  StartDataStreams();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"bank", Record("QVN.Bank.TBank", {4000}, 3),
       "Bank size 4000 at offset 17 needs 4000 bytes, but only 3 are left in the stream"},
      {"bank longer than the pipe's buffers", Record("QVN.Bank.TBank", {200000}, 150000),
       "Bank size 200000 at offset 17 needs 200000 bytes, but only 150000 are left in the stream"},
      {"pixmap row by row", Record("QVN.Pixmap.TPixmap", {3, 40, 1}, 4),
       "Pixmap of 3 x 40 in format 1 at offset 21 needs 120 bytes, but only 4 are left in the "
       "stream"},
      {"pixmap in one run", Record("QVN.Pixmap.TPixmap", {100, 100, 5}, 39999),
       "Pixmap of 100 x 100 in format 5 at offset 21 needs 40000 bytes, but only 39999 are left in "
       "the stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFromFile(c.bytes).error, c.error) << c.name;
    EXPECT_EQ(ReadFromFifo(c.bytes).error, c.error) << c.name;
  }
}

TEST(CutPipes, WholeRecordsReadFromAPipeAsFromAFileAndTheEndIsNull) {
  StartDataStreams();
  Bytes bytes = Record("QVN.Bank.TBank", {200000}, 200000);
  const Bytes second = Record("QVN.Bank.TBank", {3}, 3);
  bytes.push_back(1);  // the second bank shares the first one's type id: no tag line
  bytes.insert(bytes.end(), second.begin() + 17, second.end());
  for (const Outcome& o : {ReadFromFile(bytes), ReadFromFifo(bytes)}) {
    ASSERT_EQ(o.error, "");
    ASSERT_EQ(o.records.size(), 2u);
    auto big = o.records[0].As<TBank>();
    auto small = o.records[1].As<TBank>();
    ASSERT_TRUE(big && small);
    EXPECT_EQ(Bytes(big->Buf(), big->Buf() + big->Size()),
              Bytes(bytes.begin() + 21, bytes.begin() + 200021));
    EXPECT_EQ(BytesOf(*small), (Bytes{1, 8, 15}));
    EXPECT_FALSE(o.afterTheEnd);
  }
}

}  // namespace
}  // namespace bp::testing
