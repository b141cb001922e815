// The guidance status file: the state, the reference point and the buffers.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "guidance/engine/nav_engine_internal.h"
#include "guidance/engine/nav_state_codec.h"
#include "platform/files.h"

namespace {

// Writes x and then y, 16 bytes a point, whatever the layout of NavPoint in memory. A count of
// zero or less adds nothing.
void AppendPoints(std::vector<std::uint8_t>& out, const NavPoint* points, int count) {
  for (int i = 0; i < count; ++i) {
    std::uint8_t bytes[16];
    PutLeDouble(bytes, points[i].x);
    PutLeDouble(bytes + 8, points[i].y);
    out.insert(out.end(), bytes, bytes + 16);
  }
}

}  // namespace

// Writes the state block, the reference point and then the line, contour, boundary and base line,
// leaving out buffers that do not exist. loadJob depends on this order, as the file holds no
// offsets.
bool zephalNav::saveStatus(const char16_t* fileName) {
  NavEngineGlobals& g = NavGlobals();
  if (!g.open || !fileName) return false;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  NavState& s = g.state;
  const NavBuffers& b = g.buffers;
  // Works on the live engine, not on a copy: where resetLine applies, the shifts are gone after a
  // save and the line is the base line stepped to the pass nearest the vehicle.
  resetLine();
  s.version = kNavStateVersion;
  if ((s.stateFlags & LastPassActive) && (s.modesAtOpen & ModeStraightRecorded)) NavSteps().restoreStraightLine();

  std::uint8_t head[kNavStateFileSize];
  // The block holds the counts by which loadJob finds each buffer, so they must not change between
  // here and the last append; the lock is held throughout.
  EncodeNavState(s, b, head);
  std::vector<std::uint8_t> out(head, head + sizeof head);
  std::uint8_t reference[16];
  PutLeDouble(reference, g.segment.referenceLatitude);
  PutLeDouble(reference + 8, g.segment.referenceLongitude);
  out.insert(out.end(), reference, reference + 16);
  if (b.linePoints) AppendPoints(out, b.linePoints, s.lineCount);
  if (b.contourPoints) AppendPoints(out, b.contourPoints, s.contourCount);
  if (b.boundaryPoints) AppendPoints(out, b.boundaryPoints, s.boundaryCount);
  if (b.baseLinePoints) AppendPoints(out, b.baseLinePoints, s.baseLineCount);
  if (!platform::WriteFileAtomically(CString(fileName), out.data(), out.size())) {
    ShowNavMessage(u"Error: Could not save swathing status file.");
    return false;
  }
  return true;
}

