// CComspreadDriver: the Comspread spreader controller. NMEA-style ASCII
// sentences with an XOR check: "$RX,RC,<rate>" goes out, "$RX,AR,<applied>"
// and "$RX,C1,<width>" come back.
#pragma once

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CComspreadDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 1024;

  int Update(bool stopped) override;
  bool LoadSettings(int) override { return true; }
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_waiting ? kDeviceWaiting : CDeviceDriver::GetStatus(); }
  bool CanLogWithoutControl() const override { return true; }

  // The sentence with its check field and line end.
  static CString Sentence(const CString& body);
  // Handles the first complete sentence of the receive buffer; false when
  // there is none.
  bool ParseSentence();
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;

  bool m_waiting = false;
  CReceiveBuffer m_buffer{kBufferSize};
};
