/*
 * Installs the data stream factory and the serializers of lists, banks, pixmaps and images, each
 * at most once per process. StartDataStreams runs all the steps in a fixed order, factory first. A
 * module can also be initialised alone, since each function keeps its own flag.
 */
#include "datastream/module_startup.h"

#include "datastream/bank_data_type.h"
#include "datastream/data_stream_factory.h"
#include "datastream/image_data_type.h"
#include "datastream/list_data_type.h"
#include "datastream/pixmap_data_type.h"
#include "platform/bank.h"
#include "platform/list.h"
#include "platform/pixmap.h"

namespace bp {

void InitDataStreamModule() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a nested call returns at once and a setup that throws is not retried.
  done = true;
  New<TDataStreamFactory>();  // held by the factory chain from now on
}

void InitListModule() {
  static bool done = false;
  if (done) return;
  done = true;
  TList::SetDataType(New<TListDataType>());
}

void InitBankModule() {
  static bool done = false;
  if (done) return;
  done = true;
  TBank::SetDataType(New<TBankDataType>());
  RegisterBankStreamFactory();
}

void InitPixmapModule() {
  static bool done = false;
  if (done) return;
  done = true;
  TPixmap::SetDataType(New<TPixmapDataType>());
}

void InitImageModule() {
  static bool done = false;
  if (done) return;
  done = true;
  TImage::SetDataType(New<TImageDataType>());
}

void StartDataStreams() {
  static bool started = false;
  if (started) return;
  started = true;
  InitDataStreamModule();
  InitListModule();
  InitBankModule();
  InitPixmapModule();
  InitImageModule();
}

}  // namespace bp
