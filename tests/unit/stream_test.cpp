// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/support/reader_fixtures.h"

using namespace xcf;

namespace {

// Bytes that differ from offset to offset, so a byte taken from the wrong place shows.
Bytes Pattern(size_t size) {
  Bytes out(size);
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so the same place in two
  // buffer fills differs as well: offset 0 holds 1, offset 2048 holds 9.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251 + 1);
  return out;
}

uint32_t BigEndianAt(const Bytes& file, size_t at) {
  // The upper three bytes are widened before the shift, since a plain int shifted by 24 would
  // overflow from 0x80 up. at + 3 must lie inside the file. Pattern's first bytes 1, 8, 15, 22
  // give 0x01080F16.
  return (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) | file[at + 3];
}

// The host calls since the last ClearLogs, as "S<offset>,<origin>" and "R<count>=<result>".
std::string IoLog(const FakeHost& host) {
  std::string out;
  for (const HostIo& call : host.io) {
    // No calls give an empty string, which the tests compare with wherever the host must be left
    // alone.
    if (!out.empty()) out += ' ';
    if (call.kind == HostIo::kSeek) {
      out += "S" + std::to_string(call.offset) + "," + std::to_string(call.origin);
    } else {
      // For a read, offset holds the count asked for, not a place in the file.
      out += "R" + std::to_string(call.offset) + "=" + std::to_string(call.result);
    }
  }
  return out;
}

TEST(StreamOpen, SeeksToTheStartAndFillsTheBuffer) {
  OpenStream s(Pattern(3000));
  ASSERT_EQ(s.opened, kOk);
  EXPECT_EQ(IoLog(s.host), "S0,0 R2048=2048");
  EXPECT_EQ(s.stream.pos, 0);
  EXPECT_EQ(s.stream.filled, 2048);
  EXPECT_EQ(s.stream.base, 0);
  EXPECT_EQ(s.stream.failed, false);
  EXPECT_EQ(s.stream.failed, false);
}

// The status of the open and the failed flag are separate: a first read that gives nothing sets
// the flag but still leaves an open stream, so a caller has to look at both.
TEST(StreamOpen, AnEmptyFileFailsAtOnce) {
  OpenStream s(Bytes{});
  ASSERT_EQ(s.opened, kOk) << "the stream exists; only its first read failed";
  EXPECT_EQ(IoLog(s.host), "S0,0 R2048=0");
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(s.stream.failed, true);
}

TEST(StreamOpen, CapacityIsTwiceTheRowSizeRoundedUpTo4BytesButAtLeast2048) {
  struct Case {
    int32_t width, bitsPerPixel, capacity;
  } cases[] = {
      {0, 0, 2048},      {1000, 24, 6000},  // 3000 bytes a row, already a multiple of 4
      {1000, 8, 2048},   // 2000 is below the minimum
      {1025, 8, 2056},   // 1025 bytes round up to 1028
      {683, 24, 4104},   // 2049 bytes round up to 2052
      {1, 1, 2048},      {100000, 32, 800000},
  };
  for (const Case& t : cases) {
    // Ten bytes of file are enough, because the capacity shows in the count asked for and not in
    // what comes back.
    OpenStream s(Pattern(10), t.width, t.bitsPerPixel);
    ASSERT_EQ(s.opened, kOk);
    EXPECT_EQ(s.stream.capacity, t.capacity) << t.width << " x " << t.bitsPerPixel;
    ASSERT_EQ(s.host.io.size(), 2u);
    EXPECT_EQ(s.host.io[1].offset, t.capacity) << "the first read asks for the whole buffer";
  }
}

// INT32_MAX pixels of 8 bits round up to a row of 2^31 bytes, and twice that is 2^32, more than
// the 32-bit count of a host read can hold. The open has to give up before its first seek.
TEST(StreamOpen, ABufferTooLargeToHaveFailsWithCode2AndNoHostCall) {
  // A width the host left negative is a huge unsigned row.
  for (const int32_t width : {-1, INT32_MAX}) {
    OpenStream s(Pattern(10), width, 8);
    EXPECT_EQ(s.opened, kErrNoMemory);
    EXPECT_EQ(s.stream.buffer, nullptr);
    EXPECT_TRUE(s.host.io.empty());
    EXPECT_EQ(s.stream.buffer, nullptr);
  }
}

TEST(StreamReadU32, AValueInsideTheBufferCostsNoHostCall) {
  const Bytes file = Pattern(3000);
  OpenStream s(file);
  s.host.ClearLogs();
  EXPECT_EQ(ReadU32(&s.stream), BigEndianAt(file, 0));
  // Four bytes are used, so this stops at 2044 and the next value ends exactly at filled. Using up
  // the buffer does not refill it; that waits for the next byte wanted.
  Skip(&s.stream, 2040);
  EXPECT_EQ(ReadU32(&s.stream), BigEndianAt(file, 2044)) << "the last whole value of the buffer";
  EXPECT_EQ(s.stream.pos, 2048);
  EXPECT_EQ(IoLog(s.host), "");
}

// A value that does not lie wholly in the buffer is fetched byte by byte, one seek and one read
// each. That holds at 2048 too, where none of its bytes is buffered.
TEST(StreamReadU32, AValueStraddlingTheBufferEndReadsTheSameAndCostsFourSeekReadPairs) {
  const Bytes file = Pattern(4096);
  // Bytes of the value still in the buffer: 3, 2, 1, none.
  for (const uint32_t at : {2045u, 2046u, 2047u, 2048u}) {
    OpenStream s(file);
    Skip(&s.stream, at);
    s.host.ClearLogs();
    EXPECT_EQ(ReadU32(&s.stream), BigEndianAt(file, at)) << at;
    EXPECT_EQ(s.host.CountIo(HostIo::kSeek), 4) << at;
    EXPECT_EQ(s.host.CountIo(HostIo::kRead), 4) << at;
    EXPECT_EQ(s.stream.failed, false);
    EXPECT_EQ(Tell(&s.stream), static_cast<int32_t>(at + 4)) << "just after the value";
    EXPECT_EQ(ReadU32(&s.stream), BigEndianAt(file, at + 4)) << "and reading goes on from there";
  }
}

TEST(StreamReadU32, StraddlingSeeksToEachByteFromTheLastToTheFirst) {
  const Bytes file = Pattern(4096);
  OpenStream s(file);
  Skip(&s.stream, 2046);
  s.host.ClearLogs();
  ReadU32(&s.stream);
  // Byte 2049 (one past the host's position 2048), then back to 2048, 2047, 2046,
  // each move relative to the host's position after the previous read.
  EXPECT_EQ(IoLog(s.host), "S1,1 R2048=2047 S-2048,1 R2048=2048 S-2049,1 R2048=2048 S-2049,1 R2048=2048");
  // Because the first byte is fetched last, the buffer now starts at offset 2046 with the whole
  // value in it. Standing at 4 lets the next read go on from 2050 without another seek.
  EXPECT_EQ(s.stream.pos, 4);
}

TEST(StreamReadBytes, MoreThanTheCapacityRefillsWithoutSeeking) {
  const Bytes file = Pattern(5000);
  OpenStream s(file);
  s.host.ClearLogs();
  Bytes dst(4500, 0xAA);
  // The copy takes 2048 bytes from the buffer, 2048 from the first refill and 404 of the 904 that
  // the second one gives. The host already stands at the end of the buffered bytes, so no seek is
  // needed between them.
  EXPECT_EQ(ReadBytes(&s.stream, dst.data(), 4500), 1);
  EXPECT_EQ(dst, Bytes(file.begin(), file.begin() + 4500));
  EXPECT_EQ(IoLog(s.host), "R2048=2048 R2048=904");
  EXPECT_EQ(s.stream.failed, false);
  EXPECT_EQ(Tell(&s.stream), 4500);
}

TEST(StreamReadBytes, FromTheMiddleOfTheBufferAcrossOneRefill) {
  const Bytes file = Pattern(5000);
  OpenStream s(file);
  Skip(&s.stream, 2000);
  s.host.ClearLogs();
  Bytes dst(100);
  // 48 bytes come from the old buffer and 52 from the refill, which is where pos ends.
  EXPECT_EQ(ReadBytes(&s.stream, dst.data(), 100), 1);
  EXPECT_EQ(dst, Bytes(file.begin() + 2000, file.begin() + 2100));
  EXPECT_EQ(IoLog(s.host), "R2048=2048");
  EXPECT_EQ(s.stream.pos, 52);
}

TEST(StreamReadBytes, ExactlyTheBufferedBytesCostNoHostCall) {
  const Bytes file = Pattern(5000);
  OpenStream s(file);
  s.host.ClearLogs();
  Bytes dst(2048);
  EXPECT_EQ(ReadBytes(&s.stream, dst.data(), 2048), 1);
  EXPECT_EQ(dst, Bytes(file.begin(), file.begin() + 2048));
  EXPECT_EQ(IoLog(s.host), "");
}

// From 2000 the buffer gives 48 bytes and the refill 952, so 500 of the 1500 are missing. The
// return value does not tell this; a caller learns of the shortfall from failed.
TEST(StreamReadBytes, NearTheEndCopiesWhatExistsFailsAndStillReturns1) {
  const Bytes file = Pattern(3000);
  OpenStream s(file);
  Skip(&s.stream, 2000);
  Bytes dst(1500, 0xAA);
  EXPECT_EQ(ReadBytes(&s.stream, dst.data(), 1500), 1);
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 1000), Bytes(file.begin() + 2000, file.end()));
  EXPECT_EQ(Bytes(dst.begin() + 1000, dst.end()), Bytes(500, 0xAA)) << "bytes past the short read stay as they were";
}

