/*
 * Keeps the list of device setups in a tree ordered by number, mirrors it in the index section of
 * an INI file, and converts setup notes to and from a single line. Read fills the tree through
 * Set, which also moves the next free number on. Delete ends in Write, but after Set alone the
 * caller must call Write itself.
 */
#include "vra/device_setups.h"

#include "devices/rate_channel.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/ini_file.h"
#include "foundation/text/translate.h"

bool SplitSetupIndexValue(const CString& value, CString& description, int& setupNumber) {
  // Searching from the end lets a description contain colons: "North: corn:12" gives "North: corn"
  // and 12.
  const int colon = value.ReverseFind(u':');
  if (colon < 0) return false;
  description = value.Left(colon);
  int number = 0;
  ScanSettingInt(value.Mid(colon + 1), number);
  setupNumber = number;
  return true;
}

void CDeviceSetupIndex::Read(const CIniFile& ini) {
  for (int i = 0;; ++i) {
    CString key;
    key.Format(u"Desc%d", i);
    const CString value = ini.GetString(kSetupIndexSection, key.GetString(), CString());
    if (value.IsEmpty()) break;
    CString description;
    int number = 0;
    if (!SplitSetupIndexValue(value, description, number)) continue;
    Set(number, description);
  }
}

void CDeviceSetupIndex::Set(int setupNumber, const CString& description) {
  if (CString* slot = m_setups.Find(setupNumber)) *slot = description;
  else m_setups.Add(setupNumber, description);
  // Setting 5 and then 2 leaves the next number at 6.
  if (setupNumber + 1 > m_next) m_next = setupNumber + 1;
}

CString CDeviceSetupIndex::GetDescription(int setupNumber) const {
  const CString* slot = m_setups.Find(setupNumber);
  return slot ? *slot : CString();
}

void CDeviceSetupIndex::Write(CIniFile& ini) const {
  // Clearing first keeps old keys from surviving: when three setups shrink to two, a left-over
  // Desc2 would be read back as a setup.
  ini.DeleteSection(kSetupIndexSection);
  int i = 0;
  for (CNumberTextTree::ConstIterator it(m_setups); it; it.Next()) {
    CString key, value;
    key.Format(u"Desc%d", i++);
    value.Format(u"%s:%d", it.value().GetString(), it.key());
    ini.WriteString(kSetupIndexSection, key.GetString(), value.GetString());
  }
}

void CDeviceSetupIndex::Delete(CIniFile& ini, int setupNumber) {
  m_setups.Remove(setupNumber);
  ini.DeleteSection(SetupSectionName(setupNumber).GetString());
  Write(ini);
}

CString EncodeSetupNotes(const CString& notes) {
  CString stored;
  for (int i = 0; i < notes.GetLength(); ++i) {
    const char16_t c = notes[i];
    stored += (c == u'\r' || c == u'\n') ? u'|' : c;
  }
  return stored;
}

CString DecodeSetupNotes(const CString& stored) {
  CString notes;
  for (int i = 0; i < stored.GetLength(); ++i) {
    // Pairs are taken from the left, so "|||" gives one line break followed by a plain "|".
    if (stored[i] == u'|' && i + 1 < stored.GetLength() && stored[i + 1] == u'|') {
      notes += u"\r\n";
      ++i;
    } else {
      notes += stored[i];
    }
  }
  return notes;
}
