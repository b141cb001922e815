/*
 * Drives the rate controller with fixed frames: opening the port sends the start frame, a running
 * update sends the target, and every update ends by requesting the applied rate. That request sets
 * m_waiting, and the next read that brings bytes clears it. OnReceive hands what one read brought
 * to HandleReply, which publishes the rate.
 */
#include "devices/drivers/axiomatic_driver.h"

#include <algorithm>
#include <cstring>

#include "devices/drivers/field_value.h"
#include "foundation/text/decimal.h"

namespace {

constexpr BYTE kStartFrame[CAxiomaticDriver::kFrameSize] = {0xFF, 0x55, 0x55, 0x55, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
constexpr BYTE kRateHead[6] = {0xFF, 0x55, 0x55, 0x55, 0x50, 0xAF};
constexpr BYTE kRequestFrame[CAxiomaticDriver::kFrameSize] = {0xFF, 0x55, 0x55, 0x55, 0x51, 0xAE, 0x00, 0xFF, 0x00, 0xFF};
constexpr BYTE kStopFrame[CAxiomaticDriver::kFrameSize] = {0xFF, 0x55, 0x55, 0x55, 0x02, 0xFD, 0x00, 0xFF, 0x00, 0xFF};
constexpr BYTE kReplyHead[5] = {0xFF, 0x55, 0x55, 0x55, 0x00};
// The applied rate is in bytes 5 and 6.
constexpr int kReplySize = 7;
constexpr int kBlockSize = 64;

}  // namespace

CAxiomaticDriver::CAxiomaticDriver() {
  // The head stays as set here; Update rewrites only bytes 6 to 9.
  std::memcpy(m_rateFrame, kRateHead, sizeof kRateHead);
  std::fill(m_rateFrame + 6, m_rateFrame + kFrameSize, BYTE(0));
  std::memcpy(m_requestFrame, kRequestFrame, kFrameSize);
}

CAxiomaticDriver::~CAxiomaticDriver() {
  // This body runs before the base class is destroyed, so an open port can still carry the stop
  // frame.
  if (IsOpen()) Write(kStopFrame, kFrameSize);
}

bool CAxiomaticDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) {
    SetReadThreshold(1);
    Write(kStartFrame, kFrameSize);
  }
  return IsOpen();
}

int CAxiomaticDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (!stopped) {
    const double target = ParseDecimal(m_values.GetValue(MakeValueName(kTargetValue)).GetString());
    // The controller takes 0 to 65535; no target is 0, never a wrapped byte.
    const auto t = static_cast<int>(UnsignedField(target, 0xFFFF));
    const BYTE high = static_cast<BYTE>(t / 256), low = static_cast<BYTE>(t % 256);
    // A target of 300 is 1 * 256 + 44, so these four bytes become 01 FE 2C D3.
    m_rateFrame[6] = high;
    m_rateFrame[7] = static_cast<BYTE>(~high);
    m_rateFrame[8] = low;
    m_rateFrame[9] = static_cast<BYTE>(~low);
    FlushInput();
    Write(m_rateFrame, kFrameSize);
  }
  Write(m_requestFrame, kFrameSize);
  m_waiting = true;
  return 1;
}

void CAxiomaticDriver::OnReceive() {
  BYTE block[kBlockSize] = {};
  const int n = static_cast<int>(Read(block, kBlockSize));
  // A read that brought nothing (it failed) is no reply: the driver stays
  // waiting, so that a controller that never answers is not shown as one
  // that did.
  if (n > 0) HandleReply(block, n);
}

void CAxiomaticDriver::HandleReply(const BYTE* block, int length) {
  // The length is tested first because bytes 5 and 6 are read below: 00 C8 gives 200. Any other
  // block leaves the published rate alone but still ends the waiting.
  if (length >= kReplySize && std::memcmp(block, kReplyHead, sizeof kReplyHead) == 0) {
    SetNumber(MakeValueName(kAppliedValue), block[5] * 256.0 + block[6]);
    SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  }
  m_waiting = false;
}
