// The guidance patterns that live outside the engine's core, installed into
// the engine as its pattern steps.
#pragma once

#include "guidance/engine/zephal_nav.h"
#include "guidance/patterns/last_pass_file.h"

class CNavPatterns : public CNavPatternSteps {
 public:
  bool lastPassFileOpen() override { return lastPass.isOpen(); }
  bool lastPassRecording() override { return lastPass.isOpen() && (lastPass.recording() || lastPass.piecePending()); }
  void recordLastPass() override;
  void closeLastPass() override { lastPass.close(); }

  navLastPassFile lastPass;
};

// The process-wide pattern unit.
CNavPatterns& NavPatterns();
// Installs it as the engine's pattern steps.
void InstallNavPatterns();
