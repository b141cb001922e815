/*
 * Reads, writes, compares and stores the formulas that rate curves are built from. Each formula
 * class moves its fields to and from XML, and the library fills its two lists from files in the
 * program folder and hands out pointers to its own entries. Formulas that belong to a job sit in
 * the same lists but are also tracked in m_jobFormulas, so that they can be removed together and
 * kept out of the user's file. Stored formulas are found again by comparing their contents, which
 * makes exact number round trips matter. The library has to be loaded and installed before the
 * free functions can find anything.
 */
#include "vra/rate_formula.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/formats/file_error.h"
#include "foundation/formats/xml_document.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/records/xml_numbers.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "platform/files.h"

namespace {

// The position in this table is the vegIndex value and the text is what the files hold, so neither
// can change without breaking stored formulas. GetVegetationIndexCount must equal the number of
// entries.
const char16_t* const kVegIndexNames[] = {u"<None>", u"NDVI", u"RVI", u"IRVI"};

double Number(const CXmlNode* node, const char16_t* name, double def) { return ReadXmlNumber(node, name, def); }
int Integer(const CXmlNode* node, const char16_t* name, int def) { return ReadXmlInteger(node, name, def); }
void AddNumber(CXmlNode* node, const char16_t* name, double value) { AddXmlNumber(node, name, value); }
void AddInteger(CXmlNode* node, const char16_t* name, long value) { node->AddLongValue(name, value, false); }

CString ProgramFile(const char16_t* name) { return JoinPath(GetProgramFolder(), name); }

}  // namespace

// The default stands in only for an element that is absent or has no text; any other text goes to
// ParseDecimal.
double ReadXmlNumber(const CXmlNode* node, const char16_t* name, double def) {
  const CXmlNode* child = node->FindChild(name);
  if (!child || !child->GetText()) return def;
  return ParseDecimal(child->GetText());
}

int ReadXmlInteger(const CXmlNode* node, const char16_t* name, int def) {
  // Fractions are cut toward zero, so 3.9 reads as 3 and -3.9 as -3. The negated range test below
  // also sends NaN to the default.
  const double value = std::trunc(ReadXmlNumber(node, name, def));
  // A file that holds too many digits must not make the conversion undefined.
  if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())) return def;
  return static_cast<int>(value);
}

// The library finds a stored formula again with exact comparison, so the text written here has to
// parse back to the same number.
void AddXmlNumber(CXmlNode* node, const char16_t* name, double value) {
  node->AddValue(name, FormatExactDecimal(value, 1).GetString(), false);
}

int GetVegetationIndexCount() { return 4; }

CString GetVegetationIndexName(int index) {
  if (index < 0 || index >= GetVegetationIndexCount()) return CString();
  return CString(kVegIndexNames[index]);
}

// ---- CCropAlgorithm

bool CCropAlgorithm::ReadXml(const CXmlNode* node) {
  if (!node) return false;
  m_name = node->GetValue(u"Name", CString(u"???"));
  equation = Integer(node, u"EQN_NUM", 0);
  const CString vi = node->GetValue(u"VI", CString());
  // Starts at 1, so the text for no index is not looked for; an unknown name leaves vegIndex as it
  // was.
  for (int i = 1; i < GetVegetationIndexCount(); ++i) {
    if (vi.CompareNoCase(kVegIndexNames[i]) == 0) vegIndex = i;
  }
  Ka = Number(node, u"Ka", 0.0);
  Kb = Number(node, u"Kb", 0.0);
  Kc = Number(node, u"Kc", 0.0);
  Kd = Number(node, u"Kd", 0.0);
  Ke = Number(node, u"Ke", 0.0);
  maxRIadj = Number(node, u"MaxRIadj", 0.0);
  Pn = Number(node, u"Pn", 0.0);
  // For the other equations A and B keep the values the object already had, even if the file holds
  // some.
  if (equation == 3 || equation == 4) {
    static const char16_t* const aNames[] = {u"A1", u"A2", u"A3", u"A4"};
    static const char16_t* const bNames[] = {u"B1", u"B2", u"B3", u"B4"};
    for (int i = 0; i < 4; ++i) A[i] = Number(node, aNames[i], 0.0);
    for (int i = 0; i < 4; ++i) B[i] = Number(node, bNames[i], 0.0);
  }
  environment = node->GetValue(u"environ", CString(u"GDD"));
  nue = Number(node, u"nue", 0.5);
  viLow = Number(node, u"vi_low", 0.0);
  viHigh = Number(node, u"vi_high", 0.99);
  version = node->GetValue(u"Version", CString());
  return true;
}

