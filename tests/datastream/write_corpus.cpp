// Writes the sample streams, and a few hostile ones, as files into DIR: the fuzzer's seed corpus.
//   datastream_write_corpus DIR
#include <cstdio>
#include <fstream>

#include "tests/datastream/every_kind.h"
#include "tests/datastream/sample_streams.h"

namespace {
void Save(const std::string& dir, const std::string& name, const bp::testing::Bytes& bytes) {
  // Binary mode keeps the 13, 10 of the tag lines unchanged on systems that translate line ends.
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

// DIR must exist already, since ofstream creates files but no directories.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: datastream_write_corpus DIR\n");
    return 2;
  }
  using bp::testing::Append;
  using bp::testing::AppendInt;
  using bp::testing::AppendTag;
  using bp::testing::Bytes;
  bp::testing::StartDataStreams();
  for (const auto& s : bp::testing::SampleStreams()) Save(argv[1], s.name, s.bytes);
  bp::testing::DescribeEveryKind();
  for (const auto& s : bp::testing::EveryKindStreams()) Save(argv[1], s.name, s.bytes);

  Bytes graphics = {1};
  AppendTag(graphics, "QVN.Graphics.TGraphics");
  for (int v : {800, 600, 0, 0}) AppendInt(graphics, v);
  Save(argv[1], "graphics_800x600", graphics);

  Bytes bigBank = {1};
  AppendTag(bigBank, "QVN.Bank.TBank");
  // The largest Int as the size, with no payload behind it: the whole file is 1 + 14 + 2 + 4 = 21
  // bytes.
  AppendInt(bigBank, 0x7FFFFFFF);
  Save(argv[1], "hostile_bank_2GB", bigBank);

  Bytes refs;
  // Three references of 5 bytes each, with no object before them that an id could name. 256 is
  // stored as 0, 1, 0, 0, so its lowest byte alone would look like id 0.
  for (int id : {0, -1, 256}) {
    Append(refs, {255});
    AppendInt(refs, id);
  }
  Save(argv[1], "hostile_backrefs", refs);

  // Dimensions whose byte count overflows even a 64-bit product of pitch and height.
  Bytes hugePixmap = {1};
  AppendTag(hugePixmap, "QVN.Pixmap.TPixmap");
  for (int v : {0x7FFFFFFF, 0x7FFFFFFF, 5}) AppendInt(hugePixmap, v);
  Save(argv[1], "hostile_pixmap_2G_by_2G", hugePixmap);

  // Starts with 3 where the other tagged records here start with 1, and ends right after the tag
  // line.
  Bytes unknown = {3};
  AppendTag(unknown, "No.Such.Type");
  Save(argv[1], "hostile_unknown_tag", unknown);
  return 0;
}
