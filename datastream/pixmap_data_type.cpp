#include "datastream/pixmap_data_type.h"

#include "datastream/payload_checks.h"
#include "datastream/payload_description.h"
#include "datastream/record_format.h"
#include "platform/pixmap.h"
#include "platform/raise.h"

namespace bp {

namespace {
struct PixmapHead {
  Int width, height, format;
  PixmapLayout layout;
};

// The pixmap whose three Ints start `back` bytes before the stream's position.
PayloadSubject PixmapOf(TStream& stream, const PixmapHead& h, int64_t back) {
  return SubjectAt(stream, back,
                   String(u"Pixmap of ") + h.width + u" x " + h.height + u" in format " + h.format);
}

// The three Ints that start every pixmap payload, with the checks that both ReadObject and
// Describe make on them; `layout.row` x height raw bytes follow, one row after another.
PixmapHead ReadPixmapHead(TStream& stream) {
  PixmapHead h{};
  h.width = ReadPayloadInt(stream, u"Pixmap width");
  h.height = ReadPayloadInt(stream, u"Pixmap height");
  h.format = ReadPayloadInt(stream, u"Pixmap format");
  auto subject = [&] { return PixmapOf(stream, h, 12); };
  if (!ValidPixelFormat(h.format)) RaiseBadValue(subject(), u"has a format outside 0 to 12");
  if (h.width < 0 || h.height < 0) RaiseBadValue(subject(), u"has a negative size");
  h.layout = LayOutPixmap(h.width, h.height, h.format, 4);
  if (!h.layout.fits) RaiseBadValue(subject(), u"has more bytes than an Int can count");
  RequireBlock(stream, h.layout.row * h.height, subject);
  ChargeReadBudget(stream, h.layout.bytes, subject);
  return h;
}
}  // namespace

String TPixmapDataType::Tag() const { return kPixmapTag; }

ObjectRef TPixmapDataType::ReadObject(TStream& stream) {
  const PixmapHead h = ReadPixmapHead(stream);
  const int64_t row = h.layout.row;
  auto subject = [&](int64_t got) { return PixmapOf(stream, h, 12 + got); };

  // Zeroed memory: the spare bytes at the row ends stay zero.
  auto pm = TPixmap::CreateZeroed(h.width, h.height, h.format, 4);
  if (row > 0) {
    // Rows without spare bytes between them are one run in memory as in the stream: one read
    // fills them all. Row by row, reading stops at the first row that comes short.
    int64_t got = 0;
    if (h.layout.pitch == row) {
      got = stream.TStream::ReadBytes(pm->pixels, h.layout.bytes);
    } else {
      for (Int y = 0; y < h.height && got == y * row; ++y) {
        got += stream.TStream::ReadBytes(pm->PixelPtr(0, y), row);
      }
    }
    RequireDelivered(got, row * h.height, subject);
  }
  return pm;
}

void TPixmapDataType::Describe(TStream& stream, PayloadSink& sink) {
  const PixmapHead h = ReadPixmapHead(stream);
  sink.IntField("width", h.width);
  sink.IntField("height", h.height);
  sink.IntField("format", h.format);
  const int64_t bytes = h.layout.row * h.height;
  RequireDelivered(SkipBytes(stream, bytes), bytes,
                   [&](int64_t got) { return PixmapOf(stream, h, 12 + got); });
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

Int TPixmapDataType::WriteObject(const ObjectRef& object, TStream& stream) {
  CheckWritable(object);
  auto* pm = FastCast<TPixmap>(object.get());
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