// Writes A and B for every equation, although ReadXml takes them back only for equations 3 and 4.
bool CCropAlgorithm::WriteXml(CXmlNode* node) const {
  if (!node) return false;
  node->AddValue(u"Name", m_name.GetString(), false);
  AddInteger(node, u"EQN_NUM", equation);
  node->AddValue(u"VI", GetVegetationIndexName(vegIndex).GetString(), false);
  AddNumber(node, u"Ka", Ka);
  AddNumber(node, u"Kb", Kb);
  AddNumber(node, u"Kc", Kc);
  AddNumber(node, u"Kd", Kd);
  AddNumber(node, u"Ke", Ke);
  static const char16_t* const names[] = {u"A1", u"A2", u"A3", u"A4", u"B1", u"B2", u"B3", u"B4"};
  for (int i = 0; i < 4; ++i) AddNumber(node, names[i], A[i]);
  for (int i = 0; i < 4; ++i) AddNumber(node, names[4 + i], B[i]);
  AddNumber(node, u"MaxRIadj", maxRIadj);
  AddNumber(node, u"Pn", Pn);
  node->AddValue(u"environ", environment.GetString(), false);
  AddNumber(node, u"nue", nue);
  AddNumber(node, u"vi_low", viLow);
  AddNumber(node, u"vi_high", viHigh);
  // The version written is that of the installed library, not this object's own; without a library
  // it is empty.
  CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary();
  node->AddValue(u"Version", library ? library->GetVersion().GetString() : u"", false);
  return true;
}

// Leaves out the version, so a stored formula still matches its entry after the algorithms file
// gets a new version number. The numbers must be identical, with no tolerance.
bool CCropAlgorithm::operator==(const CCropAlgorithm& o) const {
  return m_name == o.m_name && environment == o.environment && equation == o.equation && vegIndex == o.vegIndex &&
         Ka == o.Ka && Kb == o.Kb && Kc == o.Kc && Kd == o.Kd && Ke == o.Ke && maxRIadj == o.maxRIadj &&
         Pn == o.Pn && std::equal(A, A + 4, o.A) && std::equal(B, B + 4, o.B) && nue == o.nue &&
         viLow == o.viLow && viHigh == o.viHigh;
}

bool CCropAlgorithm::Equals(const CRateFormula& other) const {
  const auto* o = dynamic_cast<const CCropAlgorithm*>(&other);
  return o && *this == *o;
}

// ---- CCustomFormula

CCustomFormula::CCustomFormula(bool liquid, bool unitsValid, bool nameLocked)
    : CRateFormula(kFormulaCustom), m_unitsValid(unitsValid), m_nameLocked(nameLocked) {
  using namespace unit_ids;
  // The units are fixed at construction from the measurement system in force; a later switch of
  // system does not convert them.
  if (IsMetric()) {
    numeratorUnit = static_cast<int>(liquid ? kLiter : kKilogram);
    denominatorUnit = static_cast<int>(kHectare);
  } else {
    numeratorUnit = static_cast<int>(liquid ? kGallon : kPound);
    denominatorUnit = static_cast<int>(kAcre);
  }
}

// Goes through the assignment, so a copy loses the job mark in the same way.
CCustomFormula::CCustomFormula(const CCustomFormula& other) : CRateFormula(kFormulaCustom) { *this = other; }

CCustomFormula& CCustomFormula::operator=(const CCustomFormula& other) {
  if (this == &other) return *this;
  m_name = other.m_name;
  // A copy starts as an ordinary formula. The library therefore has to mark its entry after
  // push_back, since a mark on the source does not come along.
  m_jobFormula = false;
  interpolated = other.interpolated;
  m_unitsValid = other.m_unitsValid;
  m_nameLocked = other.m_nameLocked;
  unitsOfProduct = other.unitsOfProduct;
  numeratorUnit = other.numeratorUnit;
  denominatorUnit = other.denominatorUnit;
  m_breaks = other.m_breaks;
  return *this;
}

