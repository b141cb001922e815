// The receiver port search ("Auto Baud" on the Comm page): opens the GPS
// receiver on one serial port and speed after the other and waits five
// seconds for a fix; the first port and speed that bring one are reported
// back. The settings record is used for the trial openings and restored.
#pragma once

#include <cstdint>

#include "foundation/bus/message_bus.h"
#include "foundation/containers/linked_list.h"
#include "foundation/settings/app_settings.h"
#include "foundation/timers/timer_service.h"
#include "foundation/ui/ce_dialog.h"

constexpr UINT IDD_AUTOBAUD = 2247;

// A port number and its text; equal when the numbers are.
struct CIdTextPair {
  int id = 0;
  CString text;
  bool operator==(const CIdTextPair& other) const { return id == other.id; }
};
using CIdTextPairList = CLinkedList<CIdTextPair>;

class CAutobaudDlg : public CCeDialog, public CTimerClient, public CMessageBusListener {
 public:
  enum : UINT { kPortText = 101, kSpeedText = 102, kProgress = 103, kStatus = 104 };
  static constexpr int kSpeeds[5] = {19200, 4800, 9600, 38400, 57600};

  // Closes the receiver, lists the ports (the one in *port first) and keeps
  // the settings' GPS port values.
  CAutobaudDlg(CWnd* parent, int* port, int* baud);
  ~CAutobaudDlg() override;

  BOOL OnInitDialog() override;
  void OnTimer(std::uint32_t timerId) override;
  using CCeDialog::OnTimer;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void OnOK() override;
  void OnCancel() override;

  const CIdTextPairList& GetPortList() const { return m_ports; }
  bool IsFound() const { return m_found; }

 private:
  void BuildPortList();
  void Start();
  void NextAttempt();
  bool TryPort(int port, int speed);
  void Finish();
  void ShowTexts();

  int* m_baud;
  int* m_port;
  bool m_found = false;
  std::uint32_t m_timerId = 0;
  int m_speedIndex = 0;
  CCommSettings m_saved;
  CIdTextPairList m_ports;
  CIdTextPairList::Node* m_current = nullptr;
  CString m_status;
  CString m_portText;
  CString m_speedText;
};