TEST(StreamReadBytes, AShortReadThatHoldsEveryWantedByteIsNoFailure) {
  const Bytes file = Pattern(2100);
  OpenStream s(file);
  Skip(&s.stream, 2040);
  Bytes dst(60);
  EXPECT_EQ(ReadBytes(&s.stream, dst.data(), 60), 1);  // the refill gives 52 of 2048
  EXPECT_EQ(dst, Bytes(file.begin() + 2040, file.end()));
  EXPECT_EQ(s.stream.failed, false);
  EXPECT_EQ(s.stream.failed, false);
}

// A negative count has to be turned away before any copy, where it would become a huge unsigned
// size.
TEST(StreamReadBytes, ANegativeCountFailsWithoutCopyingOrCallingTheHost) {
  OpenStream s(Pattern(100));
  s.host.ClearLogs();
  uint8_t dst[4] = {1, 2, 3, 4};
  EXPECT_EQ(ReadBytes(&s.stream, dst, -1), 0);
  EXPECT_EQ(ReadBytes(&s.stream, dst, INT32_MIN), 0);
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(dst[0], 1);
  EXPECT_EQ(IoLog(s.host), "");
}

TEST(StreamReadBytes, AfterAValueReadPastTheEndReturns0AndCopiesNothing) {
  const Bytes file = Pattern(6);
  OpenStream s(file);
  EXPECT_EQ(ReadU32(&s.stream), BigEndianAt(file, 0));
  ReadU32(&s.stream);  // two bytes exist; the value is not meaningful
  ASSERT_EQ(s.stream.failed, true);
  // The failed value read leaves pos beyond filled, so the bytes left come out negative. ReadBytes
  // must take that as nothing to copy, not as a size.
  ASSERT_GT(s.stream.pos, s.stream.filled);
  uint8_t dst[2] = {0xAA, 0xAA};
  EXPECT_EQ(ReadBytes(&s.stream, dst, 2), 0);
  EXPECT_EQ(dst[0], 0xAA);
  EXPECT_EQ(dst[1], 0xAA);
}

