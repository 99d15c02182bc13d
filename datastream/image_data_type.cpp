#include "datastream/image_data_type.h"

#include "datastream/payload_checks.h"
#include "datastream/payload_description.h"
#include "datastream/reader_tables.h"
#include "platform/pixmap.h"
#include "platform/raise.h"

namespace bp {

namespace {
// The fields ahead of an image's slots.
struct ImageHead {
  Int width, height, flags, mask_r, mask_g, mask_b;
  Float handle_x, handle_y;
  Int count;  // as stored; zero or less means no slots
};

// The one reading of an image payload, for ReadObject and Describe: the fields, handed to
// `head(fields)`, then the slot count's checks, then `slot()` once for each nested record, which
// `slot` must read.
template <typename Head, typename Slot>
void ReadImagePayload(TDataStream& stream, Head&& head, Slot&& slot) {
  ImageHead h{};
  h.width = stream.ReadInt(u"Image width");
  h.height = stream.ReadInt(u"Image height");
  h.flags = stream.ReadInt(u"Image flags");
  h.mask_r = stream.ReadInt(u"Image mask_r");
  h.mask_g = stream.ReadInt(u"Image mask_g");
  h.mask_b = stream.ReadInt(u"Image mask_b");
  h.handle_x = stream.ReadFloat(u"Image handle_x");
  h.handle_y = stream.ReadFloat(u"Image handle_y");
  h.count = stream.ReadInt(u"Image slot count");
  head(h);
  const Int count = h.count;
  if (count <= 0) return;
  ForEachNestedRecord(
      stream, count, kReadCostPerImageSlot,
      [&stream, count] { return stream.ValueBack(4, String(u"Image slot count ") + count); },
      [count] { return String(u"Image of ") + count + u" slots"; }, slot);
}
}  // namespace

String TImageDataType::Tag() const { return kImageTag; }

ObjectRef TImageDataType::ReadObject(TStream& in) {
  TDataStream& stream = DataStreamOf(in);
  auto image = TImage::Create();
  ReadImagePayload(
      stream,
      [&](const ImageHead& h) {
        image->width = h.width;
        image->height = h.height;
        image->flags = h.flags;
        image->mask_r = h.mask_r;
        image->mask_g = h.mask_g;
        image->mask_b = h.mask_b;
        image->handle_x = h.handle_x;
        image->handle_y = h.handle_y;
      },
      // Slots grow as records arrive, so a false count costs no memory before the stream runs
      // out.
      [&] { image->pixmaps.push_back(stream.ReadObject().As<TPixmap>()); });
  image->frames.assign(image->pixmaps.size(), nullptr);
  image->seqs.assign(image->pixmaps.size(), 0);
  return image;
}

void TImageDataType::Describe(TDataStream& stream, PayloadSink& sink, const void*) {
  ReadImagePayload(
      stream,
      [&](const ImageHead& h) {
        sink.IntField("width", h.width);
        sink.IntField("height", h.height);
        sink.IntField("flags", h.flags);
        sink.IntField("mask_r", h.mask_r);
        sink.IntField("mask_g", h.mask_g);
        sink.IntField("mask_b", h.mask_b);
        sink.FloatField("handle_x", h.handle_x);
        sink.FloatField("handle_y", h.handle_y);
        sink.IntField("count", h.count);
      },
      [&] { stream.ReadObject(); });
}

void TImageDataType::CheckWritable(const ObjectRef& object) const {
  const auto* image = FastCast<TImage>(object.get());
  auto refuse = [](const String& text) { RaiseNotWritable(text, kImageTag); };
  if (!image) refuse(u"The image serializer cannot write " + object->ToString());
  if (image->pixmaps.size() > static_cast<size_t>(INT32_MAX)) {
    refuse(u"Image of " + Decimal(static_cast<int64_t>(image->pixmaps.size())) +
           u" slots has more than an Int can count");
  }
}

Int TImageDataType::WriteObject(const ObjectRef& object, TStream& out) {
  TDataStream& stream = DataStreamToWrite(out);
  CheckWritable(object);
  auto* image = FastCast<TImage>(object.get());
  const auto count = static_cast<Int>(image->pixmaps.size());
  stream.ChargeRead(int64_t{count} * kReadCostPerImageSlot,
                    [&] { return stream.ValueBack(0, String(u"Image slot count ") + count); });
  stream.WriteInt(image->width);
  stream.WriteInt(image->height);
  stream.WriteInt(image->flags);
  stream.WriteInt(image->mask_r);
  stream.WriteInt(image->mask_g);
  stream.WriteInt(image->mask_b);
  stream.WriteFloat(image->handle_x);
  stream.WriteFloat(image->handle_y);
  stream.WriteInt(static_cast<Int>(image->pixmaps.size()));
  for (const Ref<TPixmap>& slot : image->pixmaps) stream.WriteObject(slot);
  return 0;
}

}  // namespace bp
