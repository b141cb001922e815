/*
 * Runs the guidance engine: it opens a run with its buffers and modes, turns each position fix
 * into cross-track and heading errors and lightbar output, and closes the run again. All state
 * sits in one global object shared by the engine, its accessors and a watchdog thread. A run goes
 * from open through repeated update calls to close; the accessors copy results out, mostly under a
 * recursive lock. The watchdog compares fix counts every 5 s and shows "NO GPS" when they stand
 * still. Joining that thread must happen without the engine lock, because the thread may be
 * waiting for it.
 */
#include "guidance/engine/zephal_nav.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "guidance/engine/nav_engine_internal.h"
#include "guidance/patterns/nav_patterns.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/window.h"

namespace {

NavEngineGlobals& Globals() {
  static NavEngineGlobals* g = new NavEngineGlobals;  // lives to the end of the program
  return *g;
}

// The watchdog thread of the current run.
struct Watchdog {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  // Atomic because NavWatchdogWakeCount reads it from other threads while the watchdog counts up.
  std::atomic<std::uint32_t> wakeCount{0};
  // Starts at a value a fresh run's fix count does not have, so the very first wake-up sees a
  // change and raises no alert.
  std::uint32_t lastSeenCount = 0xFFFFFFFFu;
  DWORD nextWake = 0;
};
// Allocated once and not destroyed, like the globals: destroying a std::thread that is still
// joinable would end the program.
Watchdog& TheWatchdog() {
  static Watchdog* w = new Watchdog;
  return *w;
}

// Waits for the next wake-up, 5 s of the program's clock after the last one,
// or until the run is stopped; the virtual clock of tests is followed as it is
// advanced.
bool WatchdogSleep() {
  Watchdog& w = TheWatchdog();
  NavEngineGlobals& g = Globals();
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    if (g.watchdogStop) return false;
    // The unsigned difference read as signed stays right when the tick counter wraps: with
    // nextWake at 0x10 and the clock at 0xFFFFFFF0, 32 ms are left.
    const auto left = static_cast<std::int32_t>(w.nextWake - GetTickCount());
    if (left <= 0) {
      // Counts from the planned time, not from now, so a late wake-up does not shift the later
      // ones.
      w.nextWake += 5000;
      return true;
    }
    // A virtual clock moves independently of real time, so it is polled every 5 ms; with the real
    // clock the whole remaining time can be waited.
    const auto wait = platform::IsVirtualClock() ? std::chrono::milliseconds(5) : std::chrono::milliseconds(left);
    w.wake.wait_for(lock, wait);
  }
}

// Ends the watchdog if one is running and does nothing more if none is. Setting the flag under the
// mutex keeps the stop from slipping in between the thread's check and its wait, where the
// notification would be lost. The caller must not hold the engine lock, as the thread may need it
// to finish drawing its alert.
void JoinWatchdog() {
  Watchdog& w = TheWatchdog();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    Globals().watchdogStop = true;
  }
  w.wake.notify_all();
  if (w.thread.joinable()) w.thread.join();
}


}  // namespace

NavEngineGlobals& NavGlobals() { return Globals(); }
CNavPatternSteps& NavSteps() { return NavPatterns(); }

NavState& NavEngineState() { return Globals().state; }
NavBuffers& NavEngineBuffers() { return Globals().buffers; }
navSegment& NavEngineSegment() { return Globals().segment; }
zephalNav* NavEngineObject() { return Globals().engine; }
std::uint32_t NavWatchdogWakeCount() { return TheWatchdog().wakeCount; }

void ShowNavMessage(const char16_t* text) { MessageBoxW(nullptr, text, nullptr, MB_OK); }

NavPoint NavVehiclePoint() {
  const NavEngineGlobals& g = Globals();
  return {g.segment.toLocalX(g.state.longitude), g.segment.toLocalY(g.state.latitude)};
}

void NavPointToLatLon(const NavPoint& p, double* latitude, double* longitude) {
  *latitude = Globals().segment.toLatitude(p.y);
  *longitude = Globals().segment.toLongitude(p.x);
}

