// The platform's object model: the root `Object`, the one handle type `Ref<T>`, 16-bit strings
// and the boxed string object that lets text travel where an object is expected (map keys, list
// values, stream URLs).
//
// Objects are reference-counted through an intrusive, single-threaded count. A `Ref<T>` is the
// only owner; raw `T*` and `T&` borrow. An object is released when its last `Ref` goes away, so
// a cycle of strong references (a list that contains itself) lives until one of its links is
// cleared by hand.
//
// Threads: an object and the handles to it belong to one thread at a time, since the count is
// not atomic; a graph may move to another thread whole. Immortal objects (the serializers and the
// stream factories) are the exception: their count never changes, so every thread holds them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/export.h"

namespace bp {

using Int = int32_t;
using Float = float;
using Double = double;

// The allocator of `String`: std::allocator itself, under a name of this namespace. A class
// template's arguments bring their namespaces into argument-dependent lookup, so `text + 5`
// finds the `operator+(const String&, Int)` below from any namespace, with no `using`; with
// std::u16string only namespace std would be searched and the call would fail to compile.
template <typename T>
struct TextAllocator : std::allocator<T> {
  TextAllocator() noexcept = default;
  template <typename U>
  TextAllocator(const TextAllocator<U>&) noexcept {}  // NOLINT: rebinding, as std::allocator
};

// Text in 16-bit code units. Views of it are std::u16string_view; it is not a std::u16string
// (the allocator differs), so convert with `String(view)` where one is met.
using String = std::basic_string<char16_t, std::char_traits<char16_t>, TextAllocator<char16_t>>;

// ---------------------------------------------------------------------------------------------
// Root object
// ---------------------------------------------------------------------------------------------

class TData;

class BP_API Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // A short text naming the object; the default names its dynamic type and address.
  virtual String ToString() const;

  // Orders this object against `other` (which may be null): negative, 0 or positive.
  // The default orders by address, so two distinct objects are never equal.
  virtual Int Compare(const Object* other) const;

  // True when `Compare` is the default address order. Ordered containers use it to compare
  // identity keys without a virtual call.
  virtual bool ComparesByIdentity() const { return true; }

  // This object as a data object (platform/data.h), or nullptr when it is none: the answer of
  // dynamic_cast<TData*>, by one virtual call instead of a walk through the class hierarchy, for
  // the data stream's writer, which asks it of every object it meets.
  virtual TData* AsData() noexcept { return nullptr; }

  // An immortal object's count never changes (see MakeImmortal): these only read it then. Always
  // inlined: the test must not turn every handle's destructor into a call.
  [[gnu::always_inline]] void Retain() const noexcept {
    if (_refs >= 0) ++_refs;
  }
  [[gnu::always_inline]] void Release() const noexcept {
    if (_refs >= 0 && --_refs == 0) Destroy();
  }
  // The strong references held; kImmortal for an immortal object.
  int32_t RefCount() const noexcept { return _refs; }
  static constexpr int32_t kImmortal = -1;

 protected:
  // Makes this object live until the process ends, its count fixed for good: handles on any
  // thread may then hold it at once, since none of them writes to it. For objects that every
  // thread shares and nothing frees (serializers, stream factories), made so at start-up, while
  // one thread alone can see them.
  void MakeImmortal() const noexcept { _refs = kImmortal; }

 private:
  // Out of line, so that the compiler does not see a delete behind every handle's destructor.
  void Destroy() const noexcept;
  mutable int32_t _refs = 0;
};

// ---------------------------------------------------------------------------------------------
// Handle
// ---------------------------------------------------------------------------------------------

// A strong reference to a platform object; the empty handle is Null.
template <typename T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : _p(p) {  // NOLINT: a raw pointer from New or `this` becomes owned
    if (_p) _p->Retain();
  }
  Ref(const Ref& o) noexcept : Ref(o._p) {}
  Ref(Ref&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(o.get()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : _p(o.release()) {}
  ~Ref() {
    if (_p) _p->Release();
  }

  Ref& operator=(Ref o) noexcept {
    std::swap(_p, o._p);
    return *this;
  }

  T* get() const noexcept { return _p; }
  T* operator->() const noexcept { return _p; }
  T& operator*() const noexcept { return *_p; }
  explicit operator bool() const noexcept { return _p != nullptr; }

  // Gives up ownership without releasing; the caller takes over the count.
  T* release() noexcept { return std::exchange(_p, nullptr); }

  // "Is a U": the object as a U, or Null when it is not one.
  template <typename U>
  Ref<U> As() const noexcept {
    return Ref<U>(dynamic_cast<U*>(_p));
  }
  template <typename U>
  bool Is() const noexcept {
    return dynamic_cast<U*>(_p) != nullptr;
  }

 private:
  T* _p = nullptr;
};

template <typename T, typename U>
bool operator==(const Ref<T>& a, const Ref<U>& b) noexcept {
  return static_cast<const void*>(a.get()) == static_cast<const void*>(b.get());
}
template <typename T>
bool operator==(const Ref<T>& a, std::nullptr_t) noexcept {
  return a.get() == nullptr;
}

template <typename T, typename... Args>
Ref<T> New(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

using ObjectRef = Ref<Object>;

// `dynamic_cast<U*>(p)`, with a shortcut for hot paths: an object whose dynamic type is exactly
// `Exact` (a U) is cast statically, without the walk through the class hierarchy. Any other object
// goes through dynamic_cast, so the answer is always the same.
template <typename U, typename Exact = U, typename T>
U* FastCast(T* p) noexcept {
  static_assert(std::is_convertible_v<Exact*, U*>);
  if (!p) return nullptr;
  if (&typeid(*p) == &typeid(Exact)) return static_cast<U*>(static_cast<Exact*>(p));
  return dynamic_cast<U*>(p);
}

// ---------------------------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------------------------

// An immutable text as an object. Compares by text (code unit by code unit), not by identity.
class BP_API TString final : public Object {
 public:
  explicit TString(String text) : _text(std::move(text)) {}
  static Ref<TString> Create(String text) { return New<TString>(std::move(text)); }

  const String& Text() const noexcept { return _text; }
  String ToString() const override { return _text; }
  Int Compare(const Object* other) const override;
  bool ComparesByIdentity() const override { return false; }

 private:
  String _text;
};

// Decimal text of an Int: a minus sign for negative values, no leading zeros or spaces.
BP_API String IntToString(Int value);

// Joining a string and an Int writes the Int in decimal. Found by argument-dependent lookup
// (see TextAllocator), so no `using` is needed outside namespace bp.
BP_API String operator+(const String& s, Int value);
BP_API String operator+(String&& s, Int value);

// Prints the text as UTF-8 in quotes; test frameworks that look for PrintTo (GoogleTest) use it.
BP_API void PrintTo(const String& text, std::ostream* os);

// Conversions at the operating-system boundary. `FromUtf8` decodes UTF-8 into 16-bit units
// (invalid bytes become U+FFFD); `ToUtf8` encodes, pairing surrogates where they pair.
BP_API String FromUtf8(std::string_view utf8);
BP_API std::string ToUtf8(const String& text);

// ASCII text to a String; every byte becomes the code unit of the same value.
BP_API String Ascii(std::string_view text);

}  // namespace bp
