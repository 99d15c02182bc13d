/*
 * Creates the serializers and stream factories and hands them to the chains and classes that use
 * them. Each function does its work on the first call and returns at once on later ones, so
 * modules can be started singly, together or in both ways.
 */
#include "blockpuzzle/datastream/module_startup.h"

#include "blockpuzzle/datastream/data_stream_factory.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "datastream/bank_data_type.h"
#include "datastream/image_data_type.h"
#include "datastream/list_data_type.h"
#include "datastream/pixmap_data_type.h"

namespace bp {

void InitDataStreamModule() {
  // Set before the work below, so a call made again from inside it returns at once instead of
  // registering twice.
  static bool done = false;
  if (done) return;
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
  // The constructor also records the instance that the image's static Describe and Steps use.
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