double NavDistance(const NavPoint& a, const NavPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

double NavBearing(const NavPoint& a, const NavPoint& b) {
  return WrapAngle2Pi(BearingOfVector(b.x - a.x, b.y - a.y));
}

// Bearings count from the y axis towards the x axis, in radians: from (0, 0), distance 10 at
// bearing pi/2 gives (10, 0), and bearing 0 gives (0, 10).
NavPoint NavMove(const NavPoint& p, double distance, double bearing) {
  return {p.x + distance * std::sin(bearing), p.y + distance * std::cos(bearing)};
}

// Gives null instead of throwing when memory runs out; open tests for that and returns 1.
NavPoint* AllocateNavBuffer(int capacity) { return new (std::nothrow) NavPoint[capacity]; }

void FreeNavBuffer(NavPoint*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// Line, saved line and boundary may point to the same block, as in boundary loop mode, where the
// line is the boundary. Aliases are set to null first so that each block is deleted once. The
// pivot buffer is not included; callers free it themselves.
void FreeNavLineBuffers(NavBuffers& b) {
  if (b.linePoints == b.boundaryPoints) b.linePoints = nullptr;
  if (b.savedLinePoints == b.boundaryPoints || b.savedLinePoints == b.linePoints) b.savedLinePoints = nullptr;
  FreeNavBuffer(b.linePoints);
  FreeNavBuffer(b.savedLinePoints);
  FreeNavBuffer(b.contourPoints);
  FreeNavBuffer(b.baseLinePoints);
  FreeNavBuffer(b.boundaryPoints);
}

void ResetNavEngineForTests() {
  NavEngineGlobals& g = Globals();
  if (g.open) zephalNav::close(nullptr);
  // Needed even after close, which returns early when no run is open. It leaves the stop flag set,
  // so the flag is cleared further down.
  JoinWatchdog();
  NavBuffers& b = g.buffers;
  FreeNavLineBuffers(b);
  FreeNavBuffer(b.pivotPoints);
  b = NavBuffers{};
  g.state = NavState{};
  g.segment = navSegment{};
  g.jobFileName.clear();
  g.workFolder.clear();
  std::memset(g.buttonLabels, 0, sizeof g.buttonLabels);
  std::memset(g.oldJobText, 0, sizeof g.oldJobText);
  std::memset(g.labelNumberText, 0, sizeof g.labelNumberText);
  g.watchdogStop = false;
  g.watchdogArmed = false;
  g.open = false;
  g.updateBusy = false;
  g.lightbarEnabledAtOpen = false;
  g.fullBufferShown = nullptr;
  NavPatterns().closeLastPass();
  NavPatterns().clearLastPass();
  TheWatchdog().lastSeenCount = 0xFFFFFFFFu;
  TheWatchdog().wakeCount = 0;
  g_lightbarOutput = CLightbarOutput();
}

// ---------------------------------------------------------------------------
// The engine object

zephalNav::zephalNav() {
  NavEngineGlobals& g = Globals();
  g.state.lightbarPointsActive = 0;
  CString folder = platform::GetProgramPath();
  const int slash = folder.ReverseFind(u'\\');
  g.workFolder = std::u16string((slash < 0 ? CString() : folder.Left(slash)).view()) + u"\\";
  NavSteps().clearLastPass();
  g.engine = this;
}

zephalNav::~zephalNav() {
  close(nullptr);
  JoinWatchdog();
  // A later engine may have registered itself since; its pointer must stay.
  if (Globals().engine == this) Globals().engine = nullptr;
}

// ---------------------------------------------------------------------------
// Reading and changing the state

std::uint32_t zephalNav::getModeBits() { return Globals().state.config.modeBits; }
std::uint32_t zephalNav::getStateFlags() { return Globals().state.stateFlags; }

// Nonnegative passes are stored from 0 but reported from 1, while negative ones keep their number:
// 0 becomes 1 and -1 stays -1. That leaves 0 free to mean that there is no line to follow, in
// which case both errors are 0 too.
void zephalNav::getCurrentLine(int* pass, double* xte, double* headErr) {
  NavEngineGlobals& g = Globals();
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  const NavState& s = g.state;
  if (s.stateFlags & (LineReady | LastPassActive)) {
    *pass = s.passNumber >= 0 ? s.passNumber + 1 : s.passNumber;
    *xte = s.crossTrackError;
    *headErr = s.headingError;
  } else {
    *pass = 0;
    *xte = 0.0;
    *headErr = 0.0;
  }
}

namespace {

// Returns the full count even when nothing is copied, so a caller can pass a null buffer to learn
// the size first. The buffer must then hold that many pairs; no capacity is checked here. Each
// pair is latitude, then longitude.
int CopyLatLon(const NavPoint* points, int count, double (*buffer)[2], int* outCount) {
  if (outCount) *outCount = count;
  if (buffer && points)
    for (int i = 0; i < count; ++i) NavPointToLatLon(points[i], &buffer[i][0], &buffer[i][1]);
  return count;
}

int CopyRaw(const NavPoint* points, int count, NavPoint* buffer, int* outCount) {
  if (outCount) *outCount = count;
  if (buffer && points) std::memcpy(buffer, points, sizeof(NavPoint) * static_cast<std::size_t>(count));
  return count;
}

}  // namespace

int zephalNav::getLinePoints(double (*buffer)[2], int* count) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  return CopyLatLon(Globals().buffers.linePoints, Globals().state.lineCount, buffer, count);
}

int zephalNav::getLinePointsRaw(NavPoint* buffer, int* count) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  return CopyRaw(Globals().buffers.linePoints, Globals().state.lineCount, buffer, count);
}

