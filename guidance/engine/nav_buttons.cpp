// The engine's soft buttons, their actions, and the engine's labels.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "guidance/engine/nav_engine_internal.h"

namespace {

// The size counts the terminator, so 30 keeps at most 29 units, and it must be at least 1. A null
// source gives an empty label.
void CopyLabel(char16_t* to, std::size_t size, const char16_t* from) {
  std::size_t i = 0;
  // Texts longer than their label are cut.
  for (; from && from[i] && i + 1 < size; ++i) to[i] = from[i];
  to[i] = 0;
}

// A label with a number: the table's text with its "%d" replaced. The text
// comes from a file, so it is never used as a format.
CString NumberLabel(const char16_t* label, int n) {
  std::u16string out;
  bool done = false;
  for (const char16_t* c = label; *c; ++c) {
    // Tested before "%d", so that "%%d" yields a literal "%d" and not the number. Looking one unit
    // ahead stays within the string because the terminator is there.
    if (c[0] == u'%' && c[1] == u'%') {
      out.push_back(u'%');
      ++c;
    } else if (!done && c[0] == u'%' && c[1] == u'd') {
      const std::string digits = std::to_string(n);
      out.append(digits.begin(), digits.end());
      done = true;
      ++c;
    } else {
      out.push_back(*c);
    }
  }
  return CString(out.c_str());
}

}  // namespace

// Rebuilds the list of at most two buttons from the state flags. The order of the tests is the
// priority: earlier matches take the slots and later ones are dropped, with "Btn Err" shown only
// where reportFull is set. Each button pairs an action, which pressButton switches on, with a
// label index, and the two can differ. No lock is taken here.
void zephalNav::buildButtons() {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  zephalNav* engine = g.engine;
  const std::uint32_t mode = s.config.modeBits;
  const std::uint32_t f = s.stateFlags;
  s.buttonCount = 0;
  auto add = [&](std::uint32_t action, std::int32_t label, bool reportFull) {
    if (s.buttonCount >= 2) {
      if (reportFull) ShowNavMessage(u"Btn Err");
      return;
    }
    s.buttons[s.buttonCount].action = action;
    s.buttons[s.buttonCount].label = label;
    ++s.buttonCount;
  };

  // While this flag is set, the button to leave is the only one that can appear, because the
  // return skips all the others. Which one depends on the modes stored in modesAtOpen, not on the
  // current mode.
  if (f & LastPassActive) {
    if (s.modesAtOpen & ModeStraightRecorded)
      add(20, 20, false);
    else if (s.modesAtOpen & ModePivot)
      add(19, 19, false);
    else if (s.modesAtOpen & ModeCurve)
      add(21, 21, false);
    return;
  }
  if (f & WaitA) {
    add(0, 0, false);
  } else if (f & (WaitB | APlusHeadingB)) {
    if (mode == ModePivot) {
      // With fewer than three pivot points the button gets action 22, for which pressButton has no
      // step.
      const bool enough = g.buffers.pivotCount >= 3;
      if (engine) engine->markBOffered = enough ? 1 : 0;
      enough ? add(1, 1, false) : add(22, 22, false);
    } else if (mode == ModeStraightRecorded || mode == ModeCurve) {
      const NavPoint* p = g.buffers.linePoints;
      // B is offered only at a distance of 10.0 or more from the line's first point, and only if
      // the engine has a recorded path. Otherwise the button again gets action 22.
      const bool far = p && s.lineCount > 0 && NavDistance(NavVehiclePoint(), p[0]) >= 10.0;
      const bool allowed = far && engine && engine->pathRecorded;
      if (engine) engine->markBOffered = allowed ? 1 : 0;
      allowed ? add(1, 1, false) : add(22, 22, false);
    } else {
      add(1, 1, false);
    }
  }
  if (NavSteps().lastPassFileOpen()) add(18, 18, false);
  if ((f & LineReady) && mode == ModeGrowContour) add(16, 16, false);
  if ((f & BoundaryPending) && !(mode & kModesBoundaryAtA)) {
    add(2, 2, false);
  } else if ((f & BoundaryRecording) &&
             !((f & WaitB) && (mode == ModeStraightBoundaryAtA || mode == ModeBoundaryThenLine ||
                               mode == ModeBoundaryAtAThenLine))) {
    add(3, 3, false);
  }
  if (f & NoPass) add(17, 17, false);
  if (f & OnBoundary) add(13, 13, false);
  if ((f & PassIdle) && (mode & kModesContourStartsItself) == 0) {
    // The number shown is that of the next pass. Passes from 0 up are shown counting from 1, so
    // after pass 0 it is 2; negative ones count away from zero, so after -1 it is -2.
    const int n = s.passNumber < 0 ? s.passNumber - 1 : s.passNumber + 2;
    CString text = NumberLabel(g.buttonLabels[4], n);
    CopyLabel(g.labelNumberText, 30, text.GetString());
    add(4, kNavNumberLabel, true);
  } else if ((f & PassRecording) && (mode & kModesContourEndsItself) == 0) {
    // The number of the pass being recorded: 0 shows as 1, and -1 stays -1.
    const int n = s.passNumber < 0 ? s.passNumber : s.passNumber + 1;
    CString text = NumberLabel(g.buttonLabels[5], n);
    // Both branches write the same text buffer. That works because they exclude each other, so at
    // most one button uses the number label.
    CopyLabel(g.labelNumberText, 30, text.GetString());
    add(5, kNavNumberLabel, true);
  }
  // Only the first matching flag adds a button. Several of these share action 10 and differ just
  // in their label, so headlandStep receives the same action for each.
  if (f & Headland1Start) {
    add(6, 6, true);
  } else if (f & Headland1End) {
    add(7, 7, true);
  } else if (f & HeadlandWaitA) {
    add(0, 0, true);
  } else if (f & HeadlandWaitB) {
    add(10, 1, true);
  } else if (f & Headland2Start) {
    add(10, 8, true);
  } else if (f & Headland2End) {
    add(10, 9, true);
  } else if (f & (Headland1Done | Headland2Done)) {
    add(10, 10, true);
  } else if (f & BoundaryTrimmed) {
    add(11, 11, true);
    // The way back appears only from pass 1 on.
    if (s.passNumber >= 1) add(12, 12, true);
  }
}

