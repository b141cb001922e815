// Fuzz target: any bytes open as a table or are refused with an error; every
// record and field of an accepted table reads, and appending keeps the table
// readable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/formats/dbf_file.h"
#include "platform/files.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("dbf-fuzz");
  fuzz_env::WriteInput(u"\\t.dbf", data, size);
  CDbfFile table(u"\\t.dbf");
  if (!table.IsReady()) {
    if (table.GetLastError() == DBF_OK) std::abort();
    return 0;
  }
  const DWORD count = table.GetRecordCount();
  const int fields = table.GetFieldCount();
  for (DWORD r = 1; r <= count && r <= 64; ++r) {
    if (!table.GoToRecord(r)) std::abort();
    for (int f = 1; f <= fields; ++f) {
      std::string text;
      double number = 0;
      TimeValue time = 0;
      CString wide;
      if (!table.GetAnsi(f, text) || !table.GetNumber(f, number) || !table.GetDate(f, time) || !table.GetString(f, wide))
        std::abort();
    }
  }
  for (bool more = table.FirstActiveRecord(); more; more = table.NextActiveRecord()) {
  }
  // A table whose header counts records the file does not hold reads its
  // complete records but takes no appends, and stays as it was.
  const bool countTrusted = table.GetMissingRecords() == 0;
  table.BlankRecord();
  const LONG appended = table.AppendRecord();
  if (appended != (countTrusted ? static_cast<LONG>(count + 1) : -1)) std::abort();
  table.Close();
  CDbfFile again(u"\\t.dbf");
  if (!again.IsReady() || again.GetRecordCount() != (countTrusted ? count + 1 : count)) std::abort();
  return 0;
}
