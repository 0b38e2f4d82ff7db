// SPDX-License-Identifier: MIT
// FilterEntry: selector dispatch, the objectNumber write-back, the error-code
// ending and the start call of a pixel request.
#include <gtest/gtest.h>

#include "filter/filter_entry.h"
#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"
#include "tests/unit/description.h"

namespace {

// Image 10 x 8 with one RGB layer of the same size: objects 1 to 3.
Bytes OneLayerFile() {
  XcfSpec fixture;
  fixture.width = 10;
  fixture.height = 8;
  // The size and channel count are what the tests below rely on: 8 rows of 10 pixels at 3 bytes
  // each give the 8 row calls, the 24 bits per pixel and the rowBytes of 30 they expect.
  fixture.layers.push_back(MakeLayer(10, 8, 0, PatternPixels(10, 8, 3), Encoding::kRaw, "rgb"));
  return BuildXcf(fixture);
}

// Each selector is checked by comparing every byte of the block before and after the call, so a
// change to a field nobody thought to list still shows. The comparison covers the pointers in the
// block, not the memory behind them.
TEST(FilterEntry, SelectorsWithoutARequestSucceedChangingNothing) {
  for (bool described : {false, true}) {
    for (uint32_t flags : {0u, 0x40u, 0x840u}) {
      // 6 and 7 release: on a block never described there is nothing to release.
      const std::vector<int32_t> selectors = described ? std::vector<int32_t>{0, 2, 4, 5, 9, -1, INT32_MIN, INT32_MAX}
                                                       : std::vector<int32_t>{0, 2, 4, 5, 9, -1, INT32_MIN, INT32_MAX, 6, 7};
      ReleasingHost host(OneLayerFile());
      host.params.flags = flags;
      host.params.objectNumber = 2;
      if (described) {
        ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
      }
      // Describe reads the file, so the logs are emptied after it; whatever they hold at the end
      // comes from the selectors under test.
      host.ClearLogs();
      const Bytes before = BlockBytes(host.params);
      for (int32_t selector : selectors) {
        EXPECT_EQ(host.Entry(selector), 1) << selector;
        EXPECT_EQ(BlockBytes(host.params), before) << selector << " flags " << flags;
      }
      EXPECT_TRUE(host.io.empty());
      EXPECT_TRUE(host.rows.empty());
      // The destructor sends the same selector again, so release has to accept a block that was
      // already released.
      host.Entry(kSelectorRelease);
    }
  }
}

TEST(FilterEntry, TheVersionSelectorReturnsTheProjectsVersionTouchingNothing) {
  // One byte per part, with 1 in the top byte: a version 1.2.3 would give 0x01010203. Each part
  // has to stay below 256 or it would spill into its neighbour.
  constexpr int32_t kWord = 1 << 24 | XCF_PROJECT_VERSION_MAJOR << 16 | XCF_PROJECT_VERSION_MINOR << 8 |
                            XCF_PROJECT_VERSION_PATCH;
  // With a null block this selector has to be answered before any field is looked at, the flags
  // included.
  EXPECT_EQ(FilterEntry(kSelectorVersion, nullptr), kWord);
  for (bool described : {false, true}) {
    ReleasingHost host(OneLayerFile());
    host.params.objectNumber = 2;
    if (described) {
      ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
    }
    // Even the write-back of objectNumber is not done: the block is not read.
    host.params.flags = 0x40;
    host.params.errorCode = 33;
    host.ClearLogs();
    const Bytes before = BlockBytes(host.params);
    EXPECT_EQ(host.Entry(kSelectorVersion), kWord);
    EXPECT_EQ(BlockBytes(host.params), before);
    EXPECT_TRUE(host.io.empty());
    EXPECT_TRUE(host.rows.empty());
  }
}

TEST(FilterEntry, CapabilitiesAreOredInOnce) {
  for (uint32_t preset : {0u, 0xF0000040u, 0xFFFFFFFFu}) {
    ReleasingHost host;
    host.params.capabilities = preset;
    // A copy of the whole block with one field altered proves that capabilities is the only thing
    // that changes.
    FilterParams expected = host.params;
    // Bits the host had set must survive: 0xF0000040 becomes 0xF801927F, and 0xFFFFFFFF stays as
    // it is. The second call must give the same value, which adding instead of ORing would not.
    expected.capabilities = preset | 0x801923Fu;
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(host.Entry(kSelectorCapabilities), 1);
      EXPECT_EQ(BlockBytes(host.params), BlockBytes(expected)) << std::hex << preset;
    }
  }
}