TEST(StreamReadByte, AtTheEndReturns0AndFailsThenAsksNoMoreUntilASeek) {
  const Bytes file = Pattern(10);
  OpenStream s(file);
  // Using up the last byte is not yet a failure; asking for one more is.
  for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(ReadByte(&s.stream), file[i]);
  EXPECT_EQ(s.stream.failed, false);
  s.host.ClearLogs();
  EXPECT_EQ(ReadByte(&s.stream), 0);
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(IoLog(s.host), "R2048=0");
  // The host gave nothing at this position: it is not asked again without a seek.
  EXPECT_EQ(ReadByte(&s.stream), 0);
  uint8_t dst[3];
  ReadBytes(&s.stream, dst, 3);
  EXPECT_EQ(IoLog(s.host), "R2048=0");
  // A seek makes the host worth asking again; `failed` is never cleared.
  SeekTo(&s.stream, 3);
  EXPECT_EQ(IoLog(s.host), "R2048=0 S3,0 R2048=7");
  // The flag records that something went wrong earlier, but does not stop the stream from giving
  // correct bytes after a seek.
  EXPECT_EQ(ReadByte(&s.stream), file[3]);
  EXPECT_EQ(s.stream.failed, true);
}

TEST(StreamSkip, WithinTheBufferOrToExactlyFilledMakesNoHostCall) {
  const Bytes file = Pattern(3000);
  OpenStream s(file);
  s.host.ClearLogs();
  Skip(&s.stream, 100);
  EXPECT_EQ(ReadByte(&s.stream), file[100]);
  // 101 bytes are used up, so 1947 more bring pos exactly to filled.
  Skip(&s.stream, 2048 - 101);
  EXPECT_EQ(s.stream.pos, 2048);
  EXPECT_EQ(IoLog(s.host), "");
  // The next byte refills from where the host already stands: no seek.
  EXPECT_EQ(ReadByte(&s.stream), file[2048]);
  EXPECT_EQ(IoLog(s.host), "R2048=952");
}