// Needs the breaks in ascending order. With breaks at 0.30 and 0.60, a value of 0.45 gives
// previous 0.30 and current 0.60; 0.30 gives no previous and current 0.30; 0.70 gives 0.60 for
// both. An empty list leaves both null. The pointers lead into m_breaks and must not be kept
// across a change to it.
void CCustomFormula::FindBreaks(double value, const FormulaBreak*& previous, const FormulaBreak*& current) const {
  previous = nullptr;
  current = nullptr;
  for (const FormulaBreak& b : m_breaks) {
    if (b.value < value) previous = &b;
    else if (!current) current = &b;
  }
  if (!current && !m_breaks.empty()) current = &m_breaks.back();
}

void CCustomFormula::AddBreak(const FormulaBreak& b) {
  // Inserts before the first break that is not smaller, which keeps the order FindBreaks depends
  // on. Of two breaks at the same value the newer stands first, and is the one FindBreaks returns
  // as current for exactly that value.
  auto at = std::find_if(m_breaks.begin(), m_breaks.end(), [&](const FormulaBreak& x) { return !(x.value < b.value); });
  m_breaks.insert(at, b);
}

bool CCustomFormula::ReadXml(const CXmlNode* node) {
  if (!node) return false;
  m_name = node->GetValue(u"Name", CString(u"???"));
  // Only the exact text True turns interpolation on; other spellings count as off.
  interpolated = node->GetValue(u"Interpolate", CString(u"False")) == u"True";
  const bool metric = IsMetric();
  numeratorUnit = Integer(node, u"Unit_Num_ID", metric ? 1 : 9);
  denominatorUnit = Integer(node, u"Unit_Denom_ID", metric ? 2 : 4);
  unitsOfProduct = Integer(node, u"Units_of", 0) != 0;
  // Without this, reading into a formula that already has breaks would add to them.
  m_breaks.clear();
  if (const CXmlNode* list = node->FindChild(u"break_list")) {
    for (const CXmlNode* child : list->GetChildren()) {
      if (!child->GetName() || platform::CompareNoCase(child->GetName(), u"break") != 0) continue;
      // AddBreak sorts as it goes, so the order of the breaks in the file does not matter.
      AddBreak({Number(child, u"value", 0.0), Number(child, u"rate", 0.0)});
    }
  }
  return true;
}

// The element names here are also looked up by SaveCustomFormulas, which hangs descriptions on the
// unit elements.
bool CCustomFormula::WriteXml(CXmlNode* node) const {
  if (!node) return false;
  node->AddValue(u"Interpolate", interpolated ? u"True" : u"False", false);
  node->AddValue(u"Name", m_name.GetString(), false);
  AddInteger(node, u"Unit_Num_ID", numeratorUnit);
  AddInteger(node, u"Unit_Denom_ID", denominatorUnit);
  AddInteger(node, u"Units_of", unitsOfProduct ? 1 : 0);
  CXmlNode* list = node->AddChild(u"break_list");
  for (const FormulaBreak& b : m_breaks) {
    CXmlNode* item = list->AddChild(u"break");
    AddNumber(item, u"value", b.value);
    AddNumber(item, u"rate", b.rate);
  }
  return true;
}

// The job mark and the two flags set by the constructor do not count, so a job's formula can equal
// a user's own.
bool CCustomFormula::operator==(const CCustomFormula& o) const {
  return m_name == o.m_name && interpolated == o.interpolated && unitsOfProduct == o.unitsOfProduct &&
         numeratorUnit == o.numeratorUnit && denominatorUnit == o.denominatorUnit && m_breaks == o.m_breaks;
}

bool CCustomFormula::Equals(const CRateFormula& other) const {
  const auto* o = dynamic_cast<const CCustomFormula*>(&other);
  return o && *this == *o;
}

// ---- CCropAlgorithmLibrary

CString CCropAlgorithmLibrary::CropAlgorithmsPath() { return ProgramFile(u"crop_algorithms.xml"); }
CString CCropAlgorithmLibrary::CustomFormulasPath() { return ProgramFile(u"custom_algorithms.xml"); }
CString CCropAlgorithmLibrary::LastFormulaPath() { return ProgramFile(u"last_formula.xml"); }

