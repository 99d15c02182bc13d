// `TPixmap`: a rectangle of pixels in one of 13 formats, owning its memory or looking into a
// larger pixmap's; `TImage`: a drawable image made of one pixmap per frame. Both are data objects.
#pragma once

#include <cstdint>
#include <vector>

#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/export.h"

namespace bp {

// Pixel formats; the number is what a data stream stores.
enum PixelFormat : Int {
  PF_NONE = 0,
  PF_A8 = 1,
  PF_I8 = 2,
  PF_RGB888 = 3,
  PF_BGR888 = 4,
  PF_RGBA8888 = 5,
  PF_BGRA8888 = 6,
  PF_STDFORMAT = PF_RGBA8888,
};

constexpr Int kPixelFormatCount = 13;

// Bytes per pixel of each format number 0..12.
inline constexpr Int BytesPerPixel[kPixelFormatCount] = {0, 1, 1, 3, 3, 4, 4, 1, 1, 1, 1, 1, 1};

// True for a format number that the table above covers.
constexpr bool ValidPixelFormat(Int format) { return format >= 0 && format < kPixelFormatCount; }

// The memory of a width x height pixmap: `row` bytes of pixels per row, rows `pitch` bytes apart
// (row rounded up to a multiple of the alignment), `bytes` = pitch x height in all.
struct BP_API PixmapLayout {
  int64_t row = 0;
  int64_t pitch = 0;
  int64_t bytes = 0;
  bool fits = false;  // pitch and bytes both fit an Int
};

// The layout for width, height >= 0, a valid format and align >= 1. Every size an Int can
// give is computed without overflow; `fits` is false when the result is too large for an Int.
constexpr PixmapLayout LayOutPixmap(Int width, Int height, Int format, Int align) {
  PixmapLayout l;
  l.row = int64_t{width} * BytesPerPixel[format];  // below 2^33
  l.pitch = (l.row + align - 1) / align * align;   // below 2^34
  // The product is formed only once the pitch fits an Int: both factors are then below 2^31.
  if (l.pitch > INT32_MAX) return l;
  l.bytes = l.pitch * height;
  l.fits = l.bytes <= INT32_MAX;
  return l;
}

class BP_API TPixmap final : public TData {
 public:
  TPixmap() = default;
  ~TPixmap() override;

  // A pixmap that owns uninitialised memory of pitch x height bytes, where pitch is
  // width x bytes-per-pixel rounded up to a multiple of `align` (>= 1). `capacity` = pitch x
  // height, `_source` Null. Raises a Raised error for a negative size, a format outside 0..12,
  // a byte count that does not fit an Int, or memory that is not there.
  static Ref<TPixmap> Create(Int width, Int height, Int format, Int align = 4);
  // The same with every byte zero, the spare bytes at the row ends included.
  static Ref<TPixmap> CreateZeroed(Int width, Int height, Int format, Int align = 4);

  // The pixmap's w x h pixels at (x, y) as a pixmap of their own that shares this one's memory:
  // same pitch and format, `capacity` -1, `_source` this pixmap. The rectangle must lie inside.
  Ref<TPixmap> Window(Int x, Int y, Int w, Int h);

  // pixels + y x pitch + x x bytes-per-pixel(format). No bounds test.
  uint8_t* PixelPtr(Int x, Int y) const noexcept {
    return pixels + static_cast<int64_t>(y) * pitch +
           static_cast<int64_t>(x) * BytesPerPixel[format];
  }

  Ref<TDataType> DataType() const override;
  static void SetDataType(Ref<TDataType> type);

  uint8_t* pixels = nullptr;
  Int width = 0;
  Int height = 0;
  Int pitch = 0;      // bytes from the start of one row to the start of the next
  Int format = 0;     // pixel format number 0..12
  Int capacity = 0;   // bytes allocated; -1 when the pixmap does not own its memory
  ObjectRef _source;  // the pixmap this one was taken from, or Null
};

// A driver's frame of an image slot; drivers derive from it.
class BP_API TImageFrame : public Object {};

class BP_API TImage final : public TData {
 public:
  // An image with no slots.
  static Ref<TImage> Create() { return New<TImage>(); }
  // An image of `frames` slots, each Null, with `frames` and `seqs` arrays of the same length.
  static Ref<TImage> Create(Int width, Int height, Int frames, Int flags);

  // Makes the three arrays `count` long: pixmaps and frames Null, seqs 0.
  void SetSlotCount(Int count);

  Ref<TDataType> DataType() const override;
  static void SetDataType(Ref<TDataType> type);

  Int width = 0, height = 0, flags = 0;
  Int mask_r = 0, mask_g = 0, mask_b = 0;
  Float handle_x = 0, handle_y = 0;
  std::vector<Ref<TPixmap>> pixmaps;     // one slot per frame
  std::vector<Ref<TImageFrame>> frames;  // the driver's frame for each slot
  std::vector<Int> seqs;                 // graphics sequence number each frame was built for
};

}  // namespace bp
