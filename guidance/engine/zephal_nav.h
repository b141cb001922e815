// The guidance engine. There is one engine in the program: its state, its
// buffers, its geometry object, its lightbar output and its lock are
// process-wide; the engine object that the guidance manager embeds carries
// the text table and a few lightbar settings. Latitudes, longitudes and angles
// are radians inside the engine (the per-fix update takes degrees), distances
// metres, positions metres in the local frame of the engine's `navSegment`.
#pragma once

#include <cstdint>

#include "guidance/engine/lightbar_output.h"
#include "guidance/engine/nav_types.h"
#include "guidance/engine/text_table.h"
#include "platform/geodesy/nav_segment.h"
#include "platform/cstring.h"

// The steps of the guidance patterns that live in their own units (boundary
// recording and trimming, contour passes and curve offsets, headland areas,
// pivot circles, last-pass following). The engine calls them at the points
// of a run where they belong; the patterns' own unit serves them (the
// library calls it directly). Every call is made with the engine lock held.
class CNavPatternSteps {
 public:
  virtual ~CNavPatternSteps() = default;
  virtual void recordBoundaryStep() {}
  virtual void startBoundary() {}
  virtual void endBoundary() {}
  virtual void contourPassStep() {}
  virtual void startContourPass() {}
  virtual void endContourPass() {}
  virtual void curveStepToNearestPass() {}
  virtual void growContourSwath() {}
  virtual void headlandStep(std::uint32_t /*action*/) {}
  virtual void nextInnerPass() {}
  virtual void previousInnerPass() {}
  virtual void resizeBoundary(double /*metres*/) {}
  virtual void recordPivotPoint() {}
  virtual bool fitPivotCircle() { return false; }
  virtual void updatePivotGuidance() {}
  virtual void sendPivotGuidePoints() {}
  virtual bool lastPassFileOpen() { return false; }
  virtual bool lastPassRecording() { return false; }
  virtual void recordLastPass() {}
  virtual void followLastPass() {}
  virtual void enterLastPassMode() {}
  virtual void leaveLastPassMode() {}
  virtual void closeLastPass() {}
  virtual void clearLastPass() {}
  // Puts the straight line kept when last-pass guidance began back as the
  // guidance line (for saving); false when there is none.
  virtual bool restoreStraightLine() { return false; }
};

class zephalNav {
 public:
  zephalNav();
  ~zephalNav();
  zephalNav(const zephalNav&) = delete;
  zephalNav& operator=(const zephalNav&) = delete;

  // Run.
  static int open(const NavConfig* config, const char16_t* jobFile);
  static void update(double latitude, double longitude, double heading, double speed);
  static void close(const char16_t* statusFile);
  static void resetLightbar();
  static void restartLightbarPoints();
  static void resetSegment();

  // State.
  static std::uint32_t getModeBits();
  static std::uint32_t getStateFlags();
  CString getModeName(std::uint32_t bit);
  static void getCurrentLine(int* pass, double* xte, double* headErr);
  static int getLinePoints(double (*buffer)[2], int* count);
  static int getLinePointsRaw(NavPoint* buffer, int* count);
  static int getBoundaryPoints(double (*buffer)[2], int* count);
  static int getBoundaryPointsRaw(NavPoint* buffer, int* count);
  static int getBoundaryBuffer(const NavPoint** points);
  static int getBaseLinePoints(double (*buffer)[2], int* count);
  static int getBaseLinePointsRaw(NavPoint* buffer, int* count);
  static int getLineBuffer(const NavPoint** points);
  static int getLightbarPoints(const double (**points)[2]);
  static void getLineEnds(double* latA, double* lonA, double* latB, double* lonB);
  static void getReferencePoint(double* latitude, double* longitude);
  static double getHeadlandDistance();
  static double getSwathWidth();
  static CString getPassText();
  static void setLineChangedHook(NavHook hook);
  static void setBoundaryReadyHook(NavHook hook);
  static void setLightbarSender(LightbarSender sender);
  static void setLightbarBrightness(int percent);
  static void suspendLightbar(bool suspend);
  static void setLightbarPrefix(const char* text);
  static void sendLightbarSentence(const char* text);
  static void setJobFileName(const char16_t* name);
  static void setWorkFolder(const char16_t* folder);
  static CString getWorkFolder();
  static void setReferencePoint(double latitude, double longitude);
  static void setNoGpsAlert(bool on);
  static void setFlag(std::uint32_t bits);
  static void clearFlag(std::uint32_t bits);
  static bool isOpen(int newValue = -1);