// Reloads both lists from disk, which ends the life of every entry handed out before. It returns
// true whatever the files held: a missing algorithms file leaves that list empty, and trouble with
// the custom formulas is reported and remembered in m_customUnread.
bool CCropAlgorithmLibrary::Load() {
  // Cleared together with the lists, because these pointers lead to their entries.
  m_jobFormulas.clear();
  m_algorithms.clear();
  m_custom.clear();
  m_version.Empty();
  {
    CXmlDocument doc;
    doc.Load(CropAlgorithmsPath());
    const CXmlNode* top = doc.GetRoot()->FindChild(u"vx_console");
    const CXmlNode* list = top ? top->FindChild(u"crop_algorithms") : nullptr;
    if (list) {
      m_version = top->GetValue(u"version", CString(u"Unknown_version"));
      for (const CXmlNode* child : list->GetChildren()) {
        if (!child->GetName() || platform::CompareNoCase(child->GetName(), u"crop_algorithm") != 0) continue;
        if (doc.IsCut(child)) continue;  // the file ends inside it: half a formula is none
        CCropAlgorithm algorithm;
        algorithm.ReadXml(child);
        // The file's version replaces whatever ReadXml found in the single entry.
        algorithm.version = m_version;
        m_algorithms.push_back(algorithm);
      }
    }
  }
  CXmlDocument doc;
  // Each load decides afresh, so a later good read lifts the block on saving.
  m_customUnread = false;
  if (!doc.Load(CustomFormulasPath())) {
    // Fetched at once, before another call can replace the error code.
    const DWORD error = GetLastError();
    // A file that does not exist is normal and leaves saving allowed. A file that was read but not
    // understood has an error text and is dealt with further down, after its whole formulas have
    // been taken in.
    if (doc.GetErrorText().IsEmpty() && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      m_customUnread = true;
      CString text;
      text.Format(u"The custom formulas could not be read (error %ld); they are kept as stored and not saved over "
                  u"until the program starts again: %s",
                  static_cast<long>(error), CustomFormulasPath().GetString());
      ReportFileError(text, CString(u"Custom Formula"));
    }
  }
  if (const CXmlNode* top = doc.GetRoot()->FindChild(u"custom_algorithms")) {
    for (const CXmlNode* child : top->GetChildren()) {
      if (!child->GetName() || platform::CompareNoCase(child->GetName(), u"custom_algorithm") != 0) continue;
      if (doc.IsCut(child)) continue;
      CCustomFormula formula(false, false, false);
      formula.ReadXml(child);
      m_custom.push_back(formula);
    }
  }
  if (!doc.GetErrorText().IsEmpty()) {
    // Cut short or damaged: the formulas after the damage are not in what
    // was read, and a save would drop them for good. The file stays as it
    // is (a copy beside it), and the user is told.
    m_customUnread = true;
    const CString path = CustomFormulasPath();
    const CString kept = path + u".bad";
    std::string bytes, keptBytes;
    // The copy is written only when the one already there differs, so starting again with the same
    // damaged file does not rewrite it.
    if (platform::ReadWholeFile(path, bytes, 64u << 20) &&
        !(platform::ReadWholeFile(kept, keptBytes, 64u << 20) && keptBytes == bytes))
      platform::WriteFileAtomically(kept, bytes.data(), bytes.size());
    CString text;
    text.Format(u"The custom formulas file %s is cut short or damaged: %d whole formulas were read. It is kept as it "
                u"is (a copy in %s) and not saved over until the program starts again.\n\n%s",
                path.GetString(), static_cast<int>(m_custom.size()), kept.GetString(),
                doc.GetErrorText().GetString());
    ReportFileError(text, CString(u"Custom Formula"));
  }
  return true;
}

