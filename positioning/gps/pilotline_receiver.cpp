/*
 * Splits the mixed stream of a receiver that answers text commands into sentences for CGpsReceiver
 * and stored reply values. ParseLine peels tags off each line, gives lines beginning with "<" or
 * "#" to ParseReply and hands the rest to the base parser. RequestPath and RequestBaseReport empty
 * their stored values before the command goes out; ParseReply fills them when the answer arrives,
 * so callers poll the getters.
 */
#include "positioning/gps/pilotline_receiver.h"

#include <cstring>
#include <string>

#include "foundation/settings/editions.h"
#include "foundation/text/decimal.h"

namespace {

bool StartsWith(const char16_t* p, const char16_t* prefix) {
  for (; *prefix; ++p, ++prefix)
    if (*p != *prefix) return false;
  return true;
}

bool IsReplySeparator(char16_t c) {
  return c == u'<' || c == u'#' || c == u' ' || c == u',' || c == u';' || c == u'\r' || c == u'\n';
}

}  // namespace

CGpsReceiver* CreateGpsReceiverForEdition() {
  if (IsPilotlineCompanionEdition()) return new CPilotlineReceiver();
  return new CGpsReceiver();
}

bool CPilotlineReceiver::WriteCommand(const char* command, size_t length) {
  return Write(command, static_cast<DWORD>(length)) == length;
}

bool CPilotlineReceiver::Open() {
  bool ok = CGpsReceiver::Open();
  static const char* const kLogs[] = {"Log GPGGA ontime 1\r\n", "Log GPVTG ontime 1\r\n", "Log GPGSV ontime 4\r\n"};
  // Each of these texts is exactly 20 bytes with its CR and LF, and the fixed length relies on
  // that.
  for (const char* log : kLogs) WriteCommand(log, 20);
  return ok;
}

void CPilotlineReceiver::ParseLine(char16_t* text) {
  char16_t* p = text;
  while (*p) {
    bool skipped = true;
    // Tags can follow one another, as in "[COM1]<OK", so the checks repeat until a pass removes
    // nothing.
    while (skipped && *p) {
      skipped = false;
      if (*p == u'\r' || *p == u'\n') {
        ++p;
        skipped = true;
      }
      if (StartsWith(p, u"<OK")) {
        p += 3;
        skipped = true;
      }
      if (StartsWith(p, u"[COM")) {
        p += 4;
        for (int k = 0; k < 2 && *p; ++k) ++p;  // the port number and "]"
        skipped = true;
      }
    }
    if (!*p) break;
    char16_t* end = p;
    while (*end && *end != u'\r') ++end;
    // Noted before the zero goes in: afterwards a cut at CR and the end of the text look the same.
    const bool more = *end != 0;
    *end = 0;
    if (*p == u'<' || *p == u'#') ParseReply(p);
    else CGpsReceiver::ParseLine(p);
    p = more ? end + 1 : end;
  }
}

void CPilotlineReceiver::ParseReply(char16_t* line) {
  const char16_t* tokens[kMaxReplyTokens];
  int count = 0;
  char16_t* p = line;
  // A run of separators counts as one, so empty fields take no place in the token numbering.
  while (*p) {
    while (*p && IsReplySeparator(*p)) *p++ = 0;
    if (!*p) break;
    if (count < kMaxReplyTokens) tokens[count++] = p;
    while (*p && !IsReplySeparator(*p)) ++p;
  }
  if (count == 0) return;

  // Handled before the SETNAV check, so a header that sets the flag below waits for the next reply
  // line. That line clears the flag even when it has fewer than four tokens.
  if (m_pathPending) {
    m_pathPending = false;
    if (count >= 4)
      for (int i = 0; i < 4; ++i) m_path[i] = ParseDecimal(tokens[i]);
  }
  if (platform::EqualsNoCase(tokens[0], u"SETNAV")) {
    // The header takes tokens 0 to 9, so a path on the same line is tokens 10 to 13.
    if (count >= 14) {
      for (int i = 0; i < 4; ++i) m_path[i] = ParseDecimal(tokens[10 + i]);
    } else if (count >= 10) {
      m_pathPending = true;
    }
  }
  if (platform::EqualsNoCase(tokens[0], u"qeb_base_report") && count >= 15) {
    m_baseName = tokens[11];
    for (int i = 0; i < 3; ++i) m_baseValues[i] = ParseDecimal(tokens[12 + i]);
  }
}

void CPilotlineReceiver::RequestPath() {
  for (double& v : m_path) v = 0.0;
  m_pathPending = false;
  static const char kCommand[] = "log setnav\r\n";
  WriteCommand(kCommand, sizeof kCommand - 1);
}

void CPilotlineReceiver::SetPath(double a, double b, double c, double d) {
  CString command;
  command.Format(u"send,xcom2,\"qebreceiverconf,wayline,%.8lf,%.8lf,%.8lf,%.8lf\"\r\n", a, b, c, d);
  std::string bytes = platform::ToUtf8(command.view());  // digits, signs and points only
  WriteCommand(bytes.data(), bytes.size());
}

void CPilotlineReceiver::RequestBaseReport() {
  m_baseName.Empty();
  for (double& v : m_baseValues) v = 0.0;
  static const char kCommand[] = "send,xcom2,\"qeblog,qeb_base_report\"\r\n";
  WriteCommand(kCommand, sizeof kCommand - 1);
}

bool CPilotlineReceiver::ChangeBase(const CString& name) {
  std::string id;
  for (char16_t c : name.view()) {
    // Each character goes over as its 8-bit form: one without such a form
    // would turn into another byte, possibly a quote.
    if (c == 0 || c > 0xFF || c == u'"' || c == u'\r' || c == u'\n') return false;
    // At most 0xFF here, so the cast keeps the value: U+00E9 goes out as the single byte E9.
    id += static_cast<char>(c);
  }
  std::string command = "send,xcom2,\"qebchangebase,add," + id + "\"\r\n";
  return WriteCommand(command.data(), command.size());
}