int zephalNav::getBoundaryPoints(double (*buffer)[2], int* count) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  return CopyLatLon(Globals().buffers.boundaryPoints, Globals().state.boundaryCount, buffer, count);
}

int zephalNav::getBoundaryPointsRaw(NavPoint* buffer, int* count) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  return CopyRaw(Globals().buffers.boundaryPoints, Globals().state.boundaryCount, buffer, count);
}

// Hands out the engine's own buffer, not a copy. The lock covers only this call, and close or the
// next open frees the block, so the pointer must not be kept beyond the run.
int zephalNav::getBoundaryBuffer(const NavPoint** points) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  *points = Globals().buffers.boundaryPoints;
  return Globals().state.boundaryCount;
}

int zephalNav::getBaseLinePoints(double (*buffer)[2], int* count) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  return CopyLatLon(Globals().buffers.baseLinePoints, Globals().state.baseLineCount, buffer, count);
}

int zephalNav::getBaseLinePointsRaw(NavPoint* buffer, int* count) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  // Outside the recorded curve modes the count is reported as 0, even if a base line is stored;
  // getBaseLinePoints has no such check.
  if (!(Globals().state.config.modeBits & kModesRecordedCurve)) {
    if (count) *count = 0;
    return 0;
  }
  return CopyRaw(Globals().buffers.baseLinePoints, Globals().state.baseLineCount, buffer, count);
}

int zephalNav::getLineBuffer(const NavPoint** points) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  *points = Globals().buffers.linePoints;
  return Globals().state.lineCount;
}

// Points into the engine state itself, so the contents change as the engine goes on working.
int zephalNav::getLightbarPoints(const double (**points)[2]) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  *points = Globals().state.lightbarPoints;
  return Globals().state.lightbarPointCount;
}

// Uses the first two points of the line. An end that does not exist yet is converted from a
// default NavPoint, so the outputs are set in every case.
void zephalNav::getLineEnds(double* latA, double* lonA, double* latB, double* lonB) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  const NavPoint* p = Globals().buffers.linePoints;
  const NavPoint a = p && Globals().state.lineCount > 0 ? p[0] : NavPoint{};
  const NavPoint b = p && Globals().state.lineCount > 1 ? p[1] : NavPoint{};
  NavPointToLatLon(a, latA, lonA);
  NavPointToLatLon(b, latB, lonB);
}

void zephalNav::getReferencePoint(double* latitude, double* longitude) {
  *latitude = Globals().segment.referenceLatitude;
  *longitude = Globals().segment.referenceLongitude;
}

double zephalNav::getHeadlandDistance() { return Globals().state.headlandDistance; }
double zephalNav::getSwathWidth() { return Globals().state.config.swathWidth; }

// With the lightbar on, this is the text currently held for it; otherwise the pass number counted
// as in getCurrentLine, or an empty string while no line is ready.
CString zephalNav::getPassText() {
  NavEngineGlobals& g = Globals();
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  if (g.state.config.lightbarEnabled) return platform::AnsiCodePageToWide(g_lightbarOutput.GetText());
  if (g.state.stateFlags & LineReady) {
    const int n = g.state.passNumber >= 0 ? g.state.passNumber + 1 : g.state.passNumber;
    return FormatString(u"%d", n);
  }
  return CString();
}