// Replaces the whole file with the present list, which is why it refuses after an incomplete read:
// whatever is not in m_custom would be gone.
bool CCropAlgorithmLibrary::SaveCustomFormulas() {
  if (m_customUnread) {
    ReportFileError(u"The custom formulas were not saved: the stored file could not be read whole, and saving "
                    u"would lose its formulas: " + CustomFormulasPath(),
                    CString(u"Custom Formula"));
    return false;
  }
  CXmlDocument doc;
  CXmlNode* top = doc.GetRoot()->AddChild(u"custom_algorithms");
  CUnitTable* units = GetUnitTable();
  // Gives an empty text when there is no unit table, the id is negative or the unit is unknown, so
  // a missing unit does not stop the save.
  auto unitDesc = [&](int id) {
    CUnitRecord* unit = units && id >= 0 ? units->FindById(static_cast<DWORD>(id)) : nullptr;
    return unit ? unit->GetDesc() : CString();
  };
  for (const CCustomFormula& f : m_custom) {
    // A job's formulas live here only while the job needs them.
    if (f.IsJobFormula()) continue;
    CXmlNode* item = top->AddChild(u"custom_algorithm");
    // The lookups that follow use their results unchecked, relying on WriteXml having just added
    // those three elements.
    f.WriteXml(item);
    // The user's file also names the units, for whoever reads it.
    item->FindChild(u"Unit_Num_ID")->AddValue(u"Desc", unitDesc(f.numeratorUnit).GetString(), false);
    item->FindChild(u"Unit_Denom_ID")->AddValue(u"Desc", unitDesc(f.denominatorUnit).GetString(), false);
    item->FindChild(u"Units_of")->AddValue(u"Desc", f.unitsOfProduct ? u"Product" : u"Nitrogen", false);
  }
  return doc.Save(CustomFormulasPath(), true);
}

bool CCropAlgorithmLibrary::SaveLastFormula(const CRateFormula* formula) {
  const CString path = LastFormulaPath();
  // A job formula is not remembered beyond its job. Removing the file makes the next
  // ReadLastFormula return null instead of an older choice.
  if (!formula || formula->IsJobFormula()) {
    DeleteFileW(path.GetString());
    return true;
  }
  CXmlDocument doc;
  // The header goes in as child elements, where FindStoredFormula looks for the type.
  WriteStoredFormula(doc.GetRoot()->AddChild(u"last_formula"), *formula, false);
  return doc.Save(path, true);
}

// Stores an unmarked copy, so SaveCustomFormulas will write it even if the source was a job
// formula. The caller gets the entry, not its own object.
CCustomFormula* CCropAlgorithmLibrary::AddCustomFormula(const CCustomFormula& formula) {
  m_custom.push_back(formula);
  return &m_custom.back();
}

CCropAlgorithm* CCropAlgorithmLibrary::AddTemporaryCropAlgorithm(CCropAlgorithm* algorithm) {
  if (!algorithm) return nullptr;
  // The caller's object is marked and renamed too, and the entry is copied from it afterwards so
  // that both carry the temporary name.
  algorithm->SetJobFormula(true);
  algorithm->SetName(CString(TranslateText(u"#10054499:Temporary Formula")));
  m_algorithms.push_back(*algorithm);
  CCropAlgorithm* entry = &m_algorithms.back();
  entry->SetJobFormula(true);
  // The address is kept for later removal, so the list must not move its entries when others are
  // added or erased.
  m_jobFormulas.push_back(entry);
  return entry;
}

CCustomFormula* CCropAlgorithmLibrary::AddTemporaryCustomFormula(CCustomFormula* formula) {
  if (!formula) return nullptr;
  formula->SetJobFormula(true);
  formula->SetName(CString(TranslateText(u"#10054499:Temporary Formula")));
  m_custom.push_back(*formula);
  CCustomFormula* entry = &m_custom.back();
  // Needed although the source is marked above, because copying a custom formula clears the mark.
  entry->SetJobFormula(true);
  m_jobFormulas.push_back(entry);
  return entry;
}

// Unlike the temporary variant, this keeps the formula's name and leaves the caller's object
// untouched.
CCustomFormula* CCropAlgorithmLibrary::AddJobCustomFormula(const CCustomFormula* formula) {
  if (!formula) return nullptr;
  m_custom.push_back(*formula);
  CCustomFormula* entry = &m_custom.back();
  entry->SetJobFormula(true);
  m_jobFormulas.push_back(entry);
  return entry;
}

// Returns the first entry with equal contents, which may be a job formula, or null if there is
// none.
CCropAlgorithm* CCropAlgorithmLibrary::FindCropAlgorithm(const CCropAlgorithm& algorithm) {
  for (CCropAlgorithm& a : m_algorithms) {
    if (a == algorithm) return &a;
  }
  return nullptr;
}

CCustomFormula* CCropAlgorithmLibrary::FindCustomFormula(const CCustomFormula& formula) {
  for (CCustomFormula& f : m_custom) {
    if (f == formula) return &f;
  }
  return nullptr;
}

