/*
 * Turns the engine state into a block of bytes and back. WalkLayout pairs each stored field with
 * its offset and is run with a Writer to encode or a Reader to decode, so the two directions
 * cannot disagree about the layout. Buffer contents are not part of the block: Writer records only
 * whether each buffer exists, and Reader reports that in the marks for the caller to act on.
 * Changing an offset in the walk makes existing files read wrongly.
 */
#include "guidance/engine/nav_state_codec.h"

#include <bit>
#include <cstring>

// The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03 02
// 01.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each byte is widened to 32 bits unsigned before its shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Stores the bit pattern rather than a rounded value, so a double comes back exactly, negative
// zero included.
void PutLeDouble(std::uint8_t* p, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

double GetLeDouble(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  // Starts at the highest byte, which is stored last, so each shift makes room for the next lower
  // one.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  return std::bit_cast<double>(bits);
}

namespace {

// One walk over the layout serves both directions.
template <typename Io>
void WalkLayout(Io& io) {
  // Offsets need not be contiguous: sideChosen takes byte 36 and sideAngle starts at 40, so bytes
  // 37 to 39 are written as zero and ignored on reading.
  io.u32(0, io.s.version);
  io.u32(4, io.s.modesAtOpen);
  io.f64(8, io.s.latitude);
  io.f64(16, io.s.longitude);
  io.f64(24, io.s.heading);
  io.i32(32, io.s.passNumber);
  io.u8(36, io.s.sideChosen);
  io.f64(40, io.s.sideAngle);
  io.f64(48, io.s.sideBearing);
  io.u32(60, io.s.fixCount);
  io.u8(64, io.s.lightbarPointsActive);
  io.f64(72, io.s.shiftTotal);
  io.f64(80, io.s.growShiftTotal);
  io.mark(88, &NavBuffers::linePoints, &NavBufferMarks::linePoints);
  io.i32(92, io.s.lineCount);
  io.f64(96, io.s.nearestDistance);
  io.i32(104, io.s.nearestIndex);
  io.mark(108, &NavBuffers::savedLinePoints, &NavBufferMarks::savedLinePoints);
  io.i32(112, io.s.savedLineCount);
  io.u32(116, io.s.savedLineReady);
  io.zero(120);  // line changed hook
  io.mark(124, &NavBuffers::contourPoints, &NavBufferMarks::contourPoints);
  io.i32(128, io.s.contourCount);
  io.mark(132, &NavBuffers::baseLinePoints, &NavBufferMarks::baseLinePoints);
  io.i32(136, io.s.baseLineCount);
  io.mark(140, &NavBuffers::boundaryPoints, &NavBufferMarks::boundaryPoints);
  io.i32(144, io.s.boundaryCount);
  io.u8(148, io.s.boundaryLeftStart);
  io.u32(152, io.s.boundaryTurn);
  io.u32(156, io.s.clipResult);
  io.zero(160);  // boundary ready hook
  io.i32(164, io.s.buttonCount);
  for (int i = 0; i < 2; ++i) {
    io.u32(168 + 8 * i, io.s.buttons[i].action);
    io.zero(172 + 8 * i);  // label
  }
  // The last pair sits at 488 and 496 and ends at 504, where the count follows; a longer array
  // would run into it.
  for (int i = 0; i < 20; ++i) {
    io.f64(184 + 16 * i, io.s.lightbarPoints[i][0]);
    io.f64(192 + 16 * i, io.s.lightbarPoints[i][1]);
  }
  io.i32(504, io.s.lightbarPointCount);
  io.i32(508, io.s.segmentIndex);
  io.i32(512, io.s.segmentDirection);
  io.u32(516, io.s.stateFlags);
  for (int i = 0; i < 4; ++i) io.f64(520 + 8 * i, io.s.innerHeadland1[i]);
  for (int i = 0; i < 4; ++i) io.f64(552 + 8 * i, io.s.innerHeadland2[i]);
  NavPoint* points[] = {&io.s.headland1Start, &io.s.headland1End,  &io.s.headland2Start,
                        &io.s.headland2End,   &io.s.headlandMarkA, &io.s.headlandMarkB};
  for (int i = 0; i < 6; ++i) {
    io.f64(584 + 16 * i, points[i]->x);
    io.f64(592 + 16 * i, points[i]->y);
  }
  NavConfig& c = io.s.config;
  for (int i = 0; i < 10; ++i) io.u16(680 + 2 * i, c.portName[i]);
  io.i32(700, c.reserved);
  io.u32(704, c.baudRate);
  io.u32(708, c.brightness);
  io.f64(712, c.swathWidth);
  io.u32(720, c.modeBits);
  io.u32(724, c.spare);
  io.f64(728, c.unitFactor);
  io.u8(736, c.lightbarEnabled);
  io.u8(737, c.lightbarPointsMode);
  io.f64(744, io.s.crossTrackError);
  io.f64(752, io.s.headingError);
  io.f64(760, io.s.headlandDistance);
  io.f64(768, io.s.pivotCentreLatitude);
  io.f64(776, io.s.pivotCentreLongitude);
  io.f64(784, io.s.pivotRadius);
  io.f64(792, io.s.pivotRadiusFitted);
}

// Takes its values by non-const reference only because the walk is shared with Reader, which has
// to assign them.
struct Writer {
  NavState& s;  // not changed
  const NavBuffers& b;
  std::uint8_t* out;
  void u8(int at, std::uint8_t& v) { out[at] = v; }
  void u16(int at, char16_t& v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void u32(int at, std::uint32_t& v) { PutLe32(out + at, v); }
  void i32(int at, std::int32_t& v) { PutLe32(out + at, static_cast<std::uint32_t>(v)); }
  void f64(int at, double& v) { PutLeDouble(out + at, v); }
  void zero(int at) { PutLe32(out + at, 0); }
  // Writes whether the buffer exists, not its address, which would mean nothing in another run.
  void mark(int at, NavPoint* NavBuffers::*buffer, bool NavBufferMarks::*) { PutLe32(out + at, b.*buffer ? 1u : 0u); }
};

struct Reader {
  NavState& s;
  NavBufferMarks& m;
  const std::uint8_t* in;
  void u8(int at, std::uint8_t& v) { v = in[at]; }
  void u16(int at, char16_t& v) { v = static_cast<char16_t>(in[at] | in[at + 1] << 8); }
  void u32(int at, std::uint32_t& v) { v = GetLe32(in + at); }
  void i32(int at, std::int32_t& v) { v = static_cast<std::int32_t>(GetLe32(in + at)); }
  void f64(int at, double& v) { v = GetLeDouble(in + at); }
  // Leaves the stored word unread, so nothing from the file reaches a hook or label.
  void zero(int) {}
  void mark(int at, NavPoint* NavBuffers::*, bool NavBufferMarks::*present) { m.*present = GetLe32(in + at) != 0; }
};

}  // namespace

void EncodeNavState(const NavState& state, const NavBuffers& buffers, std::uint8_t (&out)[kNavStateFileSize]) {
  // Clears the gaps between fields, so equal states give equal bytes.
  std::memset(out, 0, sizeof out);
  NavState copy = state;
  Writer w{copy, buffers, out};
  WalkLayout(w);
}

// Values are taken as they stand, counts included. loadJob checks the version before this call and
// the counts after it, before using them.
void DecodeNavState(const std::uint8_t (&in)[kNavStateFileSize], NavState& state, NavBufferMarks& marks) {
  marks = NavBufferMarks{};
  Reader r{state, marks, in};
  WalkLayout(r);
  // The walk skips labels, so whatever the caller's state held there is cleared here.
  for (NavButton& b : state.buttons) b.label = 0;
}
