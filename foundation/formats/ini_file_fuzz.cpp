// Fuzz target: any bytes parse as INI text, and the written form of what was
// parsed parses back to the same written form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/formats/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A path that never exists: nothing is read or written.
  CIniFile ini(u"\\fuzz\\never\\there.ini");
  ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const CString& name : ini.GetSectionNames()) {
    if (!ini.FindSection(name)) std::abort();
    for (const CString& key : *ini.GetSectionKeys(name)) ini.GetString(name, key, u"");
  }
  const std::string first = ini.Serialize();
  CIniFile again(u"\\fuzz\\never\\there.ini");
  again.Parse(first);
  if (again.Serialize() != first) std::abort();
  return 0;
}
