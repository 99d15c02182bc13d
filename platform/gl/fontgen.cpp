// Build-time tool: turns a PSF1 console font with 8 x 16 glyphs into the C++ source of the
// built-in font table (see font8x16.h).
//
//   fontgen INPUT.psf OUTPUT.cpp
//
// INPUT is the uncompressed font. The table keeps glyphs 0..127 by glyph index. The platform
// relies on glyph index = character code for 32..126, so when the font carries a Unicode table the
// tool checks that each of those glyphs stands for its own code and fails otherwise.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kMagic0 = 0x36, kMagic1 = 0x04;
constexpr uint8_t kMode512 = 0x01, kModeHasTab = 0x02, kModeSeq = 0x04;
constexpr int kHeight = 16;
constexpr int kGlyphsOut = 128;

int Fail(const std::string& what) {
  std::fprintf(stderr, "fontgen: %s\n", what.c_str());
  return 1;
}

// The Unicode code points that each glyph stands for, from the table after the glyphs.
std::vector<std::set<uint32_t>> ReadUnicodeTable(const std::vector<uint8_t>& f, size_t pos,
                                                 int glyphs) {
  std::vector<std::set<uint32_t>> table(glyphs);
  for (int g = 0; g < glyphs && pos + 1 < f.size(); ++g) {
    bool inSequence = false;  // code points after 0xFFFE form a sequence, not a single mapping
    while (pos + 1 < f.size()) {
      const uint32_t u = f[pos] | (f[pos + 1] << 8);
      pos += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE) {
        inSequence = true;
        continue;
      }
      if (!inSequence) table[g].insert(u);
    }
  }
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: fontgen INPUT.psf OUTPUT.cpp");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return Fail(std::string("cannot open ") + argv[1]);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  if (f.size() < 4 || f[0] != kMagic0 || f[1] != kMagic1) {
    return Fail(std::string(argv[1]) + " is not a PSF1 font");
  }
  const uint8_t mode = f[2];
  const int charSize = f[3];
  const int glyphs = (mode & kMode512) ? 512 : 256;
  if (charSize != kHeight) {
    return Fail("expected 16-row glyphs, found " + std::to_string(charSize));
  }
  const size_t glyphBytes = static_cast<size_t>(glyphs) * kHeight;
  if (f.size() < 4 + glyphBytes) {
    return Fail("font truncated: " + std::to_string(f.size()) + " bytes, need " +
                std::to_string(4 + glyphBytes));
  }
  if (mode & (kModeHasTab | kModeSeq)) {
    const auto table = ReadUnicodeTable(f, 4 + glyphBytes, glyphs);
    for (uint32_t code = 32; code <= 126; ++code) {
      if (!table[code].count(code)) {
        return Fail("glyph " + std::to_string(code) + " does not stand for character " +
                    std::to_string(code));
      }
    }
  }

  std::ofstream out(argv[2], std::ios::trunc);
  if (!out) return Fail(std::string("cannot write ") + argv[2]);
  out << "// Generated at build time by fontgen from " << argv[1] << ". Do not edit.\n"
      << "#include \"platform/gl/font8x16.h\"\n\nnamespace bp {\n\n"
      << "const uint8_t kFont8x16[128][16] = {\n";
  char hex[8];
  for (int g = 0; g < kGlyphsOut; ++g) {
    out << "    {";
    for (int row = 0; row < kHeight; ++row) {
      std::snprintf(hex, sizeof hex, "0x%02x", f[4 + g * kHeight + row]);
      out << hex << (row + 1 < kHeight ? ", " : "");
    }
    out << "},\n";
  }
  out << "};\n\n}  // namespace bp\n";
  out.close();
  if (!out) return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
