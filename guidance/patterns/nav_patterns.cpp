#include "guidance/patterns/nav_patterns.h"

#include <mutex>

#include "guidance/engine/nav_engine_internal.h"
#include "platform/files.h"

CNavPatterns& NavPatterns() {
  static CNavPatterns patterns;
  return patterns;
}

void CNavPatterns::recordPivotPoint() {
  const NavState& s = NavGlobals().state;
  zephalNav::recordPivotPoint(s.latitude, s.longitude);
}

void CNavPatterns::clearLastPass() {
  savedEndCount = 0;
  searched = false;
}

bool CNavPatterns::restoreStraightLine() {
  NavEngineGlobals& g = NavGlobals();
  NavPoint* line = g.buffers.linePoints;
  if (savedEndCount == 0 || line == nullptr) return false;
  for (int i = 0; i < savedEndCount; ++i) line[i] = savedEnds[i];
  g.state.lineCount = savedEndCount;
  return true;
}

void CNavPatterns::recordLastPass() {
  NavEngineGlobals& g = NavGlobals();
  const NavPoint at = NavVehiclePoint();
  lastPass.record(g.state.latitude, g.state.longitude, at.x, at.y);
}

bool zephalNav::initLastPass(const char16_t* fileName, bool append, void (*progress)(int percent)) {
  NavEngineGlobals& g = NavGlobals();
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  CNavPatterns& patterns = NavPatterns();
  patterns.lastPass.close();
  if (fileName == nullptr) return false;
  std::u16string name(fileName);
  if (name.size() > 260) name.resize(260);
  if (!patterns.lastPass.open(name, append, progress)) return false;
  if ((g.state.config.modeBits & (ModeStraightRecorded | ModeCurve | ModePivot)) == 0) g.state.stateFlags |= LastPassActive;
  if (g.engine != nullptr) buildButtons();
  return true;
}

void zephalNav::closeLastPass() {
  std::lock_guard<std::recursive_mutex> lock(NavGlobals().lock);
  NavPatterns().lastPass.close();
}

void zephalNav::setLastPassRecording(bool on) {
  NavEngineGlobals& g = NavGlobals();
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const NavPoint at = NavVehiclePoint();
  NavPatterns().lastPass.setRecording(on, g.state.latitude, g.state.longitude, at.x, at.y);
}

void zephalNav::recordLastPass() {
  std::lock_guard<std::recursive_mutex> lock(NavGlobals().lock);
  NavPatterns().recordLastPass();
}
