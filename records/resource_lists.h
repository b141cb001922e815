// The project's 25 master-data lists, its resource file "resource.vls" and
// the list element of the open job's document.
//
// Each list loads on the first call of its getter, from the job's element
// (when one is attached) and from the project document. SaveAll writes every
// loaded list back into both documents and, when asked, the project document
// into its file.
#pragma once

#include "foundation/formats/xml_document.h"
#include "records/record_kinds.h"
#include "records/record_list.h"

// One entry of the built-in table: the translated text, the list kind and
// the fixed id below 1024.
struct BuiltinListEntry {
  CString text;
  int kind;
  DWORD id;
};
// Builds the table of the 123 built-in entries (texts translated now); a
// second call builds it again (after a change of language).
void InitBuiltinListEntries();
// The table, built on first use.
const std::vector<BuiltinListEntry>& GetBuiltinListEntries();

class CResourceLists {
 public:
  // path: the project folder followed by "\resource.vls". Reads the file; a
  // missing, unreadable or foreign file gives a new "vls" element and the
  // built-in entries.
  CResourceLists(const CString& path, CXmlNode* attachedElement = nullptr);
  // Saves the lists with the file when the lists-changed flag is raised, so
  // records made in a list dialog are never lost when the project closes.
  virtual ~CResourceLists();
  CResourceLists(const CResourceLists&) = delete;
  CResourceLists& operator=(const CResourceLists&) = delete;

  // Attaches a job document's "vls" element (null detaches): the loaded
  // lists are saved into both documents and cleared, and reload on next use.
  void Attach(CXmlNode* element);
  void LoadAll();
  // Writes every loaded list into the documents; with saveFile also writes
  // the project document to its path (true when that succeeded).
  bool SaveAll(bool saveFile);
  // SaveAll(true) when the lists-changed flag is raised.
  bool SaveIfChanged();

  bool AreListsChanged() const { return m_listsChanged; }
  void SetListsChanged(bool changed) { m_listsChanged = changed; }
  DWORD GetProjectId() const { return m_projectId; }
  const CString& GetPath() const { return m_path; }
  CXmlDocument& GetProjectDocument() { return m_document; }
  CXmlNode* GetProjectRoot() const { return m_projectRoot; }
  CXmlNode* GetAttachedElement() const { return m_attached; }

  CRecordList<CClientRecord>* GetClientList() { return Bind(m_clients); }
  CRecordList<CCommodityRecord>* GetCommodityList() { return Bind(m_commodities); }
  CRecordList<CCropRecord>* GetCropList() { return Bind(m_crops); }
  CRecordList<CEquipmentRecord>* GetEquipmentList();
  CRecordList<CFarmRecord>* GetFarmList() { return Bind(m_farms); }
  CRecordList<CFieldRecord>* GetFieldList() { return Bind(m_fields); }
  CRecordList<CPersonRecord>* GetPeopleList() { return Bind(m_people); }
  CRecordList<CSupplyRecord>* GetSupplyList() { return Bind(m_supplies); }
  CRecordList<CTankMixRecord>* GetTankMixList() { return Bind(m_tankMixes); }
  CRecordList<CIconGroupRecord>* GetIconGroupList() { return Bind(m_iconGroups); }
  CRecordList<CSupplyTypeRecord>* GetSupplyTypeList() { return Bind(m_supplyTypes); }
  CRecordList<COperationTypeRecord>* GetOperationTypeList() { return Bind(m_operationTypes); }
  CRecordList<CChargeUnitRecord>* GetChargeUnitList() { return Bind(m_chargeUnits); }
  CRecordList<CActionRecord>* GetActionList() { return Bind(m_actions); }
  CRecordList<CGrowthStageRecord>* GetGrowthStageList() { return Bind(m_growthStages); }
  CRecordList<CAppMethodRecord>* GetAppMethodList() { return Bind(m_appMethods); }
  CRecordList<CSoilConditionRecord>* GetSoilConditionList() { return Bind(m_soilConditions); }
  CRecordList<CSoilTypeRecord>* GetSoilTypeList() { return Bind(m_soilTypes); }
  CRecordList<CWindDirRecord>* GetWindDirList() { return Bind(m_windDirs); }
  CRecordList<CSkyConditionRecord>* GetSkyConditionList() { return Bind(m_skyConditions); }
  CRecordList<CNoteTypeRecord>* GetNoteTypeList() { return Bind(m_noteTypes); }
  CRecordList<CPestRecord>* GetPestList() { return Bind(m_pests); }
  CRecordList<CCarrierRecord>* GetCarrierList() { return Bind(m_carriers); }
  CUnitList* GetUnitList() { return Bind(m_units); }
  CRecordList<CQuickNoteRecord>* GetQuickNoteList() { return Bind(m_quickNotes); }

