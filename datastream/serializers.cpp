// Placeholder start-ups until the serializers land.
#include "datastream/serializers.h"

#include "platform/bank.h"

namespace bp {

void InitDataStreamModule() {}
void InitListModule() {}
void InitBankModule() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterBankStreamFactory();
}
void InitPixmapModule() {}
void InitImageModule() {}

}  // namespace bp
