// The document model with a serializer written by hand for each type, as a program writes one
// (TDataType, through the data stream's public reads and writes, children by plain ReadObject and
// WriteObject recursion), beside the described types of our_document.cpp. Each payload is the
// one a described type writes for every record after its type's first: the fields in order,
// nothing between them. The reading makes the checks a careful reader makes (cut short, a bool
// that is neither 0 nor 1, a count or text above its maximum, text that is not UTF-8, a child of
// another type, a Null layer) and charges what it builds to the read budget before building it;
// the writing refuses what the reading would.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/our_document.h"
#include "bench/our_document_build.h"
#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/data_stream_error.h"
#include "blockpuzzle/platform/data.h"

namespace bp::bench {

namespace {

using Kind = DataStreamError::Kind;

// The longest name, in bytes of UTF-8 (a described text field's default).
constexpr Int kMaxTextBytes = Int{1} << 20;
// What a reference of a sequence costs a reader beyond its record (the described types' figure).
constexpr int64_t kReferenceCost = 16;

template <typename T>
Ref<TDataType>& TypeOf() {
  static Ref<TDataType> type;
  return type;
}

struct RawShape final : TData {
  int32_t kind = 0, z = 0, color = 0;
  float x = 0, y = 0, width = 0, height = 0;
  double rotation = 0;
  bool visible = true;
  std::string name;
  Ref<TDataType> DataType() const override { return TypeOf<RawShape>(); }
};

struct RawLayer final : TData {
  std::string name;
  std::vector<Ref<RawShape>> shapes;
  Ref<TDataType> DataType() const override { return TypeOf<RawLayer>(); }
};

struct RawProject final : TData {
  std::string title;
  std::vector<Ref<RawLayer>> layers;
  Ref<TDataType> DataType() const override { return TypeOf<RawProject>(); }
};

// ---- texts: an Int byte count, then UTF-8 ----

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF, no sequence cut short.
bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    if (end - p >= 8) {  // eight ASCII bytes at a time
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080u) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more;
    unsigned low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int k = 2; k <= more; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += more + 1;
  }
  return true;
}

void CheckText(const std::string& text, const char16_t* what) {
  if (text.size() > static_cast<size_t>(kMaxTextBytes))
    throw DataStreamError(String(what) + u" is longer than its maximum", Kind::kNotWritable);
  if (!IsUtf8(text)) throw DataStreamError(String(what) + u" is not UTF-8", Kind::kNotWritable);
}

void WriteText(TDataStream& ds, const std::string& text) {
  const Int n = static_cast<Int>(text.size());
  ds.ChargeRead(n, [&] { return ds.ValueBack(0, String(u"Text of ") + n + u" bytes"); });
  ds.WriteInt(n);
  ds.WriteBytes(text.data(), n);
}

std::string ReadText(TDataStream& ds, const char16_t* what) {
  const Int n = ds.ReadSize(what);
  std::string text;
  if (n == 0) return text;
  auto subject = [&] { return ds.ValueBack(4, String(what) + u" " + n); };
  if (n > kMaxTextBytes) ds.RaiseBadValue(subject(), u"is more than the field takes");
  auto back = [&](int64_t got) { return ds.ValueBack(got + 4, String(what) + u" " + n); };
  if (ds.ClaimBlock(n, n, subject)) {
    text.resize(static_cast<size_t>(n));
    ds.ReadBlock(text.data(), n, back);
  } else {
    const std::vector<uint8_t> block = ds.ReadGrowingBlock(n, back);
    text.assign(block.begin(), block.end());
  }
  if (!IsUtf8(text)) ds.RaiseBadValue(back(n), u"is not UTF-8");
  return text;
}

// ---- sequences of references: an Int count, then each record ----

// Before reading a sequence of `count` references: charged whole when the stream holds a byte
// for each (then reserved), else one by one by `each` as they come.
bool ClaimReferences(TDataStream& ds, Int count, const char16_t* what) {
  const int64_t left = ds.BytesLeft(count);
  if (left >= 0 && left < count) return false;
  ds.ChargeRead(count * kReferenceCost,
                [&] { return ds.ValueBack(4, String(what) + u" " + count); });
  return true;
}

template <typename U, typename Out>
void ReadReferences(TDataStream& ds, Out& out, const char16_t* what, bool notNull) {
  const Int count = ds.ReadSize(what);
  const bool claimed = ClaimReferences(ds, count, what);
  if (claimed) out.reserve(static_cast<size_t>(count));
  for (Int i = 0; i < count; ++i) {
    if (!claimed) {
      ds.ChargeRead(kReferenceCost, [&] {
        return ds.ValueBack(0, String(what) + u" " + count + u", element " + i);
      });
    }
    const int64_t at = ds.Pos();
    ObjectRef child = ds.ReadObject();
    Ref<U> held = child.As<U>();
    if ((child && !held) || (notNull && !child)) {
      ds.RaiseBadValue(ds.ValueBack(ds.Pos() - at, String(what) + u" " + count + u", element " + i),
                       child ? u"holds an object of another type" : u"is Null");
    }
    out.push_back(std::move(held));
  }
}