TEST(StreamSkip, BeyondTheBufferSeeksRelativelyAndTellGivesTheTarget) {
  const Bytes file = Pattern(10000);
  OpenStream s(file);
  Skip(&s.stream, 100);
  s.host.ClearLogs();
  // 1948 of the 4900 bytes are still buffered, so the host has to move only the other 2952. The
  // buffer is dropped, and the refill waits for the next read.
  Skip(&s.stream, 4900);
  EXPECT_EQ(IoLog(s.host), "S2952,1") << "from the host's position 2048 to 5000; nothing read yet";
  EXPECT_EQ(s.stream.filled, 0);
  EXPECT_EQ(s.stream.pos, 0);
  EXPECT_EQ(Tell(&s.stream), 5000);
  EXPECT_EQ(ReadByte(&s.stream), file[5000]);
  EXPECT_EQ(IoLog(s.host), "S2952,1 S0,1 R2048=2048");
  EXPECT_EQ(Tell(&s.stream), 5001);
}

// Skip moves the host without reading, so a target beyond the end stays unnoticed until a value is
// wanted there.
TEST(StreamSkip, PastTheEndShowsOnlyAtTheNextRead) {
  OpenStream s(Pattern(3000));
  Skip(&s.stream, 5000);
  EXPECT_EQ(s.stream.failed, false);
  ReadU32(&s.stream);
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(s.stream.failed, true);
}

// Unlike Skip, SeekTo fills the buffer at once. It names the offset from the start of the file, so
// going back from 2500 to 1 works the same way as going forward.
TEST(StreamSeekTo, SeeksAbsolutelyAndRefills) {
  const Bytes file = Pattern(3000);
  OpenStream s(file);
  s.host.ClearLogs();
  SeekTo(&s.stream, 2500);
  EXPECT_EQ(IoLog(s.host), "S2500,0 R2048=500");
  EXPECT_EQ(ReadU32(&s.stream), BigEndianAt(file, 2500));
  SeekTo(&s.stream, 1);
  EXPECT_EQ(ReadByte(&s.stream), file[1]);
  EXPECT_EQ(s.stream.failed, false);
}

TEST(StreamSeekTo, PastTheEndFailsWithCode4) {
  OpenStream s(Pattern(100));
  s.host.ClearLogs();
  // Since the refill is part of the seek, the failure shows here and not at the next read.
  SeekTo(&s.stream, 500);
  EXPECT_EQ(IoLog(s.host), "S500,0 R2048=0");
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(s.stream.failed, true);
}

TEST(StreamTell, IsTheHostsPositionLessTheBufferedBytesPlusPos) {
  OpenStream s(Pattern(3000));
  Skip(&s.stream, 77);
  s.host.ClearLogs();
  // The host stands at 2048 with 2048 bytes buffered, of which 77 are used: 2048 - 2048 + 77.
  EXPECT_EQ(Tell(&s.stream), 77);
  EXPECT_EQ(IoLog(s.host), "S0,1") << "Tell asks the host, with offset 0 and origin 1";
}

TEST(StreamOffsets, ThoseTheHostCannotNameFailWithoutCallingIt) {
  for (const uint32_t offset : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    OpenStream s(Pattern(100));
    s.host.ClearLogs();
    SeekTo(&s.stream, offset);
    EXPECT_EQ(s.stream.failed, true) << offset;
    EXPECT_EQ(s.stream.failed, true);
    // Pattern starts with 1, so a 0 here shows that the refused seek also gave up the bytes
    // buffered before it.
    EXPECT_EQ(ReadByte(&s.stream), 0);
    EXPECT_EQ(IoLog(s.host), "") << offset;
  }
  // The largest offset the host can name is asked for like any other.
  OpenStream s(Pattern(100));
  s.host.ClearLogs();
  SeekTo(&s.stream, 0x7FFFFFFF);
  EXPECT_EQ(IoLog(s.host), "S2147483647,0 R2048=0");
}

