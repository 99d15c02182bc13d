// custom-serializer: a type of this program's own (TScore), its serializer (TScoreDataType, tag
// "Example.Score.TScore"), and a round trip of a list of scores through a data stream over a bank.
// Exit status 0 when everything came back, 1 with the reason on standard error otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datastream/data_stream.h"
#include "datastream/module_startup.h"
#include "platform/bank.h"
#include "platform/list.h"
#include "platform/raise.h"

namespace {

using bp::Int;
using bp::ObjectRef;
using bp::Ref;
using bp::String;

// ---------------------------------------------------------------------------------------------
// The program's own data type
// ---------------------------------------------------------------------------------------------

class TScore final : public bp::TData {
 public:
  Ref<bp::TDataType> DataType() const override { return Serializer(); }

  // The one serializer of scores, made by `InitScoreModule`.
  static Ref<bp::TDataType>& Serializer() {
    static Ref<bp::TDataType> type;
    return type;
  }

  String name;  // 8-bit characters: it travels as a line
  Int points = 0;
  Ref<bp::TBank> moves;  // may be Null; may be shared with other scores
};

// Payload: points Int, name as a line (its bytes, then 13, 10), moves as a nested record.
class TScoreDataType final : public bp::TDataType {
 public:
  String Tag() const override { return u"Example.Score.TScore"; }

  bp::Int WriteObject(const ObjectRef& object, bp::TStream& stream) override {
    auto* score = dynamic_cast<TScore*>(object.get());
    if (!score)
      throw bp::DataStreamError(u"The score serializer cannot write " + object->ToString());
    stream.WriteInt(score->points);
    if (!stream.WriteLine(score->name)) throw bp::TStreamWriteException();
    stream.WriteObject(score->moves);  // `stream` is the data stream: nested objects get records
    return 0;
  }

  ObjectRef ReadObject(bp::TStream& stream) override {
    auto score = bp::New<TScore>();
    score->points = stream.ReadInt();
    // A line has no length of its own: bound it, so that garbage cannot grow it without end.
    if (!stream.ReadLineUpTo(score->name, kMaxNameLine)) {
      throw bp::DataStreamError(String(u"Score name longer than ") + kMaxNameLine + u" bytes");
    }
    ObjectRef moves = stream.ReadObject();
    score->moves = moves.As<bp::TBank>();
    if (moves && !score->moves) throw bp::DataStreamError(u"Score moves are not a bank");
    return score;
  }

 private:
  static constexpr Int kMaxNameLine = 256;
};

// Constructing the serializer puts it at the head of the serializer chain for good; do it once,
// after StartDataStreams and before the first stream with scores is read.
void InitScoreModule() {
  if (!TScore::Serializer()) TScore::Serializer() = bp::New<TScoreDataType>();
}

// ---------------------------------------------------------------------------------------------
// The round trip
// ---------------------------------------------------------------------------------------------

Ref<TScore> NewScore(const char* name, Int points, Ref<bp::TBank> moves) {
  auto score = bp::New<TScore>();
  score->name = bp::FromUtf8(name);
  score->points = points;
  score->moves = std::move(moves);
  return score;
}

void Check(bool ok, const char* what) {
  if (!ok) throw bp::Raised(bp::FromUtf8(std::string("check failed: ") + what));
}

int Run() {
  bp::StartDataStreams();
  InitScoreModule();

  auto moves = bp::TBank::Create(4);
  std::memcpy(moves->Buf(), "\x01\x02\x03\x04", 4);
  auto ada = NewScore("Ada", 1200, moves);
  auto list = bp::TList::Create();
  list->AddLast(ada);
  list->AddLast(NewScore("Brian", 900, moves));  // the same moves: one bank in two scores
  list->AddLast(ada);                            // the same score again: a back reference

  auto file = bp::TBank::Create(0);  // the "file": a bank that grows as the stream writes
  auto writer = bp::TDataStream::WithStream(bp::CreateBankStream(file));
  writer->WriteObject(list);
  writer->WriteObject(ada);  // at the top level too: still a back reference

  auto reader = bp::TDataStream::WithStream(bp::CreateBankStream(file));
  auto back = reader->ReadObject().As<bp::TList>();
  ObjectRef again = reader->ReadObject();
  Check(back && back->Count() == 3, "a list of three comes back");
  std::vector<ObjectRef> e(back->begin(), back->end());
  auto first = e[0].As<TScore>();
  auto second = e[1].As<TScore>();
  Check(first && first->name == u"Ada" && first->points == 1200, "the first score is Ada's 1200");
  Check(second && second->name == u"Brian" && second->points == 900,
        "the second score is Brian's 900");
  Check(first->moves && first->moves->Size() == 4 &&
            std::memcmp(first->moves->Buf(), "\x01\x02\x03\x04", 4) == 0,
        "the moves came back");
  Check(first->moves == second->moves, "both scores share one bank of moves");
  Check(e[2] == e[0] && again == e[0], "Ada's score is one object in all three places");
  std::printf(
      "custom-serializer: ok: 3 scores in %d bytes, tag Example.Score.TScore, sharing kept\n",
      static_cast<int>(file->Size()));
  return 0;
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const bp::Raised& e) {
    std::fprintf(stderr, "custom-serializer: %s\n", e.what());
    return 1;
  }
}