// open clears both hooks, so they have to be set after it.
void zephalNav::setLineChangedHook(NavHook hook) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  Globals().buffers.lineChangedHook = hook;
}

void zephalNav::setBoundaryReadyHook(NavHook hook) { Globals().buffers.boundaryReadyHook = hook; }

void zephalNav::setLightbarSender(LightbarSender sender) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  g_lightbarOutput.SetSender(sender);
}

void zephalNav::setLightbarBrightness(int percent) {
  Globals().state.config.brightness = static_cast<std::uint32_t>(percent);
  g_lightbarOutput.SetBrightness(percent);
  g_lightbarOutput.ForceResend();
}

void zephalNav::suspendLightbar(bool suspend) {
  // A run opened without a lightbar stays without one: resuming must not switch on what the
  // configuration had left off.
  if (Globals().lightbarEnabledAtOpen) Globals().state.config.lightbarEnabled = suspend ? 0 : 1;
}

void zephalNav::setLightbarPrefix(const char* text) { g_lightbarOutput.SetPrefix(text); }

void zephalNav::sendLightbarSentence(const char* text) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  if (Globals().state.config.lightbarEnabled) g_lightbarOutput.Send(text);
}

void zephalNav::setJobFileName(const char16_t* name) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  // Null counts as empty and names are cut to 260 characters. With an empty name, close saves a
  // status only if it is given a file itself.
  Globals().jobFileName = std::u16string(name ? name : u"").substr(0, 260);
}

void zephalNav::setWorkFolder(const char16_t* folder) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  Globals().workFolder = std::u16string(folder ? folder : u"").substr(0, 260);
}

CString zephalNav::getWorkFolder() {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  return CString(Globals().workFolder.c_str());
}

void zephalNav::setReferencePoint(double latitude, double longitude) {
  std::lock_guard<std::recursive_mutex> lock(Globals().lock);
  Globals().segment.setReference(latitude, longitude);
}

// open switches the alert off, so it must be armed again after each open.
void zephalNav::setNoGpsAlert(bool on) { Globals().watchdogArmed = on; }

void zephalNav::setFlag(std::uint32_t bits) {
  Globals().state.stateFlags |= bits;
  buildButtons();
}

void zephalNav::clearFlag(std::uint32_t bits) {
  // The buttons are rebuilt only if at least one of the bits was set, which makes repeated
  // clearing cheap. setFlag rebuilds them every time.
  if (!(Globals().state.stateFlags & bits)) return;
  Globals().state.stateFlags &= ~bits;
  buildButtons();
}

// Returns the state from before the call. Passing -1 only asks; 0 or another value also sets the
// flag, without any of the work of open or close.
bool zephalNav::isOpen(int newValue) {
  const bool was = Globals().open;
  if (newValue != -1) Globals().open = newValue != 0;
  return was;
}

// ---------------------------------------------------------------------------
// The lightbar around a run

void zephalNav::resetLightbar() {
  NavState& s = Globals().state;
  s.lightbarPointCount = 0;
  s.segmentIndex = -1;
  if (s.config.lightbarEnabled) {
    g_lightbarOutput.SetGuidanceMode0();
    g_lightbarOutput.Reset();
    g_lightbarOutput.SendDisplay(true);
  }
  s.lightbarPointsActive = 0;
}

// Counterpart of resetLightbar: both forget the current points and segment, but this one turns the
// point guidance on again, and only if the configuration asks for it.
void zephalNav::restartLightbarPoints() {
  NavState& s = Globals().state;
  if (s.config.lightbarEnabled && s.config.lightbarPointsMode) {
    g_lightbarOutput.SetGuidanceMode1();
    g_lightbarOutput.ResetGuidanceLine();
  }
  s.lightbarPointCount = 0;
  s.segmentIndex = -1;
  if (s.config.lightbarPointsMode) s.lightbarPointsActive = 1;
}

void zephalNav::resetSegment() {
  Globals().state.lightbarPointCount = 0;
  Globals().state.segmentIndex = -1;
}

