// Consoles that take a rate as a number of steps above or below a nominal
// rate: CRawsonDriver for the Rawson and New Leader consoles (one or two
// channels) and CVeris3SpeedDriver for the Veris 3-Speed console. Both send
// one command byte per channel and read status bytes in the same encoding:
// bits 0-4 the step code (16 - steps), bit 5 the channel off, bit 6 (status
// only) the console's GPS mode, bit 7 channel B.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"

// The relative rate change of one step for the "StepPercentage" setting: 2
// gives 2 %, 6 gives 1/15, anything else 4 %.
double StepFraction(long percentage);

// The command byte for a target: the step count nearest to the target (halves
// away from zero, -15 .. +16, -14 at the lowest for steps above 6 %), the off
// bit for a target of 0 or below, the channel-B bit when asked. `steps`
// receives the step count.
BYTE StepCommandByte(double target, double nominal, double step, bool channelB, int* steps = nullptr);
// The rate a status byte reports: 0 when off, else nominal × (1 + n × step).
double StepStatusRate(BYTE status, double nominal, double step);

class CRawsonDriver : public CDeviceDriver {
 public:
  enum Model { kAccuRate = 0, kAccuPlant = 1 };
  // Reply states.
  enum { kAnswered = 0, kAwaiting = 1, kGpsModeOff = 2, kGpsModeOn = 3 };

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  CString GetStatusText() const override;
  CString GetChannelLabel(int i) const override;
  double GetChannelValue(int i) const override;
  bool CanLogWithoutControl() const override { return true; }
  void OnTick() override;

  int GetReplyState() const { return m_replyState; }
  int GetChannelCount() const { return m_channelCount; }
  double GetAppliedRate(int i) const { return m_applied[i]; }
  BYTE GetCommandByte(int i) const { return m_command[i]; }

 protected:
  void OnReceive() override;
  void PublishSwathWidth();

  int m_replyState = kAnswered;
  int m_channelCount = 1;
  int m_model = kAccuRate;
  double m_nominal[2] = {};
  double m_step[2] = {0.02, 0.02};
  BYTE m_command[2] = {};
  bool m_stopped = false;
  double m_applied[2] = {-1.0, -1.0};
  double m_swathWidth[2] = {};
  BYTE m_lastCommand[2] = {};
  CString m_labels[2];
  CString m_displayNames[2];
};

class CVeris3SpeedDriver : public CDeviceDriver {
 public:
  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  CString GetStatusText() const override { return CString(); }
  bool CanLogWithoutControl() const override { return true; }
  void OnTick() override;

  double GetAppliedRate() const { return m_applied; }

 protected:
  void OnReceive() override;

  int m_replyState = 0;
  double m_nominal = 0.0;
  double m_step = 0.02;
  BYTE m_command = 0;
  bool m_stopped = false;
  int m_lastSteps = -999;
  double m_applied = -1.0;
};