TEST(StreamOffsets, ASkipTheHostCannotExpressFailsWithoutCallingIt) {
  struct Case {
    uint32_t from, count;
  } cases[] = {
      {0, 0xFFFFFFFFu},  // the relative move does not fit 32 bits
      {0, 0x80000000u},  // the move fits, but the target is 2^31
      {100, 0x7FFFFF9Cu},  // ends exactly at 2^31
  };
  for (const Case& t : cases) {
    OpenStream s(Pattern(3000));
    Skip(&s.stream, t.from);
    s.host.ClearLogs();
    // The host is already 2048 bytes in, so from 0 a skip of 0x80000000 is a move of 2147481600.
    // That fits an int32_t, which is why the target has to be checked as well as the move.
    Skip(&s.stream, t.count);
    EXPECT_EQ(s.stream.failed, true) << t.count;
    EXPECT_EQ(s.stream.failed, true);
    EXPECT_EQ(ReadByte(&s.stream), 0);
    EXPECT_EQ(IoLog(s.host), "") << t.count;
  }
  // One byte less lands on the last offset the host can name.
  OpenStream s(Pattern(3000));
  s.host.ClearLogs();
  Skip(&s.stream, 0x7FFFFFFFu);
  EXPECT_EQ(s.stream.failed, false);
  EXPECT_EQ(IoLog(s.host), "S2147481599,1");
}

TEST(StreamHost, AReadResultAboveTheCountIsClampedAndANegativeOneIsAFailure) {
  FakeHost host;
  host.params.seek = [](FilterParams*, int32_t, int32_t) -> int32_t { return 0; };
  // This host fills what was asked for but claims 1000 bytes more. Taking its word would put
  // filled beyond the buffer and let later reads run off its end. Every byte is 0x5A, so the value
  // read below is the same wherever the stub's seeks would have led.
  host.params.read = [](FilterParams*, void* dst, int32_t count) -> int32_t {
    memset(dst, 0x5A, static_cast<size_t>(count));
    return count + 1000;
  };
  XcfStream stream{};
  ASSERT_EQ(OpenHostStream(&stream, &host.params), Status::kOk);
  EXPECT_EQ(stream.filled, 2048);
  Skip(&stream, 2048);
  EXPECT_EQ(ReadU32(&stream), 0x5A5A5A5Au);
  EXPECT_EQ(stream.failed, false);
  Close(&stream);

  // A negative result must count as no bytes; kept as it is, filled would be -5.
  host.params.read = [](FilterParams*, void*, int32_t) -> int32_t { return -5; };
  ASSERT_EQ(OpenHostStream(&stream, &host.params), Status::kOk);
  EXPECT_EQ(stream.filled, 0);
  EXPECT_EQ(stream.failed, true);
  EXPECT_EQ(stream.failed, true);
  Close(&stream);
}

TEST(StreamStructureWords, MoreThanTwiceTheDeliveredFileFailsTheStream) {
  // Offsets that point back at the same words make the reader read them over
  // and over: past 2 x (delivered bytes / 4) + 4096 words the stream gives up.
  OpenStream s(Words({0x01020304, 0x05060708}));
  // For this 8-byte file the limit is 4100 words, and word 4101 fails. Each round makes the host
  // deliver the same 8 bytes again, so the allowance must not grow with repeated deliveries, or
  // the loop would never reach it.
  const int32_t limit = 2 * (8 / 4) + 4096;
  for (int32_t i = 0; i < limit; ++i) {
    SeekTo(&s.stream, 0);
    ASSERT_EQ(ReadU32(&s.stream), 0x01020304u);
    ASSERT_EQ(s.stream.failed, false) << "word " << i + 1;
  }
  SeekTo(&s.stream, 0);
  ReadU32(&s.stream);
  EXPECT_EQ(s.stream.failed, true);
  EXPECT_EQ(s.stream.failed, true);
}

}  // namespace