template <typename U>
void WriteReferences(TDataStream& ds, const std::vector<Ref<U>>& refs, const char16_t* what) {
  const Int count = static_cast<Int>(refs.size());
  ds.ChargeRead(count * kReferenceCost,
                [&] { return ds.ValueBack(0, String(what) + u" " + count); });
  ds.WriteInt(count);
  for (const Ref<U>& r : refs) ds.WriteObject(r);
}

// ---- the serializers ----

class ShapeType final : public TDataType {
 public:
  String Tag() const override { return u"Bench.Raw.Shape"; }

  void CheckWritable(const ObjectRef& object) const override {
    CheckText(static_cast<const RawShape&>(*object).name, u"Bench.Raw.Shape name");
  }

  Int WriteObject(const ObjectRef& object, TStream& stream) override {
    TDataStream& ds = DataStreamToWrite(stream);
    const auto& s = static_cast<const RawShape&>(*object);
    ds.WriteInt(s.kind);
    ds.WriteInt(s.z);
    ds.WriteInt(s.color);
    ds.WriteFloat(s.x);
    ds.WriteFloat(s.y);
    ds.WriteFloat(s.width);
    ds.WriteFloat(s.height);
    ds.WriteBytes(&s.rotation, 8);
    ds.WriteByte(s.visible ? 1 : 0);
    WriteText(ds, s.name);
    return 0;
  }

  ObjectRef ReadObject(TStream& stream) override {
    TDataStream& ds = DataStreamOf(stream);
    auto s = New<RawShape>();
    s->kind = ds.ReadInt(u"Bench.Raw.Shape kind");
    s->z = ds.ReadInt(u"Bench.Raw.Shape z");
    s->color = ds.ReadInt(u"Bench.Raw.Shape color");
    s->x = ds.ReadFloat(u"Bench.Raw.Shape x");
    s->y = ds.ReadFloat(u"Bench.Raw.Shape y");
    s->width = ds.ReadFloat(u"Bench.Raw.Shape width");
    s->height = ds.ReadFloat(u"Bench.Raw.Shape height");
    ds.ReadBytes(&s->rotation, 8);  // a payload cut short raises
    const Int visible = ds.ReadByte();
    if (visible > 1) {
      ds.RaiseBadValue(ds.ValueBack(1, String(u"Bench.Raw.Shape visible ") + visible),
                       u"is neither 0 nor 1");
    }
    s->visible = visible != 0;
    s->name = ReadText(ds, u"Bench.Raw.Shape name length");
    return s;
  }
};

class LayerType final : public TDataType {
 public:
  String Tag() const override { return u"Bench.Raw.Layer"; }

  void CheckWritable(const ObjectRef& object) const override {
    CheckText(static_cast<const RawLayer&>(*object).name, u"Bench.Raw.Layer name");
  }

  Int WriteObject(const ObjectRef& object, TStream& stream) override {
    TDataStream& ds = DataStreamToWrite(stream);
    const auto& layer = static_cast<const RawLayer&>(*object);
    WriteText(ds, layer.name);
    WriteReferences(ds, layer.shapes, u"Bench.Raw.Layer shapes count");
    return 0;
  }

  ObjectRef ReadObject(TStream& stream) override {
    TDataStream& ds = DataStreamOf(stream);
    auto layer = New<RawLayer>();
    layer->name = ReadText(ds, u"Bench.Raw.Layer name length");
    ReadReferences<RawShape>(ds, layer->shapes, u"Bench.Raw.Layer shapes count", false);
    return layer;
  }
};

class ProjectType final : public TDataType {
 public:
  String Tag() const override { return u"Bench.Raw.Project"; }

  void CheckWritable(const ObjectRef& object) const override {
    const auto& p = static_cast<const RawProject&>(*object);
    CheckText(p.title, u"Bench.Raw.Project title");
    for (const Ref<RawLayer>& layer : p.layers) {
      if (!layer) throw DataStreamError(u"Bench.Raw.Project layers holds Null", Kind::kNotWritable);
    }
  }

  Int WriteObject(const ObjectRef& object, TStream& stream) override {
    TDataStream& ds = DataStreamToWrite(stream);
    const auto& p = static_cast<const RawProject&>(*object);
    WriteText(ds, p.title);
    WriteReferences(ds, p.layers, u"Bench.Raw.Project layers count");
    return 0;
  }

  ObjectRef ReadObject(TStream& stream) override {
    TDataStream& ds = DataStreamOf(stream);
    auto p = New<RawProject>();
    p->title = ReadText(ds, u"Bench.Raw.Project title length");
    ReadReferences<RawLayer>(ds, p->layers, u"Bench.Raw.Project layers count", true);
    return p;
  }
};

}  // namespace

void StartNativeDocument() {
  static const bool made = [] {
    TypeOf<RawShape>() = New<ShapeType>();
    TypeOf<RawLayer>() = New<LayerType>();
    TypeOf<RawProject>() = New<ProjectType>();
    return true;
  }();
  (void)made;
}

ObjectRef BuildNativeDocument() { return BuildDocumentOf<RawProject, RawLayer, RawShape>(); }

std::string CheckNativeDocument(const ObjectRef& loaded) {
  return CheckDocumentOf<RawProject, RawLayer, RawShape>(loaded);
}

}  // namespace bp::bench