// Null pointers are skipped, and a slot without a button gets an empty text. kNavNumberLabel
// selects the text composed by buildButtons; other indexes outside 0 to 22 give an empty label.
int zephalNav::getButtonLabels(CString* label0, CString* label1) {
  NavEngineGlobals& g = NavGlobals();
  const NavState& s = g.state;
  CString* out[2] = {label0, label1};
  for (int i = 0; i < 2; ++i) {
    if (!out[i]) continue;
    if (i >= s.buttonCount) {
      *out[i] = CString();
      continue;
    }
    const std::int32_t label = s.buttons[i].label;
    *out[i] = CString(label == kNavNumberLabel ? g.labelNumberText
                                               : (label >= 0 && label < 23 ? g.buttonLabels[label] : u""));
  }
  return s.buttonCount;
}

// An unused slot reads 0, which is also the action for marking A, so callers need the returned
// count to tell the two apart.
int zephalNav::getButtonCodes(std::uint32_t* code0, std::uint32_t* code1) {
  const NavState& s = NavGlobals().state;
  if (code0) *code0 = s.buttonCount > 0 ? s.buttons[0].action : 0;
  if (code1) *code1 = s.buttonCount > 1 ? s.buttons[1].action : 0;
  return s.buttonCount;
}

// Runs the action of button 0 or 1, then saves the job status if a job file is named. The action
// is copied under the lock because a step may rebuild the button list.
void zephalNav::pressButton(int index) {
  NavEngineGlobals& g = NavGlobals();
  NavState& s = g.state;
  std::unique_lock<std::recursive_mutex> lock(g.lock);
  if (index < 0 || index >= s.buttonCount) {
    ShowNavMessage(u"Invalid button");
    return;
  }
  const std::uint32_t action = s.buttons[index].action;
  // Released so that markA and markB are called without this method holding the lock. The other
  // branches take it again themselves.
  lock.unlock();
  CNavPatternSteps& steps = NavSteps();
  switch (action) {
    case 0:
      // Action 0 serves both the guidance line and the headland; the flag decides which one gets
      // the A.
      if (s.stateFlags & HeadlandWaitA) {
        std::lock_guard<std::recursive_mutex> again(g.lock);
        steps.headlandStep(action);
      } else {
        markA();
      }
      break;
    case 1:
      if (s.stateFlags & HeadlandWaitB) {
        std::lock_guard<std::recursive_mutex> again(g.lock);
        steps.headlandStep(action);
      } else {
        markB();
      }
      break;
    case 13: {
      // Leave the boundary for the line set aside when guidance moved onto it.
      std::lock_guard<std::recursive_mutex> again(g.lock);
      NavBuffers& b = g.buffers;
      if (b.savedLinePoints) {
        b.linePoints = b.savedLinePoints;
        s.lineCount = s.savedLineCount;
      } else {
        // Nothing set aside (a resumed run): start a new line at A.
        b.linePoints = AllocateNavBuffer(kLineCapacity);
        s.lineCount = 0;
        s.savedLineReady = 0;
      }
      // The line buffer now belongs to linePoints, so the saved pointer is cleared and the same
      // points are not restored twice.
      b.savedLinePoints = nullptr;
      s.savedLineCount = 0;
      clearFlag(OnBoundary | LineReady);
      // savedLineReady holds the flag's own bit value, not 0 or 1. If the line was not ready, or
      // no buffer could be allocated, guidance starts over and waits for A.
      if (s.savedLineReady == LineReady && b.linePoints) {
        setFlag(LineReady);
      } else {
        resetLightbar();
        setFlag(WaitA);
      }
      // Half the swath width, negated: a width of 12 passes -6.
      steps.resizeBoundary(-0.5 * s.config.swathWidth);
      setFlag(AreaReady);
      break;
    }
    case 17: {
      std::lock_guard<std::recursive_mutex> again(g.lock);
      clearFlag(NoPass);
      restartLightbarPoints();
      break;
    }
    default: {
      std::lock_guard<std::recursive_mutex> again(g.lock);
      switch (action) {
        case 2: steps.startBoundary(); break;
        case 3: steps.endBoundary(); break;
        case 4: steps.startContourPass(); break;
        case 5: steps.endContourPass(); break;
        case 6: case 7: case 8: case 9: case 10: steps.headlandStep(action); break;
        // Moving between inner passes changes passNumber, on which the button for the previous
        // pass depends, so the list is rebuilt at once.
        case 11: steps.nextInnerPass(); buildButtons(); break;
        case 12: steps.previousInnerPass(); buildButtons(); break;
        case 16: steps.growContourSwath(); break;
        case 18: steps.enterLastPassMode(); break;
        case 19: case 20: case 21: steps.leaveLastPassMode(); break;
        default: break;
      }
    }
  }
  // Reached after every valid press, including one whose action has no step. The locks taken in
  // the branches have been released by now.
  if (!g.jobFileName.empty()) saveStatus(g.jobFileName.c_str());
}

