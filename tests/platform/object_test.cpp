/*
 * Checks text joining and UTF-8 conversion, object comparison, reference counts and casts, and how
 * RunMain turns a program's outcome into an exit status. The cases share no state. The failing
 * RunMain case runs in a child process, because it ends the process it runs in.
 */
#include "blockpuzzle/platform/object.h"

#include <gtest/gtest.h>

#include "blockpuzzle/platform/raise.h"

namespace bp {
namespace {

TEST(String, JoiningAnIntWritesDecimal) {
  EXPECT_EQ(String(u"FPS: ") + 0, u"FPS: 0");
  EXPECT_EQ(String(u"a") + -12 + u"," + 345, u"a-12,345");
  EXPECT_EQ(String(u"") + INT32_MIN, u"-2147483648");
}

TEST(String, Utf8RoundTripAtTheSystemBoundary) {
  const String s = u"Gr\u00fc\u00dfe \u20ac \U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
  // The byte 0xFF never occurs in UTF-8, so it becomes U+FFFD and the letter after it survives.
  // The literal is split because "\xffa" would be read as one hex escape.
  EXPECT_EQ(FromUtf8("\xff"
                     "a"),
            u"\ufffda");
}

TEST(Object, CompareOrdersByAddressAndStringsByText) {
  auto a = New<Object>();
  auto b = New<Object>();
  EXPECT_EQ(a->Compare(a.get()), 0);
  // Which object has the lower address is unknown, so only the opposite signs can be checked.
  EXPECT_EQ(a->Compare(b.get()), -b->Compare(a.get()));
  EXPECT_NE(a->Compare(b.get()), 0);
  EXPECT_LT(TString::Create(u"abc")->Compare(TString::Create(u"abd").get()), 0);
  EXPECT_EQ(TString::Create(u"abc")->Compare(TString::Create(u"abc").get()), 0);
}

TEST(Ref, CountsAndCasts) {
  Ref<Object> o = TString::Create(u"x");
  EXPECT_EQ(o->RefCount(), 1);
  {
    Ref<Object> copy = o;
    EXPECT_EQ(o->RefCount(), 2);
  }
  EXPECT_EQ(o->RefCount(), 1);
  EXPECT_TRUE(o.Is<TString>());
  EXPECT_FALSE(Ref<Object>(New<Object>()).As<TString>());
  EXPECT_EQ(Ref<Object>(), nullptr);
}

TEST(RunMain, UnhandledRaisedValueWritesItsTextAndExitsMinusOne) {
#ifdef _WIN32
  const int status = -1;  // a Windows exit code is 32 bits wide; a POSIX parent sees 255
#else
  const int status = 255;
#endif
#if GTEST_HAS_DEATH_TEST  // a child process: none in the browser build
  EXPECT_EXIT(RunMain([]() -> int { throw TStreamReadException(); }),
              ::testing::ExitedWithCode(status), "^Error reading from stream\n$");
#else
  (void)status;
#endif
  EXPECT_EQ(RunMain([] { return 7; }), 7);
}

}  // namespace
}  // namespace bp
