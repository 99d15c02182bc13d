#include "datastream/pixmap_data_type.h"

#include <cstring>
#include <vector>

#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/payload_checks.h"
#include "datastream/payload_description.h"
#include "datastream/reader_tables.h"

namespace bp {

namespace {
struct PixmapHead {
  Int width, height, format;
  PixmapLayout layout;
};

// The pixmap whose three Ints start `back` bytes before the stream's position.
ValueAt PixmapOf(TDataStream& stream, const PixmapHead& h, int64_t back) {
  return stream.ValueBack(
      back, String(u"Pixmap of ") + h.width + u" x " + h.height + u" in format " + h.format);
}

// The three Ints that start every pixmap payload, with the checks that both ReadObject and
// Describe make on them; `layout.row` x height raw bytes follow, one row after another. `sized`
// tells whether the stream vouches for them.
PixmapHead ReadPixmapHead(TDataStream& stream, bool& sized) {
  PixmapHead h{};
  h.width = stream.ReadInt(u"Pixmap width");
  h.height = stream.ReadInt(u"Pixmap height");
  h.format = stream.ReadInt(u"Pixmap format");
  auto subject = [&] { return PixmapOf(stream, h, 12); };
  if (!ValidPixelFormat(h.format)) stream.RaiseBadValue(subject(), u"has a format outside 0 to 12");
  if (h.width < 0 || h.height < 0) stream.RaiseBadValue(subject(), u"has a negative size");
  h.layout = LayOutPixmap(h.width, h.height, h.format, 4);
  if (!h.layout.fits) stream.RaiseBadValue(subject(), u"has more bytes than an Int can count");
  sized = stream.ClaimBlock(h.layout.row * h.height, h.layout.bytes, subject);
  return h;
}
}  // namespace

String TPixmapDataType::Tag() const { return kPixmapTag; }

ObjectRef TPixmapDataType::ReadObject(TStream& in) {
  TDataStream& stream = DataStreamOf(in);
  bool sized = false;
  const PixmapHead h = ReadPixmapHead(stream, sized);
  const int64_t row = h.layout.row;
  const int64_t bytes = row * h.height;
  auto subject = [&](int64_t got) { return PixmapOf(stream, h, 12 + got); };

  if (bytes > 0 && !sized) {
    // From a stream of unknown size the rows come in first, so that a claim costs no memory
    // before its bytes are there.
    const std::vector<uint8_t> rows = stream.ReadGrowingBlock(bytes, subject);
    auto pm = TPixmap::CreateZeroed(h.width, h.height, h.format, 4);
    for (Int y = 0; y < h.height; ++y) {
      std::memcpy(pm->PixelPtr(0, y), rows.data() + y * row, static_cast<size_t>(row));
    }
    return pm;
  }
  // Rows without spare bytes between them are one run in memory as in the stream: one read fills
  // them all. Row by row, reading stops at the first row that comes short.
  // Zeroed memory: the spare bytes at the row ends stay zero.
  auto pm = TPixmap::CreateZeroed(h.width, h.height, h.format, 4);
  if (bytes <= 0) return pm;
  if (h.layout.pitch == row) {
    stream.ReadBlock(pm->pixels, bytes, subject);
    return pm;
  }
  int64_t got = 0;
  for (Int y = 0; y < h.height && got == y * row; ++y) {
    got += stream.TStream::ReadBytes(pm->PixelPtr(0, y), row);
  }
  if (got < bytes) stream.RaiseBlockCut(subject(got), bytes, got);
  return pm;
}

void TPixmapDataType::Describe(TDataStream& stream, PayloadSink& sink, const void*) {
  bool sized = false;
  const PixmapHead h = ReadPixmapHead(stream, sized);
  sink.IntField("width", h.width);
  sink.IntField("height", h.height);
  sink.IntField("format", h.format);
  const int64_t bytes = h.layout.row * h.height;
  const int64_t got = SkipBytes(stream, bytes);
  if (got < bytes) stream.RaiseBlockCut(PixmapOf(stream, h, 12 + got), bytes, got);
}

// What a reader refuses is refused here too, before the record's first byte: a format outside the
// table, a negative size, rows too long for an Int (the pitch alone must fit one), more bytes than
// an Int can count, and rows without pixels.
void TPixmapDataType::CheckWritable(const ObjectRef& object) const {
  auto notWritable = [](const String& text) { RaiseNotWritable(text, kPixmapTag); };
  const auto* pm = FastCast<TPixmap>(object.get());
  if (!pm) notWritable(u"The pixmap serializer cannot write " + object->ToString());
  // The text is built only for a refusal: every pixmap written is checked twice (before its record
  // and in WriteObject).
  auto refuse = [&](const char16_t* problem) {
    notWritable(String(u"Pixmap of ") + pm->width + u" x " + pm->height + u" in format " +
                pm->format + u" " + problem);
  };
  if (!ValidPixelFormat(pm->format)) refuse(u"has a format outside 0 to 12");
  if (pm->width < 0 || pm->height < 0) refuse(u"has a negative size");
  const PixmapLayout layout = LayOutPixmap(pm->width, pm->height, pm->format, 4);
  if (!layout.fits) refuse(u"has more bytes than an Int can count");
  if (layout.row > 0 && pm->height > 0 && !pm->pixels) refuse(u"has no pixels");
}

Int TPixmapDataType::WriteObject(const ObjectRef& object, TStream& out) {
  TDataStream& stream = DataStreamToWrite(out);
  CheckWritable(object);
  auto* pm = FastCast<TPixmap>(object.get());
  const PixmapHead h{pm->width, pm->height, pm->format,
                     LayOutPixmap(pm->width, pm->height, pm->format, 4)};
  stream.ChargeRead(h.layout.bytes, [&] { return PixmapOf(stream, h, 0); });
  stream.WriteInt(pm->width);
  stream.WriteInt(pm->height);
  stream.WriteInt(pm->format);
  const int64_t row = int64_t{pm->width} * BytesPerPixel[pm->format];
  if (row > 0 && pm->height > 0) {
    if (pm->pitch == row) {
      stream.WriteBytes(pm->pixels, row * pm->height);
    } else {
      for (Int y = 0; y < pm->height; ++y) stream.WriteBytes(pm->PixelPtr(0, y), row);
    }
  }
  return 0;
}

}  // namespace bp