  // Every list in table order, loaded or not (for the generic walks).
  std::vector<CRecordListBase*> AllLists();
  // The list whose record element name is this, loaded; null when none.
  CRecordListBase* GetListByElementName(const CString& elementName);

 protected:
  void SeedDefaults();

 private:
  template <typename L>
  L* Bind(L& list) {
    if (!list.IsLoaded()) {
      list.SetOwner(this);
      list.LoadFromXml(m_attached, m_projectRoot);
    }
    return &list;
  }
  void ExchangeProjectId(CXmlNode& element);

  CXmlNode* m_attached;
  CXmlNode* m_projectRoot = nullptr;
  CString m_path;
  CXmlDocument m_document;
  DWORD m_projectId = kRecordIdNone;
  bool m_listsChanged = false;

  CRecordList<CClientRecord> m_clients;
  CRecordList<CCommodityRecord> m_commodities;
  CRecordList<CCropRecord> m_crops;
  CRecordList<CEquipmentRecord> m_equipment;
  CRecordList<CFarmRecord> m_farms;
  CRecordList<CFieldRecord> m_fields;
  CRecordList<CPersonRecord> m_people;
  CRecordList<CSupplyRecord> m_supplies;
  CRecordList<CTankMixRecord> m_tankMixes;
  CRecordList<CIconGroupRecord> m_iconGroups;
  CRecordList<CSupplyTypeRecord> m_supplyTypes;
  CRecordList<COperationTypeRecord> m_operationTypes;
  CRecordList<CChargeUnitRecord> m_chargeUnits;
  CRecordList<CActionRecord> m_actions;
  CRecordList<CGrowthStageRecord> m_growthStages;
  CRecordList<CAppMethodRecord> m_appMethods;
  CRecordList<CSoilConditionRecord> m_soilConditions;
  CRecordList<CSoilTypeRecord> m_soilTypes;
  CRecordList<CWindDirRecord> m_windDirs;
  CRecordList<CSkyConditionRecord> m_skyConditions;
  CRecordList<CNoteTypeRecord> m_noteTypes;
  CRecordList<CPestRecord> m_pests;
  CRecordList<CCarrierRecord> m_carriers;
  CUnitList m_units;
  CRecordList<CQuickNoteRecord> m_quickNotes;
};

// The resource lists of the open project, or null. The project installs
// them; while they are set, the unit table in use is their Units list.
void SetCurrentResourceLists(CResourceLists* lists);
CResourceLists* GetCurrentResourceLists();

// After a load that failed part-way (a cut copy), drops from a "vls" element
// the records the file ended inside: each holds only part of what was
// written, so the lists keep the whole records only. A list element left with
// no record is dropped too when the cut ran through it (its name may be cut).
// Nothing when the document's load did not fail.
void DropCutRecords(const CXmlDocument& document, CXmlNode& vls);

// Hook for the attribute template store: a new operation type's name is
// passed on so that its template is found or made (and offered for editing).
using OperationTypeAddedHook = void (*)(const CString& name, CWnd* parent);
OperationTypeAddedHook SetOperationTypeAddedHook(OperationTypeAddedHook hook);
void NotifyOperationTypeAdded(const CString& name, CWnd* parent);
