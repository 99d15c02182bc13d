/*
 * Builds small object graphs and keeps the bytes the writer makes of each, under a name. Every
 * sample is written as soon as it is added, and the fill patterns depend on the index alone, so
 * the contents repeat from run to run. Between them the graphs cover null records, back
 * references, cycles, nesting and empty objects.
 */
#include "tests/datastream/sample_streams.h"

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"

namespace bp::testing {

namespace {
// Bytes run 7, 38, 69, 100 for a bank of 4.
Ref<TBank> Bank(Int size) {
  auto b = TBank::Create(size);
  for (Int i = 0; i < size; ++i) b->Buf()[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

// Fills the whole capacity, so padding at the end of a row holds pattern bytes too.
Ref<TPixmap> Pixmap(Int w, Int h, Int format) {
  auto pm = TPixmap::Create(w, h, format, 4);
  for (Int i = 0; i < pm->capacity; ++i) pm->pixels[i] = static_cast<uint8_t>(i * 13 + 1);
  return pm;
}
}  // namespace

std::vector<SampleStream> SampleStreams() {
  std::vector<SampleStream> out;
  auto add = [&](std::string name, const std::function<void(TDataStream&)>& write) {
    out.push_back({std::move(name), Written(write)});
  };
  add("bank_twice_null_bank", [](TDataStream& ds) {
    auto a = Bank(3);
    ds.WriteObject(a);
    ds.WriteObject(a);
    ds.WriteObject(nullptr);
    ds.WriteObject(Bank(2));
  });
  add("list_shared_bank", [](TDataStream& ds) {
    auto b = Bank(1);
    auto l = TList::Create();
    l->AddLast(b);
    l->AddLast(nullptr);
    l->AddLast(b);
    ds.WriteObject(l);
  });
  // The lists hold each other, so they are cleared after the write; otherwise the references would
  // keep both alive.
  add("self_containing_list", [](TDataStream& ds) {
    auto l = TList::Create();
    auto inner = TList::Create();
    l->AddLast(l);
    l->AddLast(inner);
    inner->AddLast(l);
    ds.WriteObject(l);
    l->Clear();
    inner->Clear();
  });
  add("pixmaps_all_formats", [](TDataStream& ds) {
    for (Int f = 0; f < kPixelFormatCount; ++f) ds.WriteObject(Pixmap(3, 2, f));
  });
  add("image_shared_pixmap", [](TDataStream& ds) {
    auto pm = Pixmap(2, 2, 5);
    auto img = TImage::Create(2, 2, 3, 1);
    img->handle_x = 1.5f;
    img->pixmaps[0] = pm;
    img->pixmaps[2] = pm;
    auto list = TList::Create();
    list->AddLast(img);
    list->AddLast(pm);
    list->AddLast(TImage::Create());
    ds.WriteObject(list);
  });
  add("nested_lists_64", [](TDataStream& ds) {
    std::vector<Ref<TList>> lists;
    for (int i = 0; i < 64; ++i) {
      lists.push_back(TList::Create());
      if (i > 0) lists[static_cast<size_t>(i) - 1]->AddLast(lists.back());
    }
    lists.back()->AddLast(Bank(4));
    ds.WriteObject(lists.front());
  });
  // Object ids count from 1, so the last back reference is to id 300, which needs a second byte
  // (2C 01 00 00).
  add("three_hundred_banks_and_refs", [](TDataStream& ds) {
    std::vector<Ref<TBank>> banks;
    for (int i = 0; i < 300; ++i) banks.push_back(Bank(i % 3));
    for (auto& b : banks) ds.WriteObject(b);
    ds.WriteObject(banks[0]);
    ds.WriteObject(banks[299]);
  });
  add("bank_null_empty_list", [](TDataStream& ds) {
    ds.WriteObject(Bank(1));
    ds.WriteObject(nullptr);
    ds.WriteObject(TList::Create());
  });
  return out;
}

}  // namespace bp::testing
