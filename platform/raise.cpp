#include "platform/raise.h"

#include <cstdio>
#include <cstdlib>

namespace bp {

Raised::Raised(String text) : _text(std::move(text)), _utf8(ToUtf8(_text)) {}

TStreamReadException::TStreamReadException() : TStreamException(u"Error reading from stream") {}

TStreamWriteException::TStreamWriteException() : TStreamException(u"Error writing to stream") {}

namespace {
[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::exit(-1);
}
}  // namespace

int RunMain(const std::function<int()>& body) {
  try {
    return body();
  } catch (const Raised& e) {
    Die(e.what());
  } catch (const std::exception& e) {
    Die(e.what());
  } catch (...) {
    Die("Unhandled exception");
  }
}

}  // namespace bp
