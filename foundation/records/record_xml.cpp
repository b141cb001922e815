/*
 * Writes the fields common to all record kinds into an element, then lets the kind add its own.
 */
#include "foundation/formats/xml_document.h"
#include "foundation/records/record.h"

void WriteBaseXml(const CRecordListInfo& list, CRecord& record, CXmlNode& node) {
  node.Clear();
  node.SetName(list.GetRecordElementName());
  node.AddValue(u"id", FormatRecordId(record.GetId()), true);
  if (!record.GetExtId().IsEmpty()) node.AddValue(u"extid", record.GetExtId(), true);
  const bool asAttribute = list.IsAttributeForm();
  node.AddValue(u"desc", record.GetDesc(), asAttribute);
  if (record.IsDeleted()) node.AddValue(u"deleted", u"1", asAttribute);
  // Must stay last: the Clear above would wipe anything written earlier.
  record.WriteXml(node);
}
