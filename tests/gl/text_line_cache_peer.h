// Looks into the 2D batch's line cache from tests: how many lines it holds rendered.
#pragma once

#include "platform/gl/gl_batch.h"
#include "platform/gl/gl_window.h"
#include "platform/gl/text_line_cache.h"

namespace bp {

class TextLineCachePeer {
 public:
  static int HeldLines(const TextLineCache& cache) {
    int n = 0;
    for (const TextLineCache::Slot& slot : cache._slots) n += slot.used != 0;
    return n;
  }
  // The lines held by the batch of an open GL 2D context; 0 for any other context.
  static int HeldLines(TGraphics& g) {
    auto* gl = dynamic_cast<TGLGraphics*>(&g);
    const GLBatch* batch = gl ? gl->Batch() : nullptr;
    return batch ? HeldLines(batch->_lineCache) : 0;
  }
};

}  // namespace bp
