#include "datastream/image_data_type.h"

#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/pixmap.h"
#include "datastream/reader_tables.h"

namespace bp {

namespace {
// The serializer InitImageModule made, for Describe; the chain holds it for good.
TImageDataType* made = nullptr;

// An image read holds no driver frames: the platform builds them from the pixmaps when it is
// drawn.
void SizeFramesToSlots(Object& object) {
  auto& image = static_cast<TImage&>(object);
  image.frames.assign(image.pixmaps.size(), nullptr);
  image.seqs.assign(image.pixmaps.size(), 0);
}
}  // namespace

TImageDataType::TImageDataType()
    : TDescribedType(
          kImageTag, 1, 0, [] { return ObjectRef(TImage::Create()); },
          [](const Object* o) { return FastCast<const TImage>(o) != nullptr; }) {
  DescribeUnversioned(u"Image", &SizeFramesToSlots);
  bp::Description<TImage>(*this)
      .Field("width", &TImage::width)
      .Field("height", &TImage::height)
      .Field("flags", &TImage::flags)
      .Field("mask_r", &TImage::mask_r)
      .Field("mask_g", &TImage::mask_g)
      .Field("mask_b", &TImage::mask_b)
      .Field("handle_x", &TImage::handle_x)
      .Field("handle_y", &TImage::handle_y)
      .Field("count", &TImage::pixmaps);
  // Slots are charged as the reader's tables measure them (a pixmap, a frame and a sequence
  // number each), in the words image messages have always had. A slot holding a record of
  // another type reads as Null, and a negative count as no slots.
  SayLastSequence(
      {u"Image slot", u"Image slot count", u"Image of ", u" slots", kReadCostPerImageSlot, true});
  made = this;
}

void TImageDataType::Describe(TDataStream& stream, PayloadSink& sink, const void*) {
  Steps(nullptr);
  made->TDescribedType::Describe(stream, sink);
}

const PayloadSteps* TImageDataType::Steps(const void*) {
  if (!made) InitImageModule();
  return &made->ReadSteps();
}

}  // namespace bp
