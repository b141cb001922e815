// The device setups file ".\VRTSetup.ini": one section "Setup%d" per device
// setup, and the index section "SetupDesc" whose keys "Desc0", "Desc1" ...
// hold "description:number" in ascending order of setup number.
#pragma once

#include "foundation/containers/avl_tree.h"
#include "platform/cstring.h"

class CIniFile;

inline constexpr const char16_t* kSetupIndexSection = u"SetupDesc";
// The longest index value the program writes; readers take longer ones whole.
constexpr int kMaxSetupIndexValue = 35;

// One index value split at its last colon; false when it has none.
bool SplitSetupIndexValue(const CString& value, CString& description, int& setupNumber);

// The setups of the index, by number.
class CDeviceSetupIndex {
 public:
  using CNumberTextTree = CAvlTree<int, CString>;

  // Reads "Desc0" upward to the first missing or empty value; values without
  // a colon are skipped; a number given twice keeps the later description.
  void Read(const CIniFile& ini);
  // Deletes the index section and writes it again from the list.
  void Write(CIniFile& ini) const;
  // Adds or renames a setup (the index is not written).
  void Set(int setupNumber, const CString& description);
  // Removes the setup with its section and writes the index.
  void Delete(CIniFile& ini, int setupNumber);

  bool Has(int setupNumber) const { return m_setups.HasKey(setupNumber); }
  CString GetDescription(int setupNumber) const;
  int GetCount() const { return m_setups.count(); }
  // One more than the highest number read or set (0 for none); a deleted
  // number is never given out again in the same list.
  int GetNextNumber() const { return m_next; }
  const CNumberTextTree& GetSetups() const { return m_setups; }

 private:
  CNumberTextTree m_setups;
  int m_next = 0;
};

// Notes keep their line breaks as "|" per character (a CR LF becomes "||");
// every "||" read back becomes a line break.
CString EncodeSetupNotes(const CString& notes);
CString DecodeSetupNotes(const CString& stored);
