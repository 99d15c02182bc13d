#include "datastream/pixmap_data_type.h"

#include "datastream/payload_checks.h"
#include "platform/pixmap.h"
#include "platform/raise.h"

namespace bp {

String TPixmapDataType::Tag() const { return u"QVN.Pixmap.TPixmap"; }

ObjectRef TPixmapDataType::ReadObject(TStream& stream) {
  const Int width = stream.ReadInt();
  const Int height = stream.ReadInt();
  const Int format = stream.ReadInt();
  auto describe = [&](int64_t back = 0) {
    return String(u"Pixmap of ") + width + u" x " + height + u" in format " + format +
           AtOffset(stream, 12 + back);
  };
  if (!ValidPixelFormat(format)) {
    throw DataStreamError(describe() + u" has a format outside 0 to 12");
  }
  if (width < 0 || height < 0) throw DataStreamError(describe() + u" has a negative size");
  const PixmapLayout layout = LayOutPixmap(width, height, format, 4);
  if (!layout.fits) throw DataStreamError(describe() + u" has more bytes than an Int can count");
  const int64_t row = layout.row;
  RequireBlock(stream, row * height, describe);
  ChargeReadBudget(stream, layout.bytes, describe);

  // Zeroed memory: the spare bytes at the row ends stay zero.
  auto pm = TPixmap::CreateZeroed(width, height, format, 4);
  if (row > 0) {
    // Rows without spare bytes between them are one run in memory as in the stream: one read
    // fills them all. Row by row, reading stops at the first row that comes short.
    int64_t got = 0;
    if (layout.pitch == row) {
      got = stream.ReadBytes(pm->pixels, layout.bytes);
    } else {
      for (Int y = 0; y < height && got == y * row; ++y) {
        got += stream.ReadBytes(pm->PixelPtr(0, y), row);
      }
    }
    RequireDelivered(got, row * height, describe);
  }
  return pm;
}

Int TPixmapDataType::WriteObject(const ObjectRef& object, TStream& stream) {
  auto* pm = FastCast<TPixmap>(object.get());
  if (!pm) throw DataStreamError(u"The pixmap serializer cannot write " + object->ToString());
  if (!ValidPixelFormat(pm->format)) {
    throw DataStreamError(String(u"Pixmap format ") + pm->format + u" is outside 0 to 12");
  }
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
