#include "datastream/image_data_type.h"

#include "datastream/payload_checks.h"
#include "platform/pixmap.h"
#include "platform/raise.h"

namespace bp {

String TImageDataType::Tag() const { return u"qvn.draw2.TImage"; }

ObjectRef TImageDataType::ReadObject(TStream& stream) {
  auto image = TImage::Create();
  image->width = stream.ReadInt();
  image->height = stream.ReadInt();
  image->flags = stream.ReadInt();
  image->mask_r = stream.ReadInt();
  image->mask_g = stream.ReadInt();
  image->mask_b = stream.ReadInt();
  image->handle_x = stream.ReadFloat();
  image->handle_y = stream.ReadFloat();
  const Int count = stream.ReadInt();
  if (count <= 0) return image;
  auto describe = [&] { return String(u"Image slot count ") + count + AtOffset(stream, 4); };
  const bool sized = RequireRecords(stream, count, describe);
  // Charged as lists are (see there). Slots grow as records arrive, so a false count costs no
  // memory before the stream runs out.
  if (sized) ChargeReadBudget(stream, count * kReadCostPerImageSlot, describe);
  for (Int i = 0; i < count; ++i) {
    if (!sized) {
      auto what = [&] { return String(u"Image of ") + count + u" slots"; };
      if (stream.Eof()) RaiseEndedEarly(stream, what(), i, count);
      ChargeReadBudget(stream, kReadCostPerImageSlot,
                       [&] { return AfterElements(stream, what(), i); });
    }
    image->pixmaps.push_back(stream.ReadObject().As<TPixmap>());
  }
  image->frames.assign(image->pixmaps.size(), nullptr);
  image->seqs.assign(image->pixmaps.size(), 0);
  return image;
}

Int TImageDataType::WriteObject(const ObjectRef& object, TStream& stream) {
  auto* image = FastCast<TImage>(object.get());
  if (!image) throw DataStreamError(u"The image serializer cannot write " + object->ToString());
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