// A successful call leaves an earlier code in place, so a nonzero errorCode does not mean that the
// last call failed; only the return value tells that.
TEST(FilterEntry, ErrorCodeIsNeverCleared) {
  ReleasingHost host(OneLayerFile());
  host.params.errorCode = 33;
  for (int32_t n : {1, 2, 3}) {
    host.params.objectNumber = n;
    // The list describes (3), delivers (1) and ends with a release (6), so the next object number
    // starts on a released block.
    for (int32_t selector : {3, 1, 8, 2, 6}) {
      EXPECT_EQ(host.Entry(selector), 1) << selector;
      EXPECT_EQ(host.params.errorCode, 33) << selector;
    }
  }
}

// A host that moves objectNumber from inside its callbacks.
DeliverRowsFn gHostDeliverRows = nullptr;
// The callbacks are plain function pointers that can't capture anything, so the saved originals
// and the value to write live at file scope. They start as null, and a test has to set the ones it
// needs before its first request.
ReadFn gHostRead = nullptr;
int32_t gObjectNumberFromHost = 0;

uint8_t DeliverRowsMovingObjectNumber(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width,
                                      int32_t rowBytes, int32_t percent, uint64_t userData) {
  // This relies on userData holding the address of the FakeHost. The call is then passed on, so
  // logging and refusal work as without the wrapper.
  reinterpret_cast<FakeHost*>(static_cast<uintptr_t>(userData))->params.objectNumber = gObjectNumberFromHost;
  return gHostDeliverRows(data, row, zero, rowCount, width, rowBytes, percent, userData);
}

int32_t ReadMovingObjectNumber(FilterParams* params, void* dst, int32_t count) {
  params->objectNumber = gObjectNumberFromHost;
  return gHostRead(params, dst, count);
}

TEST(FilterEntry, ObjectNumberIsWrittenBackUnderBit40AfterSuccessOnly) {
  const struct {
    const char* what;
    int32_t selector;
    uint32_t flags;
    bool refuseStart;
    int32_t result, objectNumberAfter;
  } cases[] = {
      {"describe, bit set", 3, 0x40, false, 1, 2},
      {"describe, 0x800 alone", 3, 0x800, false, 1, 3},
      {"describe, bit clear", 3, 0, false, 1, 3},
      {"deliver, bit set", 1, 0x40, false, 1, 2},
      {"deliver, bit clear", 1, 0, false, 1, 3},
      {"deliver refused, bit set", 1, 0x40, true, 0, 3},
  };
  // Each case starts at object 2 while the callbacks write 3, so a final 2 means the number was
  // put back and a final 3 that it was not. The refused delivery has the bit set and still ends at
  // 3, because failure skips the write-back.
  for (const auto& c : cases) {
    ReleasingHost host(OneLayerFile());
    // The originals must be saved before the wrappers are installed; saved afterwards, each
    // wrapper would call itself without end.
    gHostDeliverRows = host.params.deliverRows;
    gHostRead = host.params.read;
    gObjectNumberFromHost = 3;
    host.params.deliverRows = DeliverRowsMovingObjectNumber;
    host.params.read = ReadMovingObjectNumber;
    host.params.flags = c.flags;
    host.params.objectNumber = 2;
    host.refuseStart = c.refuseStart;
    EXPECT_EQ(host.Entry(c.selector), c.result) << c.what;
    EXPECT_EQ(host.params.objectNumber, c.objectNumberAfter) << c.what;
    host.Entry(kSelectorRelease);
  }
}

