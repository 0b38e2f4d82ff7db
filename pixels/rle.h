// SPDX-License-Identifier: MIT
// Run-length decoding of one tile plane over any source of bytes: the stream
// while a level loads (its bytes recorded as they are consumed), or the bytes
// a level kept from that load. The same opcode walk serves both, so a tile
// decoded from its kept bytes gives exactly what decoding it from the stream
// gave, damaged data included; with `kWrite` false it only walks the opcodes,
// which is the load's check that the data fills its planes.
//
// A source offers:
//   const uint8_t* Buffered(int64_t* available)  the bytes readable without a refill
//   void Advance(int64_t count)                   consumes that many of them
//   bool Dry()                                    no byte will ever come again
//   uint8_t Byte()                                the next byte, 0 when there is none
//   void Bytes(uint8_t* dst, int32_t count)       the next bytes; dst is zeroed first
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace xcf {
namespace rle {

constexpr uint32_t kLiteralChunk = 1024;
// Short runs are the common case in smooth areas: they are filled inline.
constexpr uint32_t kShortRun = 16;

inline void FillPlane(uint8_t* at, uint32_t step, uint32_t count, uint8_t value) {
  if (step == 1) {
    memset(at, value, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) at[static_cast<size_t>(i) * step] = value;
}

inline void CopyToPlane(uint8_t* at, uint32_t step, const uint8_t* src, uint32_t count) {
  if (step == 1) {
    memcpy(at, src, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) at[static_cast<size_t>(i) * step] = src[i];
}

// Fills a plane's bytes [written, written + count) with a run's value.
inline void PutRun(uint8_t* plane, uint32_t step, uint32_t written, uint32_t count, uint8_t value) {
  uint8_t* at = plane + static_cast<size_t>(written) * step;
  if (step == 1 && count <= kShortRun) {
    for (uint32_t i = 0; i < count; ++i) at[i] = value;
    return;
  }
  FillPlane(at, step, count, value);
}

// A plane with this many writable bytes behind its end may take whole 16-byte
// stores: a short run or literal is then written in a few, and what
// lands past the opcode's bytes is overwritten by the next opcode or lies
// beyond the plane.
constexpr uint32_t kPlanePadding = 32;

#if defined(__SSE2__) || defined(_M_X64)
constexpr bool kWideStores = true;
// Runs of up to kWideRun bytes and literals of up to kWideLiteral bytes, in
// whole 16-byte stores. A literal's loads stay inside the `available` source
// bytes; false when they would not (the caller copies it byte-exact instead).
constexpr uint32_t kWideRun = 32;
constexpr uint32_t kWideLiteral = 128;
inline void PutRunWide(uint8_t* at, uint32_t count, uint8_t value) {
  const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), fill);
  if (count > 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), fill);
}
inline bool CopyLiteralWide(uint8_t* at, const uint8_t* src, uint32_t count, int64_t available) {
  const uint32_t whole = (count + 15) & ~15u;
  if (count > kWideLiteral || available < whole) return false;
  for (uint32_t i = 0; i < whole; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
  }
  return true;
}
#else
constexpr bool kWideStores = false;
constexpr uint32_t kWideRun = 0;
inline void PutRunWide(uint8_t*, uint32_t, uint8_t) {}
inline bool CopyLiteralWide(uint8_t*, const uint8_t*, uint32_t, int64_t) { return false; }
#endif

template <class Source>
uint32_t ReadLength(Source& in) {
  uint8_t bytes[2] = {0, 0};
  in.Bytes(bytes, 2);
  return (uint32_t{bytes[0]} << 8) | bytes[1];
}

// Decodes every opcode whose bytes are all buffered already, straight from
// the buffer: the byte-wise reads would not refill for them either, so the
// source sees the same reads. Stops at the first opcode that reaches past the
// buffered bytes, or when the plane ends; true when it ended.
// With kPadded, `plane` has step 1 and kPlanePadding bytes behind its end.
template <bool kWrite, bool kPadded, class Source>
bool DecodeBufferedOpcodes(Source& in, uint8_t* plane, uint32_t step, uint32_t planeSize, int64_t* remainingOut,
                           uint32_t* writtenOut) {
  int64_t available = 0;
  const uint8_t* start = in.Buffered(&available);
  const uint8_t* at = start;
  const uint8_t* const end = start + available;
  // Counted in locals: the plane's bytes may alias anything, so the compiler
  // would otherwise store and reload the counts around every write.
  int64_t remaining = *remainingOut;
  uint32_t written = *writtenOut;
  bool ended = false;
  while (remaining > 0) {
    const int64_t left = end - at;
    if (left < 2) break;
    const uint8_t opcode = at[0];
    const bool isLong = opcode == 127 || opcode == 128;
    if (isLong && left < 4) break;
    const uint32_t header = isLong ? 3 : 1;
    const uint32_t length = isLong ? (uint32_t{at[1]} << 8) | at[2] : opcode < 127 ? uint32_t{opcode} + 1 : 256u - opcode;
    if (opcode <= 127) {
      const uint8_t value = at[header];
      at += header + 1;
      remaining -= length;
      if (remaining < 0) {
        ended = true;  // a run longer than the rest of the plane writes nothing
        break;
      }
      if (kWrite) {
        if (kPadded && kWideStores && length <= kWideRun) {
          PutRunWide(plane + written, length, value);
        } else {
          PutRun(plane, step, written, length, value);
        }
      }
      written += length;
    } else {
      if (left < int64_t{header} + length) break;
      const uint8_t* literal = at + header;
      at += header + length;
      remaining -= length;
      const uint32_t room = planeSize - written;
      const uint32_t fits = length < room ? length : room;
      if (kWrite) {
        uint8_t* to = plane + static_cast<size_t>(written) * step;
        if (!(kPadded && kWideStores && CopyLiteralWide(to, literal, fits, end - literal))) {
          CopyToPlane(to, step, literal, fits);
        }
      }
      written += fits;
      if (remaining < 0) {
        ended = true;
        break;
      }
    }
  }
  in.Advance(at - start);
  *remainingOut = remaining;
  *writtenOut = written;
  return ended || remaining <= 0;
}

// One plane: runs and literals until the plane is full or an opcode overruns
// it. Returns how many leading bytes of the plane were written (or would have
// been, without kWrite). With kPadded, `plane` has step 1 and kPlanePadding
// writable bytes behind its planeSize bytes, which may then hold anything.
template <bool kWrite, bool kPadded = false, class Source>
uint32_t DecodePlane(Source& in, uint8_t* plane, uint32_t step, uint32_t planeSize) {
  uint8_t staging[kLiteralChunk];
  int64_t remaining = planeSize;
  uint32_t written = 0;
  while (remaining > 0) {
    if (DecodeBufferedOpcodes<kWrite, kPadded>(in, plane, step, planeSize, &remaining, &written)) return written;
    // An opcode at the buffer's edge: read byte by byte, refilling as needed.
    if (in.Dry()) return written;
    const uint8_t opcode = in.Byte();
    if (opcode <= 127) {
      const uint32_t length = opcode == 127 ? ReadLength(in) : uint32_t{opcode} + 1;
      remaining -= length;
      const uint8_t value = in.Byte();
      if (remaining < 0) return written;
      if (kWrite) PutRun(plane, step, written, length, value);
      written += length;
    } else {
      const uint32_t length = opcode == 128 ? ReadLength(in) : 256u - opcode;
      remaining -= length;
      for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = length - done < kLiteralChunk ? length - done : kLiteralChunk;
        memset(staging, 0, chunk);
        in.Bytes(staging, static_cast<int32_t>(chunk));
        const uint32_t room = planeSize - written;
        const uint32_t fits = chunk < room ? chunk : room;
        if (kWrite) CopyToPlane(plane + static_cast<size_t>(written) * step, step, staging, fits);
        written += fits;
        done += chunk;
      }
      if (remaining < 0) return written;
    }
  }
  return written;
}

// The bytes a level kept, as a source: all of them buffered; past their end
// the source is dry and reads as zeros, as the stream did when it ran dry.
class KeptBytes {
 public:
  KeptBytes(const uint8_t* begin, const uint8_t* end) : at_(begin), end_(end) {}
  const uint8_t* Buffered(int64_t* available) const {
    *available = end_ - at_;
    return at_;
  }
  void Advance(int64_t count) { at_ += count; }
  bool Dry() const { return at_ >= end_; }
  uint8_t Byte() { return at_ < end_ ? *at_++ : 0; }
  void Bytes(uint8_t* dst, int32_t count) {
    const int64_t left = end_ - at_;
    const int64_t n = count < left ? count : left;
    if (n > 0) memcpy(dst, at_, static_cast<size_t>(n));
    if (n > 0) at_ += n;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

}  // namespace rle
}  // namespace xcf
