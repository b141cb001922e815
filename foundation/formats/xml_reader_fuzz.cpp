// Fuzz target: any bytes are read or refused without harm; what the writer
// makes of a tree it read always reads back, and settles after one more round
// (a repeated attribute goes out as a child element, whose text loses its
// blanks at both ends when it is read again).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/formats/xml_document.h"
#include "foundation/formats/xml_writer.h"

namespace {
std::string ReadAndWrite(const void* data, size_t size) {
  CXmlDocument doc;
  if (!doc.LoadFromMemory(data, size, u"fuzz.xml")) std::abort();
  std::string out;
  if (!CXmlWriter::WriteToString(doc.GetRoot(), out)) std::abort();
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    CXmlDocument doc;
    if (!doc.LoadFromMemory(data, size, u"fuzz.xml")) return 0;
  }
  const std::string first = ReadAndWrite(data, size);
  const std::string second = ReadAndWrite(first.data(), first.size());
  const std::string third = ReadAndWrite(second.data(), second.size());
  if (third != second) std::abort();
  return 0;
}
