// CMidTechDriver: the Mid-Tech rate consoles, seven product channels of which
// up to two follow the rate channel's targets and the rest are sent a fixed
// rate of the setup. The "Ver 1" datalink exchanges a 15-byte rate frame and a
// short answer; the "Ver 5" datalink framed messages ("$", type, length,
// header checksum, payload, payload checksum) that also carry the ground
// speed, applied rates, boom sections and section widths.
//
// CTeeJet854Driver: the TeeJet 854 console on the "Ver 5" datalink at fixed
// settings; channel 7 follows the target. It asks for the section widths when
// the port opens.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"

class CMidTechDriver : public CDeviceDriver {
 public:
  static constexpr int kChannels = 7;
  static constexpr int kSections = 24;
  // Link states.
  enum { kClosed = 0, kAnswered = 1, kAwaiting = 2 };

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_linkState != kAnswered ? kDeviceWaiting : kDeviceOk; }
  CString GetStatusText() const override;
  CString GetChannelLabel(int i) const override;
  double GetChannelValue(int i) const override;
  bool CanLogWithoutControl() const override { return true; }

  // The frame of the datalink for the current rates: 15 bytes on "Ver 1";
  // on "Ver 5" the 45-byte rate frame, or the empty message when stopped.
  int BuildFrame(bool stopped, BYTE* frame) const;

  int GetLinkState() const { return m_linkState; }
  int GetVariableCount() const { return m_variableCount; }
  double GetChannelRate(int k) const { return m_rates[k - 1]; }
  double GetSectionWidth(int u) const { return m_sectionWidths[u]; }

 protected:
  void OnReceive() override;
  void MarkVariable(int channel);
  bool IsVer1() const { return m_version == 0; }

  double m_sectionWidths[kSections] = {};
  int m_linkState = kClosed;
  double m_rates[kChannels] = {};
  int m_variableCount = 0;
  int m_variableChannels[2] = {};
  CString m_displayNames[2];
  int m_mode = -1;
  int m_version = -1;
  int m_baud = -1;
  BYTE m_frame[45] = {};
  BYTE m_receive[256] = {};
};

class CTeeJet854Driver : public CMidTechDriver {
 public:
  CTeeJet854Driver();
  bool LoadSettings(int) override { return true; }
  bool Open(CWnd* parent) override;
  int Update(bool stopped) override;
};