// Builds a three-character text, so that it fits behind the three characters of the pass number.
// With a factor of 1, 12.4 gives "12L", -3.2 gives " 3R", and anything beyond 99 shows only its
// side, as "++L". Exactly 0 has no side, but 0.3 rounds to " 0L".
std::string FormatNavErrorText(double crossTrack, double unitFactor) {
  const char side = crossTrack >= 0.0 ? 'L' : 'R';
  if (crossTrack == 0.0) return " 0 ";
  const double shown = std::fabs(crossTrack) * unitFactor;
  char text[32];
  if (shown <= 99.0)
    std::snprintf(text, sizeof text, "%2.0f%c", shown, side);
  else
    std::snprintf(text, sizeof text, "++%c", side);
  return text;
}

// Also kept to three characters. Pass 0 gives "  1" and -5 gives " -5"; below -99 the sign is
// dropped, so -100 shows as "100". Pass 999 would be 1000 and gives "+++". The 64-bit number keeps
// the addition and the negation from overflowing at the ends of the range.
std::string FormatNavPassText(std::int32_t passNumber) {
  std::int64_t n = passNumber >= 0 ? static_cast<std::int64_t>(passNumber) + 1 : passNumber;
  if (n < -99) n = -n;
  if (n <= -1000 || n >= 1000) return "+++";
  char text[16];
  std::snprintf(text, sizeof text, "%3d", static_cast<int>(n));
  return text;
}

void zephalNav::sendCourseReports(double crossTrack, double headingError, double heading, double speed) {
  const std::string ger = FormatCrossTrackReport(crossTrack, headingError);
  g_lightbarOutput.Send(ger.c_str(), static_cast<int>(ger.size()));
  const std::string vct = FormatVelocityReport(speed * 1.944, heading);
  g_lightbarOutput.Send(vct.c_str(), static_cast<int>(vct.size()));
}

// ---------------------------------------------------------------------------
// Open, update, close

namespace {

// Compares the fix count with the one seen at the previous wake-up. In the first run, the wake-up
// at 5 s only notes the count; if it is unchanged at 10 s, the lightbar shows "NO GPS", provided
// the alert is armed. The text is sent again at each wake-up until fixes return.
unsigned NoGpsWatchdogThread() {
  NavEngineGlobals& g = Globals();
  Watchdog& w = TheWatchdog();
  for (;;) {
    if (!WatchdogSleep()) return 0;
    ++w.wakeCount;
    const std::uint32_t count = g.state.fixCount;
    if (count != w.lastSeenCount) {
      w.lastSeenCount = count;
      continue;
    }
    if (g.state.config.lightbarEnabled && g.watchdogArmed) {
      // Taken only after WatchdogSleep has released its own mutex, so the thread does not hold
      // both at once. update draws on the same lightbar under this lock.
      std::lock_guard<std::recursive_mutex> lock(g.lock);
      g_lightbarOutput.Reset();
      g_lightbarOutput.SetTextW(0, u"NO GPS");
      if (!g.state.config.lightbarPointsMode) {
        zephalNav* engine = g.engine;
        g_lightbarOutput.SetIndicatorMode(engine ? engine->indicatorMode : 0);
      }
      g_lightbarOutput.SendDisplay(true);
    }
    if (g.watchdogStop) return 0;
  }
}

}  // namespace

