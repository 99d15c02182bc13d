// The data streams' own start-up, for programs without a window. Its own binary, so that no test
// serializer joins the chain.
#include "blockpuzzle/datastream/module_startup.h"

#include <gtest/gtest.h>

#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "platform/testing/serializer_chain.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

TEST(StartDataStreams, BuildsTheFourSerializersOnceInModuleOrder) {
  // The chain is captured after the first call and compared as pointers after the second, so a
  // serializer built again would show even under the same tag.
  StartDataStreams();
  const std::vector<TDataType*> chain = testing::SerializerChain();
  StartDataStreams();
  EXPECT_EQ(testing::SerializerChain(), chain) << "a second start-up constructs nothing";

  // Positions here are positions in the chain, and the DataType() checks below use the same
  // indexes 0 to 3, so a new start-up order has to be followed in both.
  const std::vector<String> tags = {u"qvn.draw2.TImage", u"QVN.Pixmap.TPixmap", u"QVN.Bank.TBank",
                                    u"QVN.LinkedList.TList"};
  ASSERT_EQ(chain.size(), tags.size());
  for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(chain[i]->Tag(), tags[i]) << i;
  // DataType() of a new object must be the very instance that sits in the chain, hence the pointer
  // comparison.
  EXPECT_EQ(TImage::Create()->DataType().get(), chain[0]);
  EXPECT_EQ(TPixmap::Create(1, 1, 1)->DataType().get(), chain[1]);
  EXPECT_EQ(TBank::Create(0)->DataType().get(), chain[2]);
  EXPECT_EQ(TList::Create()->DataType().get(), chain[3]);

  // The factories: a bank URL reaches the bank factory, "data" text the data factory.
  EXPECT_TRUE(OpenStreamUrl(ObjectRef(TBank::Create(0)), 0, 1));
  EXPECT_ANY_THROW(OpenStreamUrl(u"data::/nonexistent/x", 1, 1));
}

TEST(StartDataStreams, GraphicsContextRecordHasNoSerializer) {
  StartDataStreams();
  // A record opens with its kind byte, 1 for the first type in a stream, then the tag line, then
  // the payload.
  testing::Bytes bytes = {1};
  testing::AppendTag(bytes, "QVN.Graphics.TGraphics");
  // These four Ints give the record a payload, so the expected error can come from the tag and not
  // from a stream that ends early.
  for (int32_t v : {800, 600, 0, 0}) testing::AppendInt(bytes, v);
  try {
    testing::ReaderOf(bytes)->ReadObject();
    FAIL() << "a graphics-context record read without a graphics driver";
  } catch (const DataStreamError& e) {
    EXPECT_EQ(e.Text(), u"Unrecognized DataType: QVN.Graphics.TGraphics");
  }
}

}  // namespace
}  // namespace bp
