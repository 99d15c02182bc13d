/*
 * Builds the texts of raised values and turns an exception that nothing caught into a line on
 * standard error and an exit status.
 */
#include "blockpuzzle/platform/raise.h"

#include <cstdio>
#include <cstdlib>

namespace bp {

// The UTF-8 copy is made from _text, not from the moved-out parameter, so _text must stay declared
// before _utf8.
Raised::Raised(String text) : _text(std::move(text)), _utf8(ToUtf8(_text)) {}

TStreamReadException::TStreamReadException() : TStreamException(u"Error reading from stream") {}

TStreamWriteException::TStreamWriteException() : TStreamException(u"Error writing to stream") {}

int ReportUnhandledException() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {  // Raised included
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception\n");
  }
  std::fflush(stderr);
  return -1;
}

int RunMain(const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    std::exit(ReportUnhandledException());
  }
}

}  // namespace bp