// Returns 0 when the run is open, 1 when a buffer could not be allocated and 2 when the job could
// not be loaded. The failing returns come before the open flag is set and the watchdog started.
// Without a job file, the mode bits decide which buffers exist and which flags the run starts
// with.
int zephalNav::open(const NavConfig* config, const char16_t* jobFile) {
  NavEngineGlobals& g = Globals();
  // A new watchdog starts only after the previous one has ended.
  JoinWatchdog();
  std::unique_lock<std::recursive_mutex> lock(g.lock);
  NavState& s = g.state;
  NavBuffers& b = g.buffers;
  s.config = *config;
  g.lightbarEnabledAtOpen = s.config.lightbarEnabled != 0;
  s.modesAtOpen = s.config.modeBits;
  s.lightbarPointsActive = 0;
  s.passNumber = 0;
  s.sideChosen = 0;
  s.shiftTotal = 0.0;
  s.growShiftTotal = 0.0;
  s.buttonCount = 0;
  b.boundaryReadyHook = nullptr;
  b.lineChangedHook = nullptr;
  NavSteps().clearLastPass();
  g.fullBufferShown = nullptr;

  if (s.config.lightbarEnabled) {
    g_lightbarOutput.SetBrightness(static_cast<std::int32_t>(s.config.brightness));
    g_lightbarOutput.Send("$PQZTS,LBX,MOD,2,0\r\n");
    Sleep(1000);
    resetLightbar();
  }

  s.fixCount = 0;
  // Buffers of an earlier run are freed by its close; anything left is freed here.
  FreeNavLineBuffers(b);
  FreeNavBuffer(b.pivotPoints);
  s.lineCount = s.contourCount = s.baseLineCount = s.boundaryCount = 0;
  s.boundaryTurn = 0;
  s.stateFlags = 0;
  s.passNumber = 0;
  b.pivotCount = 0;
  s.crossTrackError = s.headingError = 0.0;

  if (jobFile) {
    // loadJob runs without this hold on the lock, and the name is remembered only once the load
    // has succeeded.
    lock.unlock();
    if (!loadJob(jobFile)) return 2;
    lock.lock();
    g.jobFileName = std::u16string(jobFile).substr(0, 260);
  } else {
    g.jobFileName.clear();
    const std::uint32_t mode = s.config.modeBits;
    if (mode & kModesWaitAAtOpen) s.stateFlags |= WaitA;
    // Boundary loop mode gets no line buffer of its own, because it shares the boundary's below.
    if (!(mode & ModeBoundaryLoop)) {
      b.linePoints = AllocateNavBuffer(kLineCapacity);
      if (!b.linePoints) {
        ShowNavMessage(u"Unable to allocate memory for AB line");
        return 1;
      }
    }
    if ((mode & kModesBoundaryPerFix) || mode == ModeHeadlands) {
      b.boundaryPoints = AllocateNavBuffer(kBoundaryCapacity);
      if (!b.boundaryPoints) {
        ShowNavMessage(u"Unable to allocate memory for boundary");
        return 1;
      }
      s.stateFlags |= mode == ModeHeadlands ? Headland1Start : BoundaryPending;
      // From here both pointers name one block, which FreeNavLineBuffers takes into account.
      if (mode & ModeBoundaryLoop) b.linePoints = b.boundaryPoints;
    }
    if (mode & kModesContourBuffer) {
      b.contourPoints = AllocateNavBuffer(kContourCapacity);
      if (!b.contourPoints) {
        ShowNavMessage(u"Unable to allocate memory for moving contour");
        return 1;
      }
    }
    if (mode & kModesBaseLine) {
      b.baseLinePoints = AllocateNavBuffer(kBaseLineCapacity);
      if (!b.baseLinePoints) {
        ShowNavMessage(u"Unable to allocate memory for withoutRecal swath");
        return 1;
      }
    }
    buildButtons();
  }

  // Must come after the join, which set the flag, and before the thread starts, or the new thread
  // would end at once. The first wake time is set before the start for the same reason: the thread
  // reads it immediately.
  g.watchdogStop = false;
  g.watchdogArmed = false;
  TheWatchdog().nextWake = GetTickCount() + 5000;
  TheWatchdog().thread = std::thread(NoGpsWatchdogThread);
  g.open = true;
  return 0;
}

