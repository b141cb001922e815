// CPilotlineReceiver: the receiver of the Pilotline guidance system.
//
// It speaks its own command language on the GPS port: on open the program
// asks it for GGA, VTG and GSV output; the base-station and reference-path
// pages ask it for its current base station and guide path, and set them, and
// then poll what its replies brought. Its replies ("<..." and "#..." lines,
// with "<OK" and "[COMn]" tags) are filtered from the stream before the
// sentences go to the parser.
#pragma once

#include "platform/cstring.h"
#include "positioning/gps/gps_receiver.h"

class CPilotlineReceiver : public CGpsReceiver {
 public:
  static constexpr int kMaxReplyTokens = 73;

  CPilotlineReceiver() = default;

  // Opens as every receiver does, then asks for the sentences the program reads.
  bool Open() override;
  using CGpsReceiver::Open;
  void ParseLine(char16_t* text) override;

  void RequestPath();
  void SetPath(double a, double b, double c, double d);
  void RequestBaseReport();
  // Asks the receiver to change to the named base station. The name goes
  // into a quoted command: a name with a quote, a line break or a zero, or
  // one that has no 8-bit form, is refused (false, nothing sent).
  bool ChangeBase(const CString& name);

  const CString& GetBaseName() const { return m_baseName; }
  const double* GetBaseValues() const { return m_baseValues; }
  const double* GetPath() const { return m_path; }
  bool IsPathPending() const { return m_pathPending; }

 protected:
  // One command reply line, cut into tokens in place.
  void ParseReply(char16_t* line);
  // Writes a command text to the port; true when the port took all of it.
  bool WriteCommand(const char* command, size_t length);

  CString m_baseName;
  double m_baseValues[3] = {0.0, 0.0, 0.0};
  double m_path[4] = {0.0, 0.0, 0.0, 0.0};
  bool m_pathPending = false;
};

// The receiver for this edition: a CPilotlineReceiver on the Pilotline
// Companion edition, a plain CGpsReceiver on every other. The caller owns it.
CGpsReceiver* CreateGpsReceiverForEdition();
