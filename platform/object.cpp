#include "blockpuzzle/platform/object.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <typeinfo>

namespace bp {

String Object::ToString() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Object@%p", static_cast<const void*>(this));
  return Ascii(buf);
}

namespace {

// Releasing an object releases what it holds, which may release what that holds, and so on: a
// chain a million objects long would take a million nested destructors. Past this many nested
// Destroy calls on a thread, objects to destroy wait on the thread's own list, which the
// outermost Destroy empties, so the stack stays flat whatever the depth (CPython's "trashcan").
constexpr int kDestroyNesting = 64;

// Plain data, so that it needs no destructor: objects released while a thread ends (or the
// process, after its thread-locals are gone) still find it whole. Its memory is given back each
// time the outermost Destroy has emptied it.
struct Trashcan {
  int nesting;
  size_t size;
  size_t capacity;
  const Object** waiting;
};

#if defined(__ELF__)
// Initial-exec: read without a call into the dynamic linker, in the shared library too.
[[gnu::tls_model("initial-exec")]]
#endif
thread_local Trashcan trashcan{};

// Puts `object` on the waiting list; false when there is no memory for it.
bool Wait(Trashcan& t, const Object* object) noexcept {
  if (t.size == t.capacity) {
    const size_t capacity = t.capacity ? 2 * t.capacity : 256;
    void* grown = std::realloc(t.waiting, capacity * sizeof(const Object*));
    if (!grown) return false;
    t.waiting = static_cast<const Object**>(grown);
    t.capacity = capacity;
  }
  t.waiting[t.size++] = object;
  return true;
}

}  // namespace

void Object::Destroy() const noexcept {
  Trashcan& t = trashcan;
  // Without memory to wait in, the object is destroyed at once, as deep as it is.
  if (t.nesting >= kDestroyNesting && Wait(t, this)) return;
  ++t.nesting;
  delete this;
  if (t.nesting == 1 && t.waiting) {
    while (t.size > 0) delete t.waiting[--t.size];
    std::free(t.waiting);
    t.waiting = nullptr;
    t.capacity = 0;
  }
  --t.nesting;
}

// Compares unsigned integers because `<` on pointers to unrelated objects has no specified result,
// and returns a sign because a difference could overflow.
Int Object::Compare(const Object* other) const {
  const auto a = reinterpret_cast<uintptr_t>(this);
  const auto b = reinterpret_cast<uintptr_t>(other);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// A null or non-string `other` makes the cast yield null, and address order decides. Texts order
// by UTF-16 code unit, so U+1F600 (D83D DE00) sorts before U+FF00.
Int TString::Compare(const Object* other) const {
  const auto* s = dynamic_cast<const TString*>(other);
  if (!s) return Object::Compare(other);
  const int c = _text.compare(s->_text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

String IntToString(Int value) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  return String(buf, buf + n);
}

String operator+(const String& s, Int value) {
  String out = s;
  out += IntToString(value);
  return out;
}

String operator+(String&& s, Int value) {
  s += IntToString(value);
  return std::move(s);
}

void PrintTo(const String& text, std::ostream* os) { *os << '"' << ToUtf8(text) << '"'; }

String Ascii(std::string_view text) {
  String out;
  out.reserve(text.size());
  // Going through unsigned char keeps a byte such as 0xE9 from being sign-extended to 0xFFE9 where
  // char is signed.
  for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
  return out;
}

String FromUtf8(std::string_view in) {
  String out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
      len = (c & 0xE0) == 0xC0 ? 2 : ((c & 0xF0) == 0xE0 ? 3 : 4);
      if (i + len <= in.size()) {
        // The shifted mask strips the length marker from the lead byte: for C3 A9, len is 2, v
        // starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
        uint32_t v = c & (0x7F >> len);
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          const unsigned char cc = static_cast<unsigned char>(in[i + k]);
          if ((cc & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, values beyond Unicode's range and encoded surrogates. Falling
        // back to len 1 rescans the bytes that follow, so C0 80 becomes two U+FFFD and a valid
        // character after a broken lead byte is kept.
        if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
        } else {
          len = 1;
        }
      } else {
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper ten bits give D83D and its lower ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string ToUtf8(const String& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace bp
