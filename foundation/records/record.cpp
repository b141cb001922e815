/*
 * Implements the record base's setters, the making, writing and reading of record ids, and two
 * replaceable function pointers: the random source behind new ids and the runner of the setup
 * dialog. Both NewRecordId forms draw a candidate, test it and repeat until one passes.
 */
#include "foundation/records/record.h"

#include <cmath>
#include <cstdlib>

#include "foundation/text/decimal.h"

void CRecord::MarkUsed(bool /*cascade*/) { m_used = true; }

void CRecord::SetExtId(const CString& extId) {
  m_extId = extId;
  m_changed = true;
}

void CRecord::SetDesc(const CString& desc) {
  m_desc = desc;
  m_changed = true;
}

namespace {

RecordIdRandomSource g_randomSource = nullptr;

// The device's rand() gives 15-bit values; take the same range here.
DWORD DrawRandom15() { return static_cast<DWORD>((g_randomSource ? g_randomSource() : std::rand()) & 0x7FFF); }

// Each step shifts by 8 bits, so neighbouring 15-bit draws overlap and are mixed by XOR; the top
// seven bits of the first draw fall off. Separate variables fix the order of the draws, which a
// single expression would leave open.
DWORD DrawRandomId() {
  const DWORD a = DrawRandom15();
  const DWORD b = DrawRandom15();
  const DWORD c = DrawRandom15();
  const DWORD d = DrawRandom15();
  return ((((a << 8) ^ b) << 8 ^ c) << 8) ^ d;
}

bool IsUsableNewId(DWORD id) { return id > kFirstRunTimeRecordId && id != kRecordIdNone; }

int HexDigitValue(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return 0;
}

}  // namespace

RecordIdRandomSource SetRecordIdRandomSource(RecordIdRandomSource source) {
  RecordIdRandomSource previous = g_randomSource;
  g_randomSource = source;
  return previous;
}

DWORD NewRecordId() {
  DWORD id;
  do {
    id = DrawRandomId();
  } while (!IsUsableNewId(id));
  return id;
}

// The range test comes first, so the list is asked only about usable ids. The loop has no limit:
// the source must at some point yield a free id.
DWORD NewRecordId(const CRecordListInfo& list) {
  DWORD id;
  do {
    id = DrawRandomId();
  } while (!IsUsableNewId(id) || list.ContainsRecordId(id));
  return id;
}

CString FormatRecordId(DWORD id) {
  if (id == kRecordIdNone) return CString();
  return FormatString(id < kFirstRunTimeRecordId ? u"0x%04X" : u"0x%08X", id);
}

DWORD ParseRecordId(const char16_t* text) {
  if (text == nullptr || text[0] == 0) return kRecordIdNone;
  if (text[0] == u'0' && text[1] == u'x') {
    DWORD value = 0;
    for (const char16_t* p = text + 2; *p; ++p) value = (value << 4) + static_cast<DWORD>(HexDigitValue(*p));
    return value;
  }
  const double number = std::trunc(ParseDecimal(text));
  // The negated range also catches NaN, for which both comparisons are false.
  if (!(number >= -2147483648.0 && number < 4294967296.0)) return kRecordIdNone;
  // Goes through a signed type because converting a negative double straight to an unsigned one is
  // undefined.
  if (number < 0) return static_cast<DWORD>(static_cast<std::int32_t>(number));
  return static_cast<DWORD>(number);
}

namespace {
RecordSetupDialogRunner g_setupDialogRunner = nullptr;
}  // namespace

RecordSetupDialogRunner SetRecordSetupDialogRunner(RecordSetupDialogRunner runner) {
  RecordSetupDialogRunner previous = g_setupDialogRunner;
  g_setupDialogRunner = runner;
  return previous;
}

bool RunRecordSetupDialog(CWnd* parent, CRecord& record, const CString& caption) {
  return g_setupDialogRunner != nullptr && g_setupDialogRunner(parent, record, caption);
}