namespace {

// Erases the entry that is the formula itself, else the first one equal to it.
// The entry itself goes first; only a formula that is not an entry of the
// list (a copy) is matched by equality. Matching job formulas by equality
// would delete a user's own formula that equals one and stands earlier, and
// leave the job formula behind.
template <class List>
void EraseEntry(List& list, const CRateFormula* formula) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (&*it == formula) {
      // If the formula was this entry it no longer exists, and the iterator is dead as well, so
      // nothing may follow but the return.
      list.erase(it);
      return;
    }
  }
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->Equals(*formula)) {
      list.erase(it);
      return;
    }
  }
}

}  // namespace

// After this call a pointer to an entry of the library is dangling, so a CRateCurve that still
// holds it needs another formula first. A copy may be passed instead; the first equal entry then
// goes.
void CCropAlgorithmLibrary::RemoveFormula(const CRateFormula* formula) {
  if (!formula) return;
  std::erase(m_jobFormulas, formula);
  if (formula->IsCropAlgorithm()) EraseEntry(m_algorithms, formula);
  else if (formula->IsCustomFormula()) EraseEntry(m_custom, formula);
}

void CCropAlgorithmLibrary::RemoveJobFormulas() {
  std::vector<CRateFormula*> jobFormulas;
  // RemoveFormula erases from m_jobFormulas, so the loop has to run over a separate vector.
  jobFormulas.swap(m_jobFormulas);
  for (CRateFormula* formula : jobFormulas) RemoveFormula(formula);
}

// Only finds and does not add: if the stored formula no longer equals an entry of the library, the
// result is null.
CRateFormula* CCropAlgorithmLibrary::ReadLastFormula() {
  CXmlDocument doc;
  if (!doc.Load(LastFormulaPath())) return nullptr;
  return FindStoredFormula(doc.GetRoot()->FindChild(u"last_formula"));
}

// Looks for an entry equal to the stored formula. If there is none, a caller that passes `added`
// gets a temporary job formula, returned and also put in `added`; a caller that passes nothing
// gets null. When an entry is found `added` is not written, so the caller should set it to null
// beforehand to tell the two apart.
CRateFormula* CCropAlgorithmLibrary::FindStoredFormula(const CXmlNode* node, CRateFormula** added) {
  if (!node) return nullptr;
  const int type = Integer(node, u"Type", 1);
  if (type == kFormulaCropAlgorithm) {
    CCropAlgorithm algorithm;
    algorithm.ReadXml(node);
    if (CRateFormula* entry = FindCropAlgorithm(algorithm)) return entry;
    return added ? *added = AddTemporaryCropAlgorithm(&algorithm) : nullptr;
  }
  if (type == kFormulaCustom) {
    CCustomFormula formula(false, false, false);
    formula.ReadXml(node);
    if (CRateFormula* entry = FindCustomFormula(formula)) return entry;
    return added ? *added = AddTemporaryCustomFormula(&formula) : nullptr;
  }
  return nullptr;
}

// The type written here is what FindStoredFormula uses to choose the class to read, and the
// formula's own fields follow in the same node.
void WriteStoredFormula(CXmlNode* node, const CRateFormula& formula, bool headerAsAttributes) {
  node->AddValue(u"Name", formula.GetName().GetString(), headerAsAttributes);
  node->AddLongValue(u"Type", formula.GetKind(), headerAsAttributes);
  node->AddLongValue(u"Unit_Num", formula.GetNumeratorUnitId(), headerAsAttributes);
  node->AddLongValue(u"Unit_Denom", formula.GetDenominatorUnitId(), headerAsAttributes);
  formula.WriteXml(node);
}

CRateFormula* ReadLastFormula() {
  CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary();
  return library ? library->ReadLastFormula() : nullptr;
}

// The library is created once and lives until the program ends. A repeated call keeps the same
// object but loads it again, so pointers to its former entries are no longer valid.
void InstallCropAlgorithmLibrary() {
  InstallScope scope("InstallCropAlgorithmLibrary");
  static CCropAlgorithmLibrary* library = nullptr;
  if (!library) library = new CCropAlgorithmLibrary;
  // Loaded before it is published, so on the first call other code does not get to see an empty
  // library.
  library->Load();
  SetCropAlgorithmLibrary(library);
}