TEST(FilterEntry, DeliveryKeepsTheDescribedObjectWhenTheHostMovesObjectNumber) {
  ReleasingHost host(OneLayerFile());
  host.params.objectNumber = 2;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  gHostDeliverRows = host.params.deliverRows;
  gObjectNumberFromHost = 99;  // beyond the table
  // Installed only after the describe, so the number first moves at the start call of the
  // delivery, when the object has already been chosen.
  host.params.deliverRows = DeliverRowsMovingObjectNumber;
  host.params.flags = 0x40;
  host.ClearLogs();
  ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << host.params.errorCode;
  EXPECT_EQ(host.params.objectNumber, 2);
  const auto rows = host.RowCalls();
  // An ASSERT, because rows[0] below must not be read from an empty list.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].width, 10);
  EXPECT_EQ(rows[0].rowBytes, 30);
  host.Entry(kSelectorRelease);
}

TEST(FilterEntry, StartCallComesFirstAndItsRefusalEndsTheRequestBeforeAnyPixelIsRead) {
  const struct {
    const char* what;
    bool storeHostCode;
    int32_t errorBefore;
    int32_t code;
  } cases[] = {
      {"refused", false, 0, 5},
      {"refused with the host's code", true, 0, 14},
      {"refused while 14 is already stored", false, 14, 14},
      {"refused while another code is stored", false, 9, 5},
  };
  // The outcome is 14 when that code is in the block after the refusal, whether stored during it
  // or before; otherwise it is 5, which also replaces an older 9.
  for (const auto& c : cases) {
    for (bool describedBefore : {false, true}) {
      // This host only describes. It supplies the information block and the number of file
      // accesses that a parse alone should produce.
      ReleasingHost reference(OneLayerFile());
      reference.params.objectNumber = 2;
      ASSERT_EQ(reference.Entry(kSelectorDescribe), 1);

      ReleasingHost host(OneLayerFile());
      host.params.objectNumber = 2;
      if (describedBefore) {
        ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
      }
      host.ClearLogs();
      host.refuseStart = true;
      host.storeHostCode = c.storeHostCode;
      host.params.errorCode = c.errorBefore;
      EXPECT_EQ(host.Entry(kSelectorDeliver), 0) << c.what;
      EXPECT_EQ(host.params.errorCode, c.code) << c.what;
      ASSERT_EQ(host.rows.size(), 1u) << c.what;
      const RowCall& start = host.rows[0];
      EXPECT_TRUE(start.start);
      EXPECT_EQ(start.row, 0);
      EXPECT_EQ(start.zero, 0);
      EXPECT_EQ(start.width, 0);
      EXPECT_EQ(start.rowBytes, 0);
      EXPECT_EQ(start.percent, 0);
      EXPECT_EQ(start.userData, host.params.userData);
      // The description is there all the same, and only the parse read the file.
      EXPECT_EQ(DescriptionOf(host.params).info, DescriptionOf(reference.params).info) << c.what;
      EXPECT_EQ(host.params.width, 10);
      EXPECT_EQ(host.params.height, 8);
      EXPECT_EQ(host.params.bitsPerPixel, 24);
      EXPECT_EQ(host.params.objectKind, 8u);
      EXPECT_EQ(host.params.maskCount, 1);
      // A block already described is not parsed again, hence 0 accesses. Otherwise the count must
      // equal that of the describe alone, and a single pixel read would break the equality.
      EXPECT_EQ(host.io.size(), describedBefore ? 0u : reference.io.size()) << c.what;
      host.Entry(kSelectorRelease);
      reference.Entry(kSelectorRelease);
    }
  }
}

// A host that rewrites the object's size in the block at the start call.
int32_t gWidthFromHost = 0;
int32_t gHeightFromHost = 0;

uint8_t DeliverRowsResizingAtStart(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width,
                                   int32_t rowBytes, int32_t percent, uint64_t userData) {
  FakeHost* host = reinterpret_cast<FakeHost*>(static_cast<uintptr_t>(userData));
  // A rowCount of 0 marks the start call, so the size changes once, after the describe and before
  // the first row.
  if (rowCount == 0) {
    host->params.width = gWidthFromHost;
    host->params.height = gHeightFromHost;
    // Rounding -2 pixels of 1 bit up to bytes, (-2 + 7) / 8, gives 0, so the row length alone does
    // not reveal the negative width.
    host->params.bitsPerPixel = 1;  // with a negative width, still a row of 0 bytes
  }
  return gHostDeliverRows(data, row, zero, rowCount, width, rowBytes, percent, userData);
}

