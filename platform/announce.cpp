/*
 * Passes non-empty text, converted to UTF-8, to the one installed sink; without a sink it is
 * dropped.
 */
#include "blockpuzzle/platform/announce.h"

namespace bp {

namespace {
AnnounceSink& Sink() {
  static AnnounceSink sink = nullptr;
  return sink;
}
}  // namespace

void SetAnnouncer(AnnounceSink sink) { Sink() = sink; }

void Announce(const String& text) {
  if (const AnnounceSink sink = Sink(); sink && !text.empty()) sink(ToUtf8(text));
}

}  // namespace bp