// Checks the sizes, fills newly allocated buffers and only then replaces the engine's state. Each
// failure shows a message and returns false with the old job still in place.
bool zephalNav::loadJob(const char16_t* fileName) {
  NavEngineGlobals& g = NavGlobals();
  std::unique_lock<std::recursive_mutex> lock(g.lock);
  NavState& s = g.state;
  NavBuffers& b = g.buffers;

  std::string bytes;
  if (!fileName || !platform::ReadWholeFile(CString(fileName), bytes)) {
    ShowNavMessage(u"Error: Could not open job file.");
    return false;
  }
  // Everything is read into a new state first; the engine takes it only
  // when the whole file is sound.
  auto refuse = [&]() {
    ShowNavMessage(u"Error: Could not open job file.");
    return false;
  };
  if (bytes.size() < kNavStateFileSize) return refuse();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::uint8_t head[kNavStateFileSize];
  std::memcpy(head, data, sizeof head);
  // Checked before decoding, because the offsets hold for this version only. Another version gets
  // its own message.
  if (GetLe32(head) != kNavStateVersion) {
    ShowNavMessage(g.oldJobText);
    return false;
  }
  NavState loaded;
  NavBufferMarks marks;
  DecodeNavState(head, loaded, marks);
  const bool loop = loaded.config.modeBits == ModeBoundaryLoop;

  struct Part {
    bool present;
    std::int32_t count;
    int capacity;
    const char16_t* noMemory;
    NavPoint* points = nullptr;
  };
  Part parts[4] = {
      {marks.linePoints && !loop, loaded.lineCount, kLineCapacity, u"Unable to allocate memory for AB line"},
      {marks.contourPoints, loaded.contourCount, kContourCapacity, u"Unable to allocate memory for moving contour"},
      {marks.boundaryPoints, loaded.boundaryCount, kBoundaryCapacity, u"Unable to allocate memory for boundary"},
      {marks.baseLinePoints, loaded.baseLineCount, kBaseLineCapacity,
       u"Unable to allocate memory for withoutRecal swath"},
  };
  // In the boundary loop the file holds the line too (it is the boundary).
  const std::size_t loopLineBytes =
      loop && marks.linePoints && loaded.lineCount > 0 ? static_cast<std::size_t>(loaded.lineCount) * 16 : 0;
  // The loop's line is not among the parts, so its count is checked here, against the boundary's
  // capacity. A negative count must not reach the size sum.
  if (loop && marks.linePoints && (loaded.lineCount < 0 || loaded.lineCount > kBoundaryCapacity)) return refuse();
  std::size_t need = kNavStateFileSize + 16 + loopLineBytes;
  for (const Part& p : parts) {
    if (!p.present) continue;
    // The recorder keeps a repeat of the last point after it, so a full
    // buffer holds one point less than its capacity.
    if (p.count < 0 || p.count >= p.capacity) return refuse();
    need += static_cast<std::size_t>(p.count) * 16;
  }
  // A 2-point line and a 100-point boundary need 800 + 16 + 32 + 1600 = 2448 bytes. Extra bytes at
  // the end are accepted.
  if (bytes.size() < need) return refuse();

  auto freeParts = [&]() {
    // Parts not yet reached still hold the null they started with.
    for (Part& p : parts) FreeNavBuffer(p.points);
  };
  std::size_t at = kNavStateFileSize + 16;
  for (int i = 0; i < 4; ++i) {
    Part& p = parts[i];
    if (i == 1) at += loopLineBytes;  // the loop's line precedes the contour
    if (!p.present) continue;
    p.points = AllocateNavBuffer(p.capacity);
    if (!p.points) {
      freeParts();
      ShowNavMessage(p.noMemory);
      return false;
    }
    for (int k = 0; k < p.count; ++k, at += 16) p.points[k] = {GetLeDouble(data + at), GetLeDouble(data + at + 8)};
    // Repeats the last point as the recorder does: with 5 points, index 5 copies index 4. The slot
    // exists because a count equal to the capacity was refused above.
    if (p.count > 0) p.points[p.count] = p.points[p.count - 1];
  }

  // The lightbar settings of this run win over those of the file.
  loaded.config.lightbarEnabled = s.config.lightbarEnabled;
  loaded.lightbarPointsActive = s.lightbarPointsActive;
  loaded.config.reserved = s.config.reserved;

  // The old buffers go while b still points to them; the assignments below would lose them.
  // Nothing after this can refuse the file.
  FreeNavLineBuffers(b);
  s = loaded;
  b.linePoints = parts[0].points;
  b.contourPoints = parts[1].points;
  b.boundaryPoints = parts[2].points;
  b.baseLinePoints = parts[3].points;
  // The line set aside while guiding on the boundary is not in the file.
  b.savedLinePoints = nullptr;
  s.savedLineCount = 0;
  if (loop && marks.linePoints) {
    // In the loop the line and the boundary share one buffer, so the line's count is taken from
    // the boundary and the file's own copy of the line is skipped.
    b.linePoints = b.boundaryPoints;
    s.lineCount = s.boundaryCount;
  }
  // A count left over without its buffer would claim points that are not there.
  if (!b.linePoints) s.lineCount = 0;
  if (!b.contourPoints) s.contourCount = 0;
  if (!b.boundaryPoints) s.boundaryCount = 0;
  if (!b.baseLinePoints) s.baseLineCount = 0;
  // The points are local x and y, so the reference they were saved with must be back before
  // updateSegment sets them against the vehicle.
  g.segment.setReference(GetLeDouble(data + kNavStateFileSize), GetLeDouble(data + kNavStateFileSize + 8));

  buildButtons();
  s.clipResult = 0;
  b.boundaryReadyHook = nullptr;
  b.lineChangedHook = nullptr;
  lock.unlock();
  std::lock_guard<std::recursive_mutex> again(g.lock);
  // Only a ready line gives a segment to follow; otherwise the lightbar is reset.
  if (s.stateFlags & LineReady) {
    restartLightbarPoints();
    updateSegment();
  } else {
    resetLightbar();
  }
  return true;
}
