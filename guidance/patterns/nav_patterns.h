// The guidance patterns that live outside the engine's core: the engine's
// pattern steps.
#pragma once

#include <memory>
#include <vector>

#include "guidance/engine/zephal_nav.h"
#include "guidance/patterns/last_pass_file.h"

class CNavPatterns : public CNavPatternSteps {
 public:
  void recordBoundaryStep() override { zephalNav::boundaryStep(); }
  void startBoundary() override { zephalNav::startBoundary(); }
  void endBoundary() override { zephalNav::endBoundary(); }
  void contourPassStep() override { zephalNav::contourStep(); }
  void startContourPass() override { zephalNav::startPass(); }
  void endContourPass() override { zephalNav::endPass(); }
  void curveStepToNearestPass() override { zephalNav::curveStepToNearestPass(); }
  void growContourSwath() override { zephalNav::growContourSwath(); }
  void headlandStep(std::uint32_t /*action*/) override { zephalNav::headlandStep(); }
  void nextInnerPass() override { zephalNav::nextInnerPass(); }
  void previousInnerPass() override { zephalNav::previousInnerPass(); }
  void resizeBoundary(double metres) override { zephalNav::resizeBoundary(metres); }
  void recordPivotPoint() override;
  bool fitPivotCircle() override { return zephalNav::fitPivotCircle(); }
  void updatePivotGuidance() override { zephalNav::updatePivotGuidance(); }
  void sendPivotGuidePoints() override { zephalNav::sendPivotGuidePoints(); }

  bool lastPassFileOpen() override { return lastPass.isOpen(); }
  bool lastPassRecording() override { return lastPass.isOpen() && (lastPass.recording() || lastPass.piecePending()); }
  void recordLastPass() override;
  void closeLastPass() override { lastPass.close(); }
  void followLastPass() override { zephalNav::followLastPass(); }
  void enterLastPassMode() override { zephalNav::enterLastPassMode(); }
  void leaveLastPassMode() override { zephalNav::leaveLastPassMode(); }
  void clearLastPass() override;
  bool restoreStraightLine() override;

  navLastPassFile lastPass;
  // The straight line's ends, kept while last-pass guidance replaces the line.
  NavPoint savedEnds[2];
  int savedEndCount = 0;
  // When the previous pass was last searched for (tick count).
  std::uint32_t lastSearchTick = 0;
  bool searched = false;
  // The pieces of one cell, kept between searches.
  std::vector<const LastPassRecord*> searchResults;
  std::unique_ptr<NavPoint[]> searchBuffer;
};

// The process-wide pattern unit.
CNavPatterns& NavPatterns();
