#include <cmath>
#include <limits>

#include "foundation/records/units.h"
#include "foundation/formats/xml_document.h"
#include "foundation/records/xml_numbers.h"
#include "foundation/text/decimal.h"

namespace {

int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

}  // namespace

void CUnitRecord::ReadXml(CXmlNode& node) {
  m_shortName = node.GetValue(u"short", CString());
  m_singularName = node.GetValue(u"singular", CString());
  m_type = node.GetValue(u"type", CString());
  m_metric = TruncateToInt(ParseDecimal(node.GetValue(u"metric", CString(u"0"))));
  m_unitConv = ParseDecimal(node.GetValue(u"unitconv", FormatString(u"%.8lf", 1.0)));
}

void CUnitRecord::WriteXml(CXmlNode& node) {
  node.AddValue(u"short", m_shortName, true);
  node.AddValue(u"singular", m_singularName, true);
  node.AddValue(u"type", m_type, true);
  node.AddLongValue(u"metric", m_metric, true);
  // The factor keeps every decimal it needs (six at least), not six alone:
  // with six, a factor such as the second's 0.000277777778 would come back
  // from the file as 0.000278, and a unit the user made would keep that loss.
  node.AddValue(u"unitconv", FormatFactorText(m_unitConv), true);
}