// Matches one exact bit. A combination of modes or an unlisted bit gives an empty string.
CString zephalNav::getModeName(std::uint32_t bit) {
  static constexpr struct {
    std::uint32_t bit;
    int text;
  } kNames[] = {{0x1, 15},   {0x2, 16},    {0x4, 17},    {0x8, 18},    {0x10, 19},    {0x20, 20},
                {0x40, 21},  {0x80, 22},   {0x100, 23},  {0x200, 24},  {0x400, 25},   {0x800, 26},
                {0x1000, 27}, {0x2000, 29}, {0x4000, 30}, {0x10000, 32}, {0x20000, 33}};
  for (const auto& n : kNames)
    if (n.bit == bit) return CString(textTable.GetTextW(n.text));
  return CString();
}

// A null language selects the default table. On failure the method returns before copying
// anything, so the labels already in place stay.
bool zephalNav::setLanguage(const char* language) {
  NavEngineGlobals& g = NavGlobals();
  const bool ok = language ? textTable.Open(CString(u"znavText.csv"), language)
                           : textTable.OpenDefault(CString(u"znavText.csv"));
  if (!ok) {
    CString text(language ? u"Unable to set zNav language" : u"Unable to set zNav default language");
    // A table that could not be opened is named, with the system's error.
    if (!textTable.UnopenedPath().IsEmpty()) {
      CString file;
      file.Format(u"\n%s: %ld", textTable.UnopenedPath().GetString(), static_cast<long>(textTable.UnopenedError()));
      text += file;
    }
    ShowNavMessage(text.GetString());
    return false;
  }
  // Label k takes text k + 1, so labels 0 to 13 use texts 1 to 14. The remaining labels do not
  // follow this shift and are listed one by one below.
  for (int k = 0; k <= 13; ++k) CopyLabel(g.buttonLabels[k], 30, textTable.GetTextW(k + 1));
  static constexpr struct {
    int label, text;
  } kMore[] = {{16, 28}, {17, 31}, {18, 35}, {19, 36}, {20, 34}, {21, 37}, {22, 38}};
  for (const auto& m : kMore) CopyLabel(g.buttonLabels[m.label], 30, textTable.GetTextW(m.text));
  // Labels 14 and 15 have no text in the table and are emptied; buildButtons does not use them.
  g.buttonLabels[14][0] = 0;
  g.buttonLabels[15][0] = 0;
  CopyLabel(g.oldJobText, 40, textTable.GetTextW(39));
  return true;
}
