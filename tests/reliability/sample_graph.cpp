/*
 * Builds a fixed graph whose bytes depend only on the requested size, so equal sizes give equal
 * contents. The two lists that hold each other are also kept in _lists, root first because root()
 * returns the front, and the destructor empties both.
 */
#include "tests/reliability/sample_graph.h"

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/pixmap.h"

namespace bp::testing {

namespace {
// Bytes follow from index and seed, cut to 8 bits: Bank(5, 1) holds 1, 32, 63, 94, 125.
Ref<TBank> Bank(Int size, Int seed) {
  auto b = TBank::Create(size);
  for (Int i = 0; i < size; ++i) b->Buf()[i] = static_cast<uint8_t>(i * 31 + seed);
  return b;
}

Ref<TPixmap> Pixmap(Int w, Int h, Int format) {
  auto pm = TPixmap::Create(w, h, format, 4);
  for (Int i = 0; i < pm->capacity; ++i) pm->pixels[i] = static_cast<uint8_t>(i * 13 + format);
  return pm;
}
}  // namespace

SampleGraph::SampleGraph(Int bigBank) {
  auto root = TList::Create();
  auto inner = TList::Create();
  _lists = {root, inner};

  auto shared = Bank(5, 1);
  auto pm = Pixmap(3, 2, PF_RGB888);
  auto image = TImage::Create(3, 2, 2, 1);
  image->handle_x = 1.5f;
  image->mask_g = 255;
  image->pixmaps[0] = pm;
  image->pixmaps[1] = Pixmap(1, 1, PF_A8);

  root->AddLast(shared);
  root->AddLast(nullptr);
  root->AddLast(inner);
  root->AddLast(image);
  root->AddLast(Bank(bigBank, 7));
  root->AddLast(shared);
  inner->AddLast(Bank(0, 0));
  // A depth-first walk meets pm here, before the image that shares it.
  inner->AddLast(pm);
  inner->AddLast(root);  // closes a cycle
  inner->AddLast(TList::Create());
  inner->AddLast(Pixmap(2, 3, PF_BGRA8888));
}

SampleGraph::~SampleGraph() {
  for (auto& l : _lists) l->Clear();
}

}  // namespace bp::testing
