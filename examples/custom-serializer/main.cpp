// custom-serializer: a type of this program's own (TScore), its serializer (TScoreDataType, tag
// "Example.Score.TScore"), a round trip of a list of scores through a data stream over a bank, and
// a file saved by the first version of the program read by this one. Exit status 0 when everything
// came back, 1 with the reason on standard error otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datastream/data_stream.h"
#include "datastream/module_startup.h"
#include "datastream/payload_text.h"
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

  String name;  // any text: it travels as UTF-8 (payload_text.h)
  Int points = 0;
  Ref<bp::TBank> moves;  // may be Null; may be shared with other scores
};

// Payload, version 2: the version Int 2, points Int, name as payload text (a byte count, then
// UTF-8), moves as a nested record.
//
// Version 1 wrote the name as a line, which keeps only the low 8 bits of each character and ends
// at a byte 0, 10 or 13: "Zoë" survived, an emoji or a Cyrillic name did not. The payload starts
// with its version, so the reader knows which layout follows and reads files of both versions; a
// change that old readers must refuse rather than misread would take a new tag instead. Fields
// are only ever added to the end under a new version, and old versions stay readable.
class TScoreDataType final : public bp::TDataType {
 public:
  static constexpr Int kVersion = 2;

  String Tag() const override { return u"Example.Score.TScore"; }

  bp::Int WriteObject(const ObjectRef& object, bp::TStream& stream) override {
    auto* score = dynamic_cast<TScore*>(object.get());
    if (!score)
      throw bp::DataStreamError(u"The score serializer cannot write " + object->ToString());
    stream.WriteInt(kVersion);
    stream.WriteInt(score->points);
    bp::WritePayloadText(stream, score->name);
    stream.WriteObject(score->moves);  // `stream` is the data stream: nested objects get records
    return 0;
  }

  ObjectRef ReadObject(bp::TStream& stream) override {
    auto score = bp::New<TScore>();
    const Int version = stream.ReadInt();
    if (version < 1 || version > kVersion) {
      throw bp::DataStreamError(String(u"Score payload version ") + version +
                                u" is not one this program reads (1 to " + kVersion + u")");
    }
    score->points = stream.ReadInt();
    if (version == 1) {
      // A line has no length of its own: bound it, so that garbage cannot grow it without end.
      if (!stream.ReadLineUpTo(score->name, kMaxName)) {
        throw bp::DataStreamError(String(u"Score name longer than ") + kMaxName + u" bytes");
      }
    } else {
      score->name = bp::ReadPayloadText(stream, kMaxName);
    }
    ObjectRef moves = stream.ReadObject();
    score->moves = moves.As<bp::TBank>();
    if (moves && !score->moves) throw bp::DataStreamError(u"Score moves are not a bank");
    return score;
  }

 private:
  static constexpr Int kMaxName = 256;  // bytes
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
  // The same moves: one bank in two scores. The name is Cyrillic with an emoji, which a line
  // could not carry.
  list->AddLast(NewScore("\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81 \xF0\x9F\x8E\xB2", 900, moves));
  list->AddLast(ada);  // the same score again: a back reference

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
  Check(second && second->name == u"\u0411\u043e\u0440\u0438\u0441 \U0001F3B2" &&
            second->points == 900,
        "the second score is Boris's 900, his name intact");
  Check(first->moves && first->moves->Size() == 4 &&
            std::memcmp(first->moves->Buf(), "\x01\x02\x03\x04", 4) == 0,
        "the moves came back");
  Check(first->moves == second->moves, "both scores share one bank of moves");
  Check(e[2] == e[0] && again == e[0], "Ada's score is one object in all three places");
  ObjectRef rest;
  Check(!reader->ReadObjectOrEnd(rest), "the file ends at a record boundary after the two records");

  // A save of version 1 of this program: one score, Zoë's 700 (the ë as the one byte 0xEB of a
  // line), no moves.
  static const unsigned char kSavedByVersion1[] = {
      1,   'E', 'x',  'a', 'm',  'p', 'l', 'e', '.', 'S', 'c', 'o',
      'r', 'e', '.',  'T', 'S',  'c', 'o', 'r', 'e', 13,  10,  // record kind 1 and the tag line
      1,   0,   0,    0,   0xBC, 2,   0,   0,                  // version 1, points 700
      'Z', 'o', 0xEB, 13,  10,                                 // the name as a line
      0};                                                      // no moves: a null record
  auto old = bp::TBank::Create(sizeof kSavedByVersion1);
  std::memcpy(old->Buf(), kSavedByVersion1, sizeof kSavedByVersion1);
  auto zoe = bp::TDataStream::WithStream(bp::CreateBankStream(old))->ReadObject().As<TScore>();
  Check(zoe && zoe->name == u"Zo\u00eb" && zoe->points == 700 && !zoe->moves,
        "the version 1 save reads as Zoe's 700");

  std::printf(
      "custom-serializer: ok: 3 scores in %d bytes, tag Example.Score.TScore, sharing kept, "
      "a version 1 save read\n",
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