  // Marks and the recorded line.
  static bool recordPoint(NavPoint* buffer, std::int32_t& count, int capacity);
  static void markA();
  static void markB();
  static bool clearLines();
  static void setLineHeading(double heading);

  // Segment and lightbar points.
  static void updateSegment();
  static void findNearestPoint();
  static void chooseSegmentOpen();
  static void chooseSegmentLoop();
  static int segmentAtVehicle();

  // Passes, clipping, headland distance, shifts.
  static void stepToNearestPass();
  static void shiftStraightLine(double angle, double distance);
  static void clipLineToBoundary();
  static void clipCurveToBoundary();
  static double distanceToLineEnd();
  static void chooseSwathSide(bool fromEnds, char side);
  static void shiftLine(char side, double distance, bool toGrow);
  static void resetLine();
  static void setNoPass(bool on);
  static void sendCourseReports(double crossTrack, double headingError, double heading, double speed);

  // Soft buttons and language.
  static void buildButtons();
  static int getButtonLabels(CString* label0, CString* label1);
  static int getButtonCodes(std::uint32_t* code0, std::uint32_t* code1);
  static void pressButton(int index);
  bool setLanguage(const char* language);

  // Boundary recording and its work files (the boundary modes).
  static void startBoundary();
  static void endBoundary();
  static void boundaryStep();
  static bool saveBoundary(const char16_t* base, const char16_t* suffix, bool asLatLon);
  static bool loadBoundary(const char16_t* base, const char16_t* suffix, bool asLatLon);
  static bool isInsideBoundary(double latitude, double longitude);
  // Cleaning and resizing (positive metres outward).
  static void trimBoundary();
  static void resizeBoundary(double metres);
  static void findBoundaryTurn();
  static double boundaryArea();
  static void nextInnerPass();
  static void previousInnerPass();
  // Headland area (one press of the offered button each).
  static void headlandStep();

  // Contour passes, curve stepping and alignment.
  static void contourStep();
  static void startPass();
  static void endPass();
  static void curveStepToNearestPass();
  static void growContourSwath();
  static double getShiftForDisplay();

  // Pivot circles.
  static void recordPivotPoint(double latitude, double longitude);
  static bool fitPivotCircle();
  static void sendPivotGuidePoints();
  static void updatePivotGuidance();
  static int getPivotCircle(double* centreLatitude, double* centreLongitude, double* radius);

  // Last-pass guidance.
  static void enterLastPassMode();
  static void leaveLastPassMode();
  static void followLastPass();

  // Last-pass file (beside the job: its name with ".lp" for the extension).
  static bool initLastPass(const char16_t* fileName, bool append, void (*progress)(int percent));
  static void closeLastPass();
  static void setLastPassRecording(bool on);
  static void recordLastPass();

  // Status file.
  static bool saveStatus(const char16_t* fileName);
  static bool loadJob(const char16_t* fileName);

  zephalNavTextTable textTable;
  std::uint8_t markBOffered = 1;
  std::uint8_t pathRecorded = 0;
  std::uint8_t ledThresholdMode = 0;
  double ledThresholds[8] = {};
  std::uint8_t ledOption = 0;
  std::int32_t indicatorMode = 0;
};

// The engine's process-wide parts (the engine's own units and tests).
NavState& NavEngineState();
NavBuffers& NavEngineBuffers();
navSegment& NavEngineSegment();
zephalNav* NavEngineObject();

// Brings the process-wide engine back to its state at program start: closed,
// no buffers, no reference point, no sender, labels empty (tests).
void ResetNavEngineForTests();
// Wake-ups of the watchdog thread so far (tests).
std::uint32_t NavWatchdogWakeCount();

// The text of the cross-track error and of the pass number on the lightbar.
std::string FormatNavErrorText(double crossTrack, double unitFactor);
std::string FormatNavPassText(std::int32_t passNumber);

// Angle rules of the engine (degrees unless said).
double normaliseDegrees(double a);
double reverseBearing(double b);  // radians
double angleDifference(double a, double b);
double angleBetween(double a, double b);  // radians
bool projectOnSegment(const NavPoint& p, const NavPoint& s, const NavPoint& e, double* distance);
int intersectSegments(const NavPoint& p1, const NavPoint& p2, const NavPoint& q1, const NavPoint& q2, NavPoint* x);