// Takes position and heading in degrees and stores them in radians. A fix first goes to recording,
// then to guidance, and last to the texts, where a later text replaces an earlier one at the same
// place.
void zephalNav::update(double latitude, double longitude, double heading, double speed) {
  NavEngineGlobals& g = Globals();
  NavState& s = g.state;
  // The lock is recursive and would let a nested call on the same thread through, so the busy flag
  // drops it. Each way out below has to clear that flag, or all later fixes would be ignored.
  if (g.updateBusy || !g.open || s.config.modeBits == ModeNoGuidance) return;
  std::lock_guard<std::recursive_mutex> lock(g.lock);
  g.updateBusy = true;
  // This is the count the watchdog looks at.
  ++s.fixCount;
  zephalNav* engine = g.engine;
  const std::uint32_t mode = s.config.modeBits;
  const bool lightbar = s.config.lightbarEnabled != 0;

  s.latitude = latitude * (1.0 / kRadToDeg);
  s.longitude = longitude * (1.0 / kRadToDeg);
  s.heading = heading * (1.0 / kRadToDeg);

  if (lightbar) {
    g_lightbarOutput.Reset();
    g_lightbarOutput.SetCentreLights(5);
  }
  if ((mode & kModesBaseLine) && engine && !engine->markBOffered) buildButtons();
  if (NavSteps().lastPassRecording()) NavSteps().recordLastPass();

  // Leaves the lights alone while the lightbar works from guidance points. Otherwise it uses the
  // engine's own thresholds if that option is on, and the plain error scale if not.
  auto setLeds = [&]() {
    if (g_lightbarOutput.InGuidancePointMode()) return;
    if (engine && engine->ledThresholdMode)
      g_lightbarOutput.SetLedsFromThresholds(s.crossTrackError / 1852.0, engine->ledThresholds, s.headingError,
                                             engine->ledOption != 0);
    else
      g_lightbarOutput.SetLedsFromError(s.crossTrackError / 1852.0, s.headingError);
    g_lightbarOutput.SetIndicatorMode(engine ? engine->indicatorMode : 0);
  };

  // Following the last pass replaces normal guidance altogether: it shows "LP " and the error,
  // then returns before any point recording or pass stepping. Fewer than two points make no
  // segment, so both errors are 0 then.
  if (s.stateFlags & LastPassActive) {
    NavSteps().followLastPass();
    if (s.lineCount < 2) {
      s.crossTrackError = s.headingError = 0.0;
    } else {
      updateSegment();
      g.segment.setVehicle(s.latitude, s.longitude, s.heading);
      s.crossTrackError = g.segment.crossTrack();
      s.headingError = g.segment.headingError();
    }
    if (lightbar) {
      g_lightbarOutput.SetText(0, "LP ");
      g_lightbarOutput.SetText(3, FormatNavErrorText(s.crossTrackError, s.config.unitFactor).c_str());
      setLeds();
      g_lightbarOutput.SendDisplay(false);
    }
    g.updateBusy = false;
    return;
  }

  bool pivotRecorded = false;
  if (s.stateFlags & WaitA) {
    if (lightbar) g_lightbarOutput.SetText(0, "SETA  ");
  } else if (s.stateFlags & WaitB) {
    if (lightbar) g_lightbarOutput.SetText(0, "SETB  ");
    if (mode == ModePivot) {
      NavSteps().recordPivotPoint();
      pivotRecorded = true;
    } else if (g.buffers.linePoints) {
      recordPoint(g.buffers.linePoints, s.lineCount, kLineCapacity);
      if ((mode == ModeStraightRecorded || mode == ModeCurve) && engine) engine->pathRecorded = 1;
    }
  } else if (s.stateFlags & APlusHeadingB) {
    if (lightbar) g_lightbarOutput.SetText(0, "SETB  ");
  }

  // A fix stored as a pivot point ends there: contour, boundary and guidance steps are skipped for
  // it.
  if (!pivotRecorded) {
    if (mode & kModesContourPerFix) NavSteps().contourPassStep();
    if (mode & kModesBoundaryPerFix) NavSteps().recordBoundaryStep();

    // While a pass is being recorded or the boundary is in use, the engine must stay on its line
    // however far off the vehicle is.
    bool noStepping = (s.stateFlags & PassRecording) != 0;
    if (mode == ModeBoundaryLoop || (s.stateFlags & OnBoundary)) {
      noStepping = true;
      if (lightbar) {
        if (s.stateFlags & BoundaryPending) g_lightbarOutput.SetText(0, "SETBDY");
        if (s.stateFlags & BoundaryRecording) g_lightbarOutput.SetText(0, "ENDBDY");
      }
    }

    std::string numberText, errorText;
    if (s.stateFlags & LineReady) {
      if (mode != ModePivot) {
        updateSegment();
        g.segment.setVehicle(s.latitude, s.longitude, s.heading);
        double xte = g.segment.crossTrack();
        // Beyond half a swath another pass is nearer: with a swath of 10, an error of 6 leads to a
        // step and an error of 4 does not. The vehicle is then set again, because the error has to
        // be measured against the new line.
        if (!noStepping && std::fabs(xte) > 0.5 * s.config.swathWidth) {
          stepToNearestPass();
          g.segment.setVehicle(s.latitude, s.longitude, s.heading);
          xte = g.segment.crossTrack();
        }
        s.crossTrackError = xte;
        s.headingError = g.segment.headingError();
      } else {
        NavSteps().sendPivotGuidePoints();
        NavSteps().updatePivotGuidance();
      }
      // A speed of -1 or less suppresses the reports. The heading passed on is the argument in
      // degrees, not the stored value in radians.
      if (speed > -1.0) sendCourseReports(s.crossTrackError, s.headingError, heading, speed);
      // Shows "NO SNP" in place of a pass and an error. The two recorded line modes are exempt,
      // and so is the time on the boundary.
      if (mode != ModeStraightRecorded && mode != ModeCurve && (s.stateFlags & NoPass) && !(s.stateFlags & OnBoundary)) {
        numberText = "NO ";
        errorText = "SNP";
        if (s.lightbarPointsActive) resetLightbar();
      } else {
        errorText = FormatNavErrorText(s.crossTrackError, s.config.unitFactor);
        numberText = FormatNavPassText(s.passNumber);
      }
      if (lightbar) {
        g_lightbarOutput.SetText(0, numberText.c_str());
        g_lightbarOutput.SetText(3, errorText.c_str());
        setLeds();
      }
    }
  }

  if ((s.stateFlags & WaitOnLine) && !(s.stateFlags & LandsStarted) && std::fabs(s.crossTrackError) < 1.0)
    clearFlag(WaitOnLine);
  // Cleared on every fix and set again below only if the line end is near enough, so the flag does
  // not outlast its condition.
  s.stateFlags &= ~HeadlandShown;

  if ((s.stateFlags & LineReady) && (s.stateFlags & AreaReady) && !(s.stateFlags & NoPass)) {
    if (s.clipResult != 1) clipLineToBoundary();
    if (std::fabs(s.crossTrackError) <= 2.0) {
      const double d = distanceToLineEnd();
      if (d * s.config.unitFactor <= 99.0) {
        s.stateFlags |= HeadlandShown;
        // Treats the distance to the line end as the long side of a right triangle with the
        // cross-track error as one leg: 2.5 and 1.5 give 2.0 along the line. The absolute value
        // keeps the root real when the error is the larger of the two.
        s.headlandDistance = std::sqrt(std::fabs(d * d - s.crossTrackError * s.crossTrackError));
        if (lightbar) {
          char text[32];
          // Six characters, which take the place of both the pass number and the error; the limit
          // of 99 above keeps the number to two digits.
          std::snprintf(text, sizeof text, "HED %2.0f", s.headlandDistance * s.config.unitFactor);
          g_lightbarOutput.SetText(0, text);
        }
      }
    }
  }

  if (mode == ModeHeadlands && lightbar) {
    static constexpr struct {
      std::uint32_t flag;
      const char* text;
    } kHeadlandTexts[] = {{Headland1Start, "SETDH1"}, {Headland1End, "SETDH2"}, {Headland1Done, nullptr},
                          {HeadlandWaitA, "SETA  "},  {HeadlandWaitB, "SETB  "}, {Headland2Start, "SETDH3"},
                          {Headland2End, "SETDH4"}};
    // The first flag set, in table order, decides the text. Headland1Done has none and ends the
    // search, so the text chosen earlier stays.
    for (const auto& t : kHeadlandTexts) {
      if (s.stateFlags & t.flag) {
        if (t.text) g_lightbarOutput.SetText(0, t.text);
        break;
      }
    }
  }

  if (lightbar) g_lightbarOutput.SendDisplay(false);
  g.updateBusy = false;
}

// Does nothing if no run is open, so calling it twice is harmless. The status goes to the given
// file, else to the job file, else nowhere, and is saved first, while the buffers still exist.
void zephalNav::close(const char16_t* statusFile) {
  NavEngineGlobals& g = Globals();
  if (!g.open) return;
  if (statusFile)
    saveStatus(statusFile);
  else if (!g.jobFileName.empty())
    saveStatus(g.jobFileName.c_str());
  {
    std::lock_guard<std::recursive_mutex> lock(g.lock);
    // Set under the lock, so an update in progress finishes first and later ones return at their
    // first check, before the buffers are freed.
    g.open = false;
    NavSteps().closeLastPass();
    g.watchdogStop = true;
    TheWatchdog().wake.notify_all();
    if (g.state.config.lightbarEnabled && g_lightbarOutput.HasSender()) {
      resetLightbar();
      Sleep(500);
    }
    FreeNavLineBuffers(g.buffers);
  }
  // Outside the block on purpose: the watchdog may be waiting for the engine lock, and joining it
  // with the lock held would never end.
  JoinWatchdog();
}
