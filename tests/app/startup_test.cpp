// The serializer chain after start-up. Its own binary, so that no test serializer joins the chain.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "blockpuzzle/datastream/data_stream_factory.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/gl/gl_driver.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "game/blocks.h"
#include "platform/testing/serializer_chain.h"

namespace bp {
namespace {

TEST(StartModules, BuildsTheSerializerChainOnceInModuleOrder) {
  StartModules();
  const std::vector<TDataType*> chain = testing::SerializerChain();
  StartModules();
  EXPECT_EQ(testing::SerializerChain(), chain) << "a second start-up constructs nothing";

  // Exactly six, head first: the two graphics drivers, then the module serializers.
  ASSERT_EQ(chain.size(), 6u);
  ASSERT_TRUE(OpenGL2DDriver());
  EXPECT_EQ(chain[0], OpenGL2DDriver().get());
  EXPECT_EQ(chain[1], GLGraphicsDriver().get());
  EXPECT_EQ(chain[1]->Tag(), u"QVN.Graphics.TGraphics");
  EXPECT_EQ(FindDataType(u"QVN.Graphics.TGraphics").get(), OpenGL2DDriver().get());
  const std::vector<TDataType*> rest(chain.begin() + 2, chain.end());
  const std::vector<String> tags = {u"qvn.draw2.TImage", u"QVN.Pixmap.TPixmap", u"QVN.Bank.TBank",
                                    u"QVN.LinkedList.TList"};
  ASSERT_EQ(rest.size(), tags.size());
  for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(rest[i]->Tag(), tags[i]) << i;

  // Each type names the serializer its module made.
  EXPECT_EQ(TImage::Create()->DataType().get(), rest[0]);
  EXPECT_EQ(TPixmap::Create(1, 1, 1)->DataType().get(), rest[1]);
  EXPECT_EQ(TBank::Create(0)->DataType().get(), rest[2]);
  EXPECT_EQ(TList::Create()->DataType().get(), rest[3]);
  EXPECT_EQ(FindDataType(u"QVN.graphics.TGraphics"), nullptr);
  EXPECT_EQ(FindDataType(u"QVN.Bank.TBank "), nullptr);
}

// The factory chain itself, walked from its head: asking OpenStreamUrl could not tell the order,
// since each factory refuses the other's URLs and the answer is the same either way.
TEST(StartModules, BankStreamFactoryStandsAheadOfTheDataFactory) {
  StartModules();
  std::vector<TStreamFactory*> chain;
  for (TStreamFactory* f = StreamFactoryHead().get(); f; f = f->Succ().get()) chain.push_back(f);
  ASSERT_EQ(chain.size(), 2u) << "the bank stream factory and the data factory, nothing else";

  auto bank = TBank::Create(0);
  EXPECT_EQ(dynamic_cast<TDataStreamFactory*>(chain[0]), nullptr);
  EXPECT_TRUE(chain[0]->CreateStream(ObjectRef(bank), u"", u"", 0, 1))
      << "the head opens a bank object: it is the bank stream factory";
  EXPECT_NE(dynamic_cast<TDataStreamFactory*>(chain[1]), nullptr);
}

#ifndef _WIN32  // under Wine the window system is Wine's, whatever this process's environment
// The program's start-up without a display: the modules have run, the OpenGL 2D driver is the
// one chosen, and the window's failure is raised with the window system's reason, before a board.
TEST(StartProgram, WithoutADisplayRaisesWhyAfterTheModulesAndBeforeTheBoard) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  try {
    StartProgram();
    FAIL() << "the start-up went on without a display";
  } catch (const Raised& r) {
    const String prefix = u"Unable to open the 800x600 window: ";
    EXPECT_EQ(r.Text().substr(0, prefix.size()), prefix) << r.what();
    EXPECT_GT(r.Text().size(), prefix.size()) << "no reason given";
  }
  EXPECT_EQ(testing::SerializerChain().size(), 6u);
  EXPECT_EQ(CurrentGraphicsDriver().get(), OpenGL2DDriver().get());
  EXPECT_FALSE(EntityList);
}
#endif

}  // namespace
}  // namespace bp
