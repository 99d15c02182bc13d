#include "datastream/payload_description.h"

#include <algorithm>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/record_format.h"
#include "blockpuzzle/platform/graphics.h"
#include "blockpuzzle/platform/stream.h"
#include "datastream/bank_data_type.h"
#include "datastream/described_type.h"
#include "datastream/image_data_type.h"
#include "datastream/list_data_type.h"
#include "datastream/pixmap_data_type.h"

namespace bp {

namespace {
// Graphics contexts are served by the drivers of the platform core, whose reading of the payload
// this shares; no driver needs to exist. Not described (described_type.h): the serializer is the
// core's driver, below the data streams, and reading opens a display rather than filling fields.
void DescribeGraphics(TDataStream& stream, PayloadSink& sink, const void*) {
  const GraphicsSettings s = TGraphicsDriver::ReadSettings(stream);
  sink.IntField("width", s.width);
  sink.IntField("height", s.height);
  sink.IntField("depth", s.depth);
  sink.IntField("hertz", s.hertz);
}

const PayloadSteps* ListSteps(const void*) { return &TListDataType::Steps(); }

constexpr PayloadDescription kBuiltIn[] = {
    {kBankTag, "bank", &TBankDataType::Describe},
    {kListTag, "list", &TListDataType::Describe, nullptr, &ListSteps},
    {kPixmapTag, "pixmap", &TPixmapDataType::Describe},
    {kImageTag, "image", &TImageDataType::Describe, nullptr, &TImageDataType::Steps},
    {kGraphicsTag, "graphics", &DescribeGraphics},
};
}  // namespace

const PayloadDescription* FindBuiltInPayloadDescription(const String& tag) {
  for (const PayloadDescription& d : kBuiltIn) {
    if (tag == d.tag) return &d;
  }
  return nullptr;
}

const PayloadDescription* FindPayloadDescription(const String& tag) {
  if (const PayloadDescription* d = FindBuiltInPayloadDescription(tag)) return d;
  return FindDescribedPayload(tag);
}

int64_t SkipBytes(TStream& stream, int64_t count) {
  if (count <= 0) return 0;
  const int64_t pos = stream.Pos();
  const int64_t size = stream.Size();
  if (pos >= 0 && size >= 0) {
    const int64_t to = pos + std::min(count, size > pos ? size - pos : 0);
    if (stream.Seek(to) == to) return to - pos;
  }
  // A stream that cannot seek: read into a scratch buffer nobody keeps.
  std::vector<uint8_t> scratch(static_cast<size_t>(std::min<int64_t>(count, 64 << 10)));
  int64_t done = 0;
  while (done < count) {
    const int64_t want = std::min<int64_t>(count - done, static_cast<int64_t>(scratch.size()));
    const int64_t got = stream.TStream::ReadBytes(scratch.data(), want);
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace bp
