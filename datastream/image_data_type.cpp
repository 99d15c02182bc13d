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

// The field `name` of an image, the member `member` of `image`.
template <typename M>
described::FieldEntry ImageField(const char* name, const TImage& image, const M& member) {
  described::FieldEntry f;
  f.name = name;
  f.kind = described::KindPtr<M>();
  f.offset = static_cast<size_t>(reinterpret_cast<const char*>(&member) -
                                 reinterpret_cast<const char*>(static_cast<const Object*>(&image)));
  return f;
}
}  // namespace

TImageDataType::TImageDataType()
    : TDescribedType(
          kImageTag, u"Image", [] { return ObjectRef(TImage::Create()); },
          [](const Object* o) { return FastCast<const TImage>(o) != nullptr; },
          &SizeFramesToSlots) {
  const Ref<TImage> image = TImage::Create();
  const TImage& i = *image;
  AddBuiltInField(ImageField("width", i, i.width));
  AddBuiltInField(ImageField("height", i, i.height));
  AddBuiltInField(ImageField("flags", i, i.flags));
  AddBuiltInField(ImageField("mask_r", i, i.mask_r));
  AddBuiltInField(ImageField("mask_g", i, i.mask_g));
  AddBuiltInField(ImageField("mask_b", i, i.mask_b));
  AddBuiltInField(ImageField("handle_x", i, i.handle_x));
  AddBuiltInField(ImageField("handle_y", i, i.handle_y));
  // Slots are charged as the reader's tables measure them (a pixmap, a frame and a sequence
  // number each), in the words image messages have always had. A slot holding a record of
  // another type reads as Null, and a negative count as no slots.
  const SequenceWords words{u"Image slot", u"Image slot count", u"Image of ", u" slots",
                            kReadCostPerImageSlot, true};
  AddBuiltInField(ImageField("count", i, i.pixmaps), &words);
  Finish();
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
