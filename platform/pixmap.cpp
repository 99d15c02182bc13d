/*
 * Allocates pixel memory for pixmaps, cuts windows that share another pixmap's memory, and sizes
 * the per-frame lists of images. Both creating calls lead to one allocator, which checks its
 * arguments before taking memory and raises a message with the offending numbers. The capacity
 * field records ownership: zero or more means the pixmap frees its pixels, -1 means they belong to
 * the pixmap it was cut from.
 */
#include "blockpuzzle/platform/pixmap.h"

#include <cstdlib>

#include "blockpuzzle/platform/raise.h"

namespace bp {

namespace {
// The Ref is on the heap and never deleted, so it stays usable while other statics are destroyed
// at exit.
Ref<TDataType>& PixmapDataType() {
  static Ref<TDataType>* type = new Ref<TDataType>();
  return *type;
}
Ref<TDataType>& ImageDataType() {
  static Ref<TDataType>* type = new Ref<TDataType>();
  return *type;
}
}  // namespace

TPixmap::~TPixmap() {
  if (capacity >= 0) std::free(pixels);
}

namespace {
Ref<TPixmap> Allocate(Int width, Int height, Int format, Int align, bool zeroed) {
  if (width < 0 || height < 0) {
    throw Raised(String(u"Pixmap size must not be negative, got ") + width + u" x " + height);
  }
  if (!ValidPixelFormat(format)) {
    throw Raised(String(u"Pixmap format must be 0 to 12, got ") + format);
  }
  if (align < 1) align = 1;
  const PixmapLayout layout = LayOutPixmap(width, height, format, align);
  if (!layout.fits) {
    throw Raised(String(u"Pixmap of ") + width + u" x " + height + u" in format " + format +
                 u" is too large");
  }
  const int64_t bytes = layout.bytes;
  // A pixmap of no bytes still takes one, since malloc(0) may return null and the check below
  // would report that as memory running out.
  const size_t size = bytes > 0 ? static_cast<size_t>(bytes) : 1;
  void* p = zeroed ? std::calloc(size, 1) : std::malloc(size);
  if (!p)
    throw Raised(String(u"Out of memory allocating a pixmap of ") + static_cast<Int>(bytes) +
                 u" bytes");
  auto pm = New<TPixmap>();
  pm->pixels = static_cast<uint8_t*>(p);
  pm->width = width;
  pm->height = height;
  pm->pitch = static_cast<Int>(layout.pitch);
  pm->format = format;
  pm->capacity = static_cast<Int>(bytes);
  return pm;
}
}  // namespace

Ref<TPixmap> TPixmap::Create(Int width, Int height, Int format, Int align) {
  return Allocate(width, height, format, align, false);
}

Ref<TPixmap> TPixmap::CreateZeroed(Int width, Int height, Int format, Int align) {
  return Allocate(width, height, format, align, true);
}

Ref<TPixmap> TPixmap::Window(Int x, Int y, Int w, Int h) {
  // The sums are 64-bit so that they cannot wrap past the check. With a width of 10, x 8 and w 2
  // pass, x 8 and w 3 do not.
  if (x < 0 || y < 0 || w < 0 || h < 0 || int64_t{x} + w > width || int64_t{y} + h > height) {
    throw Raised(String(u"Pixmap window ") + x + u"," + y + u" " + w + u" x " + h +
                 u" lies outside " + width + u" x " + height);
  }
  auto pm = New<TPixmap>();
  pm->pixels = PixelPtr(x, y);
  pm->width = w;
  pm->height = h;
  // Rows of the window lie as far apart as the source's rows, however narrow the window is.
  pm->pitch = pitch;
  pm->format = format;
  pm->capacity = -1;
  // Holds the source for the window's lifetime, because the source's destructor would free the
  // shared pixels.
  pm->_source = ObjectRef(this);
  return pm;
}

Ref<TDataType> TPixmap::DataType() const { return PixmapDataType(); }
void TPixmap::SetDataType(Ref<TDataType> type) { PixmapDataType() = std::move(type); }

Ref<TImage> TImage::Create(Int width, Int height, Int frames, Int flags) {
  auto img = New<TImage>();
  img->width = width;
  img->height = height;
  img->flags = flags;
  img->SetSlotCount(frames);
  return img;
}

// Discards whatever the slots held, even when the count is unchanged; a negative count leaves
// none.
void TImage::SetSlotCount(Int count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  pixmaps.assign(n, nullptr);
  frames.assign(n, nullptr);
  seqs.assign(n, 0);
}

Ref<TDataType> TImage::DataType() const { return ImageDataType(); }
void TImage::SetDataType(Ref<TDataType> type) { ImageDataType() = std::move(type); }

}  // namespace bp
