// URL opening: protocol and path, the factory chain newest first, files, banks and streams.
#include <gtest/gtest.h>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/stream.h"
#include "tests/platform/test_streams.h"

namespace bp {
namespace {

// Accepts one protocol and records every request it is offered.
class RecordingFactory final : public TStreamFactory {
 public:
  explicit RecordingFactory(String accepts) : _accepts(std::move(accepts)) {}

  // Each request is recorded before the protocol is compared, so `seen` also holds the refused
  // ones. The null returned on a refusal lets the search go on to the next older factory.
  Ref<TStream> CreateStream(const ObjectRef& url, const String& protocol, const String& path,
                            Int readable, Int writeable) override {
    seen.push_back({url, protocol, path, readable, writeable});
    if (protocol != _accepts) return nullptr;
    // Kept so that a test can check by identity which factory's stream came back; a later accepted
    // request replaces it.
    answered = New<TStream>();
    return answered;
  }

  struct Request {
    ObjectRef url;
    String protocol, path;
    Int readable, writeable;
  };
  std::vector<Request> seen;
  Ref<TStream> answered;

 private:
  String _accepts;
};

TEST(OpenStreamUrl, SplitsAtTheFirstDoubleColonAndLowersAsciiLetters) {
  auto f = New<RecordingFactory>(u"zz-proto");  // accepts nothing below; only records
  struct Case {
    String url, protocol, path;
  };
  // The split takes the first pair of colons and leaves the rest alone: in "a:b:::c" that pair
  // starts at index 3, so the third colon stays in the path as ":c".
  const Case cases[] = {
      {u"ZZ-Proto::a/b", u"zz-proto", u"a/b"},
      {u"rec::a::b", u"rec", u"a::b"},
      {u"::path", u"", u"path"},
      {u"rec::", u"rec", u""},
      {u"\u00c4X\u0130::p", u"\u00c4x\u0130", u"p"},  // only A..Z are lowered
      {u"a:b:::c", u"a:b", u":c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.url));
    // The same factory serves every case, so without this `seen[0]` would still be the first
    // case's request.
    f->seen.clear();
    OpenStreamUrl(c.url, 1, 0);
    ASSERT_FALSE(f->seen.empty());
    EXPECT_EQ(f->seen[0].protocol, c.protocol);
    EXPECT_EQ(f->seen[0].path, c.path);
    EXPECT_EQ(f->seen[0].url->ToString(), c.url);  // the url object itself is passed on
  }
}

TEST(OpenStreamUrl, AsksTheNewestFactoryFirstAndStopsAtTheFirstStream) {
  // Creating a factory puts it at the head of the chain, so the order of these three lines is the
  // order under test. `older` and `newer` accept the same protocol, and only their position
  // decides between them.
  auto older = New<RecordingFactory>(u"both");
  auto newer = New<RecordingFactory>(u"both");
  auto nobody = New<RecordingFactory>(u"other");
  EXPECT_EQ(StreamFactoryHead(), nobody);
  EXPECT_EQ(nobody->Succ(), newer);

  auto s = OpenStreamUrl(u"BOTH::x", 0, 1);
  EXPECT_EQ(s, newer->answered);
  EXPECT_TRUE(older->seen.empty());
  ASSERT_EQ(newer->seen.size(), 1u);
  EXPECT_EQ(newer->seen[0].readable, 0);
  EXPECT_EQ(newer->seen[0].writeable, 1);
  EXPECT_EQ(nobody->seen.size(), 1u);

  // This is the first request to reach `older`, since the one before stopped at `newer`; hence its
  // count of 1 below.
  EXPECT_FALSE(OpenStreamUrl(u"unknown::x", 1, 0));  // every factory asked, none accepts
  EXPECT_EQ(older->seen.size(), 1u);
}

TEST(OpenStreamUrl, ATextWithoutDoubleColonIsAFileAndNoFactoryIsAsked) {
  auto f = New<RecordingFactory>(u"never");
  testing::TempPath path("url");
  auto w = OpenStreamUrl(path.Text(), 0, 1);
  ASSERT_TRUE(w);
  w->WriteInt(5);
  w->Close();
  auto r = ReadStream(path.Text());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ReadInt(), 5);
  EXPECT_FALSE(ReadStream(path.Text() + u".missing"));
  EXPECT_TRUE(f->seen.empty());
}

TEST(OpenStreamUrl, BanksOpenThroughTheBankFactoryTextsNever) {
  RegisterBankStreamFactory();
  auto bank = TBank::Create(0);
  auto s = OpenStreamUrl(ObjectRef(bank), 1, 1);
  ASSERT_TRUE(s);
  // The empty bank grows by the four bytes written, lowest byte first, so 0x0D lands at index 0.
  s->WriteInt(0x0A0B0C0D);
  EXPECT_EQ(bank->Size(), 4);
  EXPECT_EQ(bank->Buf()[0], 0x0D);
  // The bank factory heads the chain but lets every text through to older factories.
  auto inner = New<RecordingFactory>(u"bank");
  RegisterBankStreamFactory();
  // The url is a text here, not a bank object, so even the protocol name "bank" ends at `inner`.
  EXPECT_EQ(OpenStreamUrl(u"bank::x", 1, 0), inner->answered);
  EXPECT_FALSE(OpenStreamUrl(ObjectRef(New<Object>()), 1, 0));
  EXPECT_FALSE(OpenStreamUrl(ObjectRef(), 1, 0));
}

TEST(OpenStreamUrl, AStreamComesBackWrapped) {
  auto bank = TBank::Create(0);
  auto inner = CreateBankStream(bank);
  auto s = OpenStreamUrl(ObjectRef(inner), 1, 1);
  ASSERT_TRUE(s.Is<TStreamWrapper>());
  EXPECT_EQ(s.As<TStreamWrapper>()->Stream(), inner);
  // A write to the wrapper goes through `inner` into the bank, which grows from 0 to 1 byte.
  s->WriteByte(9);
  EXPECT_EQ(bank->Size(), 1);
}

}  // namespace
}  // namespace bp