TEST(FilterEntry, ANegativeSizeWrittenAtTheStartCallFailsWith7WithoutARow) {
  // Objects 1 (composite) and 3 (transparency of an RGB layer) are blank rows;
  // they once went to the host with the negative width.
  for (int32_t object : {1, 2, 3}) {
    // Only one side is negative at a time, so width and height are each tested on their own.
    for (const auto& size : {std::pair<int32_t, int32_t>{-2, 8}, {10, -1}}) {
      SCOPED_TRACE("object " + std::to_string(object) + ", " + std::to_string(size.first) + " x " +
                   std::to_string(size.second));
      ReleasingHost host(OneLayerFile());
      gHostDeliverRows = host.params.deliverRows;
      gWidthFromHost = size.first;
      gHeightFromHost = size.second;
      host.params.deliverRows = DeliverRowsResizingAtStart;
      host.params.objectNumber = object;
      EXPECT_EQ(host.Entry(kSelectorDeliver), 0);
      EXPECT_EQ(host.params.errorCode, 7);
      // RowCalls leaves out the start call, which did take place here; only real rows must be
      // missing.
      EXPECT_TRUE(host.RowCalls().empty());
    }
  }
}

TEST(FilterEntry, AFailedDescribeMakesNoStartCall) {
  XcfSpec fixture;
  fixture.width = 4;
  fixture.height = 4;
  fixture.layers.push_back(MakeLayer(4, 4, 9, PatternPixels(4, 4, 3), Encoding::kRaw));  // no objects for type 9
  ReleasingHost host(BuildXcf(fixture));
  for (int32_t n : {2, 4}) {
    host.params.objectNumber = n;
    EXPECT_EQ(host.Entry(kSelectorDeliver), 0);
    EXPECT_EQ(host.params.errorCode, 7);
  }
  // The raw log is checked instead of RowCalls, since a start call would appear only there.
  EXPECT_TRUE(host.rows.empty());
  host.Entry(kSelectorRelease);
}

TEST(FilterEntry, RectAndFlagsChooseTheDelivery) {
  enum Mode { kWhole, kRegion, kStretched };
  const struct {
    FilterRect rect;
    uint32_t flags;
    Mode mode;
  } cases[] = {
      {{0, 0, 0, 0}, 0, kWhole},         {{0, 0, 0, 0}, 0x800, kWhole},   {{2, 1, 2, 5}, 0x840, kWhole},
      {{1, 3, 4, 3}, 0, kWhole},         {{5, 5, 1, 1}, 0x40, kWhole},    {{1, 2, 4, 5}, 0, kRegion},
      {{1, 2, 4, 5}, 0x800, kStretched}, {{1, 2, 4, 5}, 0x40, kStretched}, {{1, 2, 4, 5}, 0x1000, kRegion},
  };
  // The rect holds inclusive corners: 1,2 to 4,5 is 4 wide and 4 high. Equal or reversed corners
  // on either axis select the whole image, whatever the flags. For a real region, 0x800 or 0x40
  // alone switches to stretching, while 0x1000 does not.
  for (const auto& c : cases) {
    ReleasingHost host(OneLayerFile());
    host.params.objectNumber = 2;
    host.params.rect = c.rect;
    host.params.flags = c.flags;
    ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << host.params.errorCode;
    const auto rows = host.RowCalls();
    const size_t expectedRows = c.mode == kWhole ? 8 : 4;
    ASSERT_EQ(rows.size(), expectedRows) << c.rect.left << "," << c.rect.top << " flags " << c.flags;
    EXPECT_EQ(rows[0].width, c.mode == kWhole ? 10 : 4);
    // Region and stretched deliveries have the same 4 x 4 size here, so only the stretch log tells
    // them apart.
    EXPECT_EQ(host.stretches.empty(), c.mode != kStretched) << c.flags;
    host.Entry(kSelectorRelease);
  }
}

}  // namespace
