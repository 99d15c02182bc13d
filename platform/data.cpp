#include "blockpuzzle/platform/data.h"

namespace bp {

namespace {
Ref<TDataType>& Head() {
  static Ref<TDataType>* head = new Ref<TDataType>();  // the chain lives until the process ends
  return *head;
}

}  // namespace

TDataType::TDataType() : _succ(Head()) {
  // Every thread's streams hold the serializer at once: its count must never change.
  MakeImmortal();
  Head() = Ref<TDataType>(this);
}

TDataType::TDataType(Unlisted) { MakeImmortal(); }

void TDataType::CheckWritable(const ObjectRef&) const {}

Int TDataType::ReadCyclicObject(const ObjectRef&, TStream&) { return 0; }

const Ref<TDataType>& DataTypeHead() { return Head(); }

Ref<TDataType> FindDataType(const String& tag) {
  for (TDataType* t = Head().get(); t; t = t->Succ().get()) {
    if (t->Tag() == tag) return Ref<TDataType>(t);
  }
  return nullptr;
}

Ref<TDataId> TDataId::Create(Int id) {
  auto d = New<TDataId>();
  d->id = id;
  return d;
}

Int TDataId::Compare(const Object* other) const {
  const auto* o = dynamic_cast<const TDataId*>(other);
  // An object of another kind counts as id 0. The unsigned subtraction wraps instead of
  // overflowing.
  const uint32_t theirs = o ? static_cast<uint32_t>(o->id) : 0u;
  return static_cast<Int>(static_cast<uint32_t>(id) - theirs);
}

}  // namespace bp
