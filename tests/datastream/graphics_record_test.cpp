// Graphics-context records, through a driver of our own that opens nothing.
#include <gtest/gtest.h>

#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/record_format.h"
#include "blockpuzzle/platform/graphics.h"
#include "blockpuzzle/platform/list.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;

using Opened = OpenedSettings;
using TFakeGraphics = TOpenedGraphics;

// Records every CreateGraphics call; refuses them all when `fail` is set.
class TFakeDriver final : public T2DDriver {
 public:
  bool GraphicsModes(Int, Int, Int, Int) override { return true; }
  Ref<TGraphics> CreateGraphics(Int w, Int h, Int d, Int hz, Int f) override {
    // Recorded before the fail check, so refused calls count as well; the driver failure test
    // relies on that.
    calls.push_back({w, h, d, hz, f});
    if (fail) return nullptr;
    // The context refers back to this driver and carries the settings it was asked for; no window
    // is made.
    return New<TFakeGraphics>(Ref<TGraphicsDriver>(this), Opened{w, h, d, hz, f});
  }
  void SetGraphics(TGraphics*) override {}
  void Flip(TGraphics&, Int) override {}
  void Cls(TGraphics&) override {}
  void DrawLine(TGraphics&, Float, Float, Float, Float, Int) override {}
  void DrawRect(TGraphics&, Float, Float, Float, Float) override {}
  void DrawText(TGraphics&, const String&, Float, Float) override {}

  std::vector<Opened> calls;
  bool fail = false;
};

class GraphicsRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartDataStreams();
    // Drivers join the serializer chain for good; one for the whole test binary is enough.
    static TFakeDriver* shared = [] {
      auto d = New<TFakeDriver>();
      // The raw pointer is kept in a static and outlives each test, so the driver stays alive for
      // the serializer chain.
      return d.release();
    }();
    driver = shared;
    // The driver is shared by the tests of this fixture, so what the last one left in it has to be
    // cleared first.
    driver->calls.clear();
    driver->fail = false;
    ChooseGraphicsDriver(Ref<TGraphicsDriver>(driver), 0);
  }
  void TearDown() override {
    // Reading a record leaves its context current, so it is closed before the driver is taken
    // away.
    CloseGraphics();
    ChooseGraphicsDriver(nullptr, 0);
  }
  TFakeDriver* driver = nullptr;
};

TEST_F(GraphicsRecord, PayloadIsFourSettingsAndReadingOpensWithFlagsZero) {
  // Made directly, not through CreateGraphics, so calls stays empty until the read. Flags are 2
  // here to show that they are not written: the payload ends after hertz, and the context read
  // back has flags 0.
  auto window = New<TFakeGraphics>(Ref<TGraphicsDriver>(driver), Opened{800, 600, 0, 0, 2});
  const Bytes bytes = testing::Written([&](TDataStream& ds) { ds.WriteObject(window); });
  Bytes want = {1};
  AppendTag(want, "QVN.Graphics.TGraphics");
  for (int32_t v : {800, 600, 0, 0}) AppendInt(want, v);
  EXPECT_EQ(bytes, want);

  auto back = testing::ReaderOf(bytes)->ReadObject().As<TGraphics>();
  ASSERT_TRUE(back);
  ASSERT_EQ(driver->calls.size(), 1u);
  const Opened& c = driver->calls[0];
  EXPECT_EQ(c.width, 800);
  EXPECT_EQ(c.height, 600);
  EXPECT_EQ(c.depth, 0);
  EXPECT_EQ(c.hertz, 0);
  EXPECT_EQ(c.flags, 0);
  EXPECT_EQ(back, CurrentGraphics());
}

// The core's drivers cannot include the data streams' list of built-in tags; this holds them equal.
TEST_F(GraphicsRecord, DriversServeTheBuiltInGraphicsTag) {
  EXPECT_EQ(driver->Tag(), String(kGraphicsTag));
}

TEST_F(GraphicsRecord, DriverFailureRecordsNullAndLaterReferencesStayInStep) {
  driver->fail = true;
  auto window = New<TFakeGraphics>(Ref<TGraphicsDriver>(driver), Opened{320, 200, 0, 60, 0});
  auto list = TList::Create();
  list->AddLast(window);
  // The second mention of the window is written as a back reference, to an object that reads as
  // Null. The empty list after it would be misread if the failed open had left payload bytes
  // unread.
  list->AddLast(window);
  list->AddLast(TList::Create());
  auto back = testing::ReaderOf(testing::Written([&](TDataStream& ds) { ds.WriteObject(list); }))
                  ->ReadObject()
                  .As<TList>();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Count(), 3);
  EXPECT_EQ(back->First(), nullptr);
  EXPECT_EQ(back->FirstLink()->NextLink()->Value(), nullptr);
  EXPECT_TRUE(back->Last().Is<TList>());
  EXPECT_EQ(driver->calls.size(), 1u) << "the back reference opens nothing";
}

TEST_F(GraphicsRecord, ContextsOfTwoDriversShareOneTypeIdAndReadThroughTheCurrentDriver) {
  static TFakeDriver* other = New<TFakeDriver>().release();  // joins the chain for good
  auto a = New<TFakeGraphics>(Ref<TGraphicsDriver>(driver), Opened{800, 600, 0, 0, 0});
  auto b = New<TFakeGraphics>(Ref<TGraphicsDriver>(other), Opened{640, 480, 0, 0, 0});
  const Bytes bytes = testing::Written([&](TDataStream& ds) {
    ds.WriteObject(a);
    ds.WriteObject(b);
  });
  Bytes want = {1};
  AppendTag(want, "QVN.Graphics.TGraphics");
  for (int32_t v : {800, 600, 0, 0}) AppendInt(want, v);
  // Type id 1 again with no tag line after it: the second context uses the id the first one
  // introduced, although it belongs to another driver.
  want.push_back(1);
  for (int32_t v : {640, 480, 0, 0}) AppendInt(want, v);
  EXPECT_EQ(bytes, want);

  auto reader = testing::ReaderOf(bytes);
  EXPECT_TRUE(reader->ReadObject().Is<TGraphics>());
  EXPECT_TRUE(reader->ReadObject().Is<TGraphics>());
  ASSERT_EQ(driver->calls.size(), 2u) << "both are opened through the current driver";
  EXPECT_EQ(driver->calls[1].width, 640);
  // b belongs to this driver, but it is not the chosen one. SetUp does not clear its calls, so the
  // check holds only while nothing opens through it.
  EXPECT_TRUE(other->calls.empty());
}

}  // namespace
}  // namespace bp
