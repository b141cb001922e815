/*
 * Keeps one job in memory and moves it between its fields, its operation file and two companion
 * files in the project folder. LoadOperationFile parses the file, binds the resource lists to the
 * "vls" element inside it and then fills ids, conditions and regions. WriteOperationFile goes the
 * other way through the same document and afterwards refreshes "lastop.xml" and
 * "jobconditions.xml", from which a later job takes its presets. The lists are not owned by the
 * job, so their binding has to be released before the document goes. Records are held as an id
 * plus a cached pointer that is looked up when needed.
 */
#include "jobs/opfile/job_base.h"

#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/records/units.h"
#include "jobs/opfile/job_hooks.h"
#include "jobs/opfile/job_xml.h"
#include "platform/clock.h"
#include "records/resource_lists.h"

using namespace jobxml;

namespace {


// The folder of a file path ("a\b\c.vls" gives "a\b"); empty without a folder.
CString FolderOf(const CString& path) {
  const std::u16string_view text(static_cast<const char16_t*>(path), static_cast<size_t>(path.GetLength()));
  // A file directly under the root ("\c.vls") gives an empty text too, just like a path without a
  // folder. The job then has no project folder and does without its companion files.
  const size_t at = text.find_last_of(u"\\/");
  if (at == std::u16string_view::npos) return CString();
  return CString(text.substr(0, at));
}

}  // namespace

// The lists may be null: record lookups then give null and there is no project folder until
// SetResourceLists supplies one. The new id holds until a loaded file brings its own.
CJobBase::CJobBase(CResourceLists* lists)
    : m_lists(lists),
      m_jobId(NewRecordId()),
      m_document(std::make_unique<CXmlDocument>()),
      m_startArea(ZeroAcres()),
      m_stopArea(ZeroAcres()),
      m_supplyTable(this) {
  m_startTime = platform::UtcNow();
  if (m_lists != nullptr) m_projectFolder = FolderOf(m_lists->GetPath());
}

// Takes the lists that are current at this moment; a later change of project does not reach the
// job.
CJobBase::CJobBase() : CJobBase(GetCurrentResourceLists()) {}

CJobBase::~CJobBase() {
  // The lists must not stay bound to an element of a document that goes
  // with the job: they write back into it when the next job attaches.
  if (m_lists != nullptr && m_vls != nullptr && m_lists->GetAttachedElement() == m_vls) m_lists->Attach(nullptr);
  // Points into m_regions, so it is cleared before the regions are deleted.
  m_currentRegion = nullptr;
  m_regions.DeleteAll();
  m_supplyTable.RemoveAll();
}

// The project folder is filled in once and then kept: lists handed over later do not move the
// companion files to another folder. Cached record pointers are not touched; ForgetCachedRecords
// drops those.
void CJobBase::SetResourceLists(CResourceLists* lists) {
  m_lists = lists;
  if (m_lists != nullptr && m_projectFolder.IsEmpty()) m_projectFolder = FolderOf(m_lists->GetPath());
}

// Swaps in an empty document. The lists are detached while their element still exists, because
// they write back into it on a change of binding.
void CJobBase::ResetDocument() {
  if (m_lists != nullptr && m_vls != nullptr && m_lists->GetAttachedElement() == m_vls) m_lists->Attach(nullptr);
  m_vls = nullptr;
  m_document = std::make_unique<CXmlDocument>();
}

// ---- records -------------------------------------------------------------------------

CFieldRecord* CJobBase::GetField() {
  // A lookup that finds nothing is not remembered: the id stays, and the next call searches again,
  // so a record that turns up in the lists later is still found.
  if (m_field == nullptr && m_lists != nullptr && m_fieldId != kRecordIdNone) {
    m_field = m_lists->GetFieldList()->FindById(m_fieldId);
  }
  return m_field;
}

// An id of kRecordIdNone wins over a cached pointer, so clearing the id is enough to lose the
// crop.
CCropRecord* CJobBase::GetCrop() {
  if (m_cropId == kRecordIdNone) {
    m_crop = nullptr;
    return nullptr;
  }
  if (m_crop == nullptr && m_lists != nullptr) m_crop = m_lists->GetCropList()->FindById(m_cropId);
  return m_crop;
}

COperationTypeRecord* CJobBase::GetOperationType() {
  if (m_operationTypeId == kRecordIdNone) {
    m_operationType = nullptr;
    return nullptr;
  }
  if (m_operationType == nullptr && m_lists != nullptr) {
    m_operationType = m_lists->GetOperationTypeList()->FindById(m_operationTypeId);
  }
  return m_operationType;
}

// Keeps the id and looks the record up again instead of storing the pointer it was given. GetCrop
// therefore returns the record of the job's own lists, or null when they do not know the id.
void CJobBase::SetCrop(CCropRecord* crop) {
  m_cropId = crop ? crop->GetId() : kRecordIdNone;
  m_crop = nullptr;
  GetCrop();
}

// The pointer has to go with the old id, or GetField would keep returning the former field.
void CJobBase::SetFieldId(DWORD id) {
  m_fieldId = id;
  m_field = nullptr;
}

void CJobBase::SetCropId(DWORD id) {
  m_cropId = id;
  m_crop = nullptr;
}

void CJobBase::SetOperationTypeId(DWORD id) {
  m_operationTypeId = id;
  m_operationType = nullptr;
}

// Drops the pointers but keeps the ids, so the next getter searches whatever the lists hold by
// then.
void CJobBase::ForgetCachedRecords() {
  m_field = nullptr;
  m_crop = nullptr;
  m_operationType = nullptr;
}

// ---- width and areas --------------------------------------------------------------------

double CJobBase::GetOpWidth() {
  // Zero or less means not set. The first request takes the width from the settings and keeps it,
  // so a later change of the setting does not alter this job.
  if (m_opWidth <= 0.0) m_opWidth = GetAppSettings()->m_pathDisplay.m_Width;
  return m_opWidth;
}

// Without force the width can only grow: at 12, a request for 9 changes nothing, while the same
// request with force makes it 9.
void CJobBase::WidenOpWidth(double width, bool force) {
  if (force || width > m_opWidth) m_opWidth = width;
}

// Regions are left alone here; a region gets its start area in AddOperation.
void CJobBase::SetStartArea(const CQuantity& area) {
  m_startArea = area;
  m_supplyTable.SetStartAreaAll(area);
}

void CJobBase::SetStopArea(const CQuantity& area) {
  m_stopArea = area;
  // Just the running region follows. Earlier ones keep the area at which they stopped, which is
  // where their successor began.
  if (m_currentRegion != nullptr) m_currentRegion->SetStopArea(area);
  m_supplyTable.SetStopAreaAll(area);
}

// ---- regions ---------------------------------------------------------------------------------

CJobRegion* CJobBase::GetRegion(int number) const {
  // Numbers count from 1 by position: with three regions, 1 to 3 give the entries 0 to 2, while 0
  // and 4 give null.
  if (number < 1 || number > m_regions.GetCount()) return nullptr;
  return m_regions.GetAt(number - 1);
}

// The counter m_nextRegionNumber is not reset, so regions added later carry on the numbering,
// while GetRegion goes by position.
void CJobBase::DeleteAllRegions() {
  m_currentRegion = nullptr;
  m_regions.DeleteAll();
}

// Appends a region, links it to the one before and makes it current. With a source, its people,
// equipment and loads are entered again in the new region, so that work goes on with the same
// set-up.
CJobRegion* CJobBase::AddOperation(CJobRegion* source) {
  CJobRegion* previous = m_currentRegion;
  CJobRegion* region = m_regions.AddCopy(CJobRegion(m_nextRegionNumber++));
  region->SetJob(this);
  region->SetPrevious(previous);
  // Areas join up without a gap: if the previous region stopped at 40, this one starts at 40. The
  // first region starts at the job's own start area.
  region->SetStartArea(previous ? previous->GetStopArea() : m_startArea);
  region->SetStartTime(platform::UtcNow());
  m_currentRegion = region;
  if (source == nullptr) return region;
  for (const auto& person : source->GetPeople()) region->AddPerson(person->GetPerson());
  for (const auto& equipment : source->GetEquipment()) {
    CJobEquipment* entry = region->AddEquipment(equipment->GetEquipment());
    // Equipment that the region does not take is left out together with its loads, which would
    // have no entry to belong to.
    if (entry == nullptr) continue;
    entry->m_startMeter = equipment->m_startMeter;
    entry->m_endMeter = equipment->m_startMeter;
    for (const auto& supply : equipment->GetSupplies()) {
      CJobSupply* copy = region->AddSupply(supply->GetSupply(), entry, supply->GetContainerId(), true);
      if (copy == nullptr) continue;
      copy->m_expectedRate = supply->m_expectedRate;
      copy->SetLastFill(supply->GetLastFillShared());
    }
    for (const auto& tankMix : equipment->GetTankMixes()) {
      CJobTankMix* copy = region->AddTankMix(tankMix->GetTankMix(), entry, tankMix->GetContainerId(), true);
      if (copy == nullptr) continue;
      copy->m_expectedRate = tankMix->m_expectedRate;
      copy->SetLastFill(tankMix->GetLastFillShared());
    }
  }
  return region;
}

// ---- the job operation file -----------------------------------------------------------------

bool CJobBase::LoadOperationFile(const CString& path) {
  // A file that does not parse does not end the load: whatever was read is still taken over, and
  // the result is false with the reason in m_fileError. Master data comes first, then the ids,
  // then harvest, supplies and regions, because the later parts look records up.
  m_fileError.Empty();
  // The reader adds to what the document holds: a second file read into the
  // same job would stand beside the first as a second top element, and no
  // save of the job could be read again.
  if (!m_document->GetRoot()->GetChildren().IsEmpty()) {
    ResetDocument();
    // The layers are only appended to below, so those of the first file would otherwise stay among
    // the new ones.
    m_layers.clear();
  }
  m_loadedPath = path;
  const bool parsed = m_document->Load(path);
  if (!parsed) {
    m_fileError = m_document->GetErrorText();
    // Makes sure that a failed load has some text to show, even when the document gives none.
    if (m_fileError.IsEmpty()) m_fileError = FormatString(u"Cannot open the job file %s.", static_cast<const char16_t*>(path));
  }
  CXmlNode* top = m_document->GetRoot();
  CXmlNode* root = top->FindChild(u"vop");
  if (root == nullptr || root->IsAttribute()) {
    // A foreign or empty document: the job starts a document of its own, so
    // that the next save holds exactly one top-level element.
    if (!top->GetChildren().IsEmpty()) {
      ResetDocument();
      // The reset destroyed the tree that top pointed into, so it has to be fetched again.
      top = m_document->GetRoot();
    }
    root = top->AddChild(u"vop");
    AddId(*root, u"id", m_jobId, true);
    root->AddValue(u"version", u"2012.03", true);
  } else if (Has(root, u"id")) {
    // The file's id replaces the one made in the constructor, so that saving the job again keeps
    // its identity.
    m_jobId = GetId(root, u"id");
  }
  CXmlNode* vls = FindOrAdd(*root, u"vls");
  // A copy cut inside the job's master data brings its whole records only.
  if (!parsed) DropCutRecords(*m_document, *vls);

  if (m_lists != nullptr) {
    // Kept beside the binding itself: the destructor and ResetDocument compare it with the
    // attached element to tell whether the lists are still bound to this job or already to
    // another.
    m_vls = vls;
    m_lists->Attach(vls);
    // The pointers are dropped before the lists load again, as a reload may replace the records
    // they point to.
    ForgetCachedRecords();
    m_lists->LoadAll();
  }

  m_completed = GetFlag(root, u"completed");

  if (CXmlNode* layers = Child(root, u"layer_list")) {
    for (CXmlNode* node : layers->GetChildren()) {
      if (!IsElement(node, u"layer")) continue;
      CJobLayerEntry entry;
      entry.file = GetText(node, u"filename");
      // An entry without a type counts as kOtherLayer. A sample layer also marks the whole job as
      // having a sample map.
      entry.type = static_cast<int>(GetLong(node, u"type", CJobLayerEntry::kOtherLayer));
      if (entry.type == CJobLayerEntry::kSampleLayer) m_sampleMap = true;
      m_layers.push_back(entry);
    }
  }

  // With the module off the element is not read at all, so its rate file does not join the layers
  // either.
  if (!IsVraModuleOn()) {
    m_vra = false;
  } else if (CXmlNode* vra = Child(root, u"VRA")) {
    m_vra = GetFlag(vra, u"VRA");
    m_vrtType = static_cast<int>(GetLong(vra, u"vrt_type"));
    const CString file = GetText(vra, u"file");
    if (!file.IsEmpty()) m_layers.push_back({file, CJobLayerEntry::kRateLayer});
    // A job with the flag set but type 0 gets its type from the file: 2 when a rate file is named,
    // 1 when not. A type other than 0 stays as it is.
    if (m_vra && m_vrtType == 0) m_vrtType = file.IsEmpty() ? 1 : 2;
  }

  // A single "layer" element is turned into an ordinary sample-layer entry and removed. The next
  // save writes it into "layer_list"; left in place, it would be added a second time on the load
  // after that. Such a job counts as a sample map and not as VRA, whatever was read above.
  if (CXmlNode* layer = Child(root, u"layer"); layer != nullptr && !layer->IsAttribute()) {
    m_vra = false;
    m_sampleMap = true;
    const CString file = GetText(layer, u"file");
    if (!file.IsEmpty()) m_layers.push_back({file, CJobLayerEntry::kSampleLayer});
    root->RemoveChild(layer);
  }

  CXmlNode* ops = Child(root, u"op_list");
  if (ops == nullptr) {
    root->AddChild(u"op_list");
    return parsed;
  }
  CXmlNode* op = Child(ops, u"op");
  // Without an operation the job keeps the ids, times and areas it had before the load.
  if (op == nullptr) return parsed;

  // A value the file does not hold leaves the present one standing, rather than setting it to
  // none.
  if (Has(op, u"field")) m_fieldId = GetId(op, u"field");
  if (Has(op, u"crop")) m_cropId = GetId(op, u"crop");
  if (Has(op, u"type")) m_operationTypeId = GetId(op, u"type");
  // The ids were set directly and not through the setters, so the old pointers have to be dropped
  // here.
  ForgetCachedRecords();
  if (CXmlNode* start = Child(op, u"starttime")) m_startTime = ReadTime(*start, false);
  if (CXmlNode* stop = Child(op, u"stoptime")) m_stopTime = ReadTime(*stop, false);
  m_startArea = ReadArea(op, u"startarea");
  m_stopArea = ReadArea(op, u"stoparea");
  m_opWidth = GetReal(op, u"opwidth");

  if (CXmlNode* node = Child(op, u"fieldcond")) m_fieldConditions.ReadXml(*node);
  if (CXmlNode* node = Child(op, u"weather")) m_weather.ReadXml(*node);
  // GetCrop can find the crop at this point because its id has been read and the lists are loaded.
  if (CXmlNode* node = Child(op, u"harvest")) m_harvest.ReadXml(*node, GetCrop());
  if (CXmlNode* node = Child(op, u"supplyop_table")) m_supplyTable.ReadXml(*node);

  DeleteAllRegions();
  if (CXmlNode* regions = Child(op, u"region_list")) {
    for (CXmlNode* node : regions->GetChildren()) {
      // A region the file ends inside (a cut copy) holds only part of what
      // was written: it is not taken as a whole one.
      if (node->IsAttribute() || m_document->IsCut(node)) continue;
      // AddOperation links the empty region to the one before, whose stop area has been read by
      // then, and ReadXml fills it from the file. The last region read ends up as the current one.
      AddOperation(nullptr)->ReadXml(*node);
    }
  }
  return parsed;
}

bool CJobBase::WriteOperationFile(const CString& path) {
  m_fileError.Empty();
  // The records this job refers to are marked before the lists are saved, so that the marks are in
  // place when SaveAll runs.
  if (CFieldRecord* field = GetField()) {
    field->MarkUsed(true);
    CFarmRecord* farm = nullptr;
    if (m_lists != nullptr && field->GetFarmId() != kRecordIdNone) {
      farm = m_lists->GetFarmList()->FindById(field->GetFarmId());
    }
    if (farm != nullptr) {
      farm->MarkUsed(true);
      if (CClientRecord* client = m_lists->GetClientList()->FindById(farm->GetClientId())) client->MarkUsed(true);
    } else if (m_lists != nullptr) {
      // Without a known farm the client is taken from the field itself; otherwise it is the farm's
      // client that counts.
      if (CClientRecord* client = m_lists->GetClientList()->FindById(field->GetClientId())) client->MarkUsed(true);
    }
  }
  if (COperationTypeRecord* type = GetOperationType()) type->MarkUsed(true);
  if (CCropRecord* crop = GetCrop()) crop->MarkUsed(true);

  CXmlNode* top = m_document->GetRoot();
  CXmlNode* root = top->FindChild(u"vop");
  if (root == nullptr) {
    root = top->AddChild(u"vop");
    AddId(*root, u"id", m_jobId, true);
  }
  if (m_lists != nullptr) {
    m_fieldConditions.MarkUsed(m_lists);
    m_weather.MarkUsed(m_lists);
    if (!m_lists->SaveAll(true)) {
      // The job file is written all the same. The return value speaks for that file alone, so
      // m_fileError can hold this text although the result is true.
      m_fileError = m_lists->GetProjectDocument().GetErrorText();
    }
  }

  SetValue(*root, u"completed", m_completed ? u"1" : u"0");

  if (!m_layers.empty()) {
    CXmlNode* layers = ClearOrAdd(*root, u"layer_list");
    for (const CJobLayerEntry& entry : m_layers) {
      CXmlNode* layer = layers->AddChild(u"layer");
      AddLong(*layer, u"type", entry.type, true);
      layer->AddValue(u"filename", entry.file, false);
    }
  }

  // Also entered when the job is not VRA but the document has the element, so that an old flag
  // does not survive. The rate file is not written here: it has become an entry of "layer_list",
  // and the saved type keeps the 2 that was derived from it.
  if (root->FindChild(u"VRA") != nullptr || (m_vra && m_vrtType != 0)) {
    CXmlNode* vra = ClearOrAdd(*root, u"VRA");
    AddFlag(*vra, u"VRA", m_vra, true);
    AddLong(*vra, u"vrt_type", m_vrtType);
  }

  // The operation is built anew from the fields on each save, so nothing of the loaded one stays
  // beside it.
  CXmlNode* ops = ClearOrAdd(*root, u"op_list");
  CXmlNode* op = ops->AddChild(u"op");
  AddId(*op, u"field", m_fieldId);
  AddId(*op, u"crop", m_cropId);
  AddId(*op, u"type", m_operationTypeId);
  // The start time goes out twice; LoadOperationFile reads back "starttime".
  AddTime(*op, u"date", m_startTime, true);
  AddTime(*op, u"starttime", m_startTime, false);
  // A stop time of 0 means that none is set, and nothing is written for it.
  if (m_stopTime != 0) AddTime(*op, u"stoptime", m_stopTime, false);
  m_startArea.WriteQuantityXml(*op, u"startarea");
  m_stopArea.WriteQuantityXml(*op, u"stoparea");
  AddReal(*op, u"opwidth", m_opWidth);
  m_fieldConditions.WriteXml(*op->AddChild(u"fieldcond"));
  m_weather.WriteXml(*op->AddChild(u"weather"));
  m_harvest.WriteXml(*op->AddChild(u"harvest"));
  CXmlNode* regions = op->AddChild(u"region_list");
  for (int i = 0; i < m_regions.GetCount(); ++i) m_regions.GetAt(i)->WriteXml(*regions->AddChild(u"region"));
  m_supplyTable.WriteXml(*op->AddChild(u"supplyop_table"));

  bool saved = m_document->Save(path, false);
  if (!saved) m_fileError = m_document->GetErrorText();
  // The companion files follow even when the job file could not be saved, and their own results
  // are not passed on.
  if (m_currentRegion != nullptr) WriteLastOp(m_currentRegion);
  WriteConditions();
  return saved;
}

// ---- "lastop.xml" and "jobconditions.xml" ----------------------------------------------------

CString CJobBase::GetLastOpPath() const {
  // An empty path tells the readers and writers of the companion files that there is no project
  // folder, and they give up without touching the disk.
  const CString folder = GetProjectFolder();
  return folder.IsEmpty() ? CString() : JoinPath(folder, u"lastop.xml");
}

CString CJobBase::GetConditionsPath() const {
  const CString folder = GetProjectFolder();
  return folder.IsEmpty() ? CString() : JoinPath(folder, u"jobconditions.xml");
}


// Changes two values in the history that is already there, so the stored "last_op" set-up
// survives. When no history can be had it returns before the save and leaves the file alone.
bool CJobBase::SaveLastOpIds() {
  const CString path = GetLastOpPath();
  if (path.IsEmpty()) return false;
  CXmlDocument document;
  CXmlNode* history = LoadHistory(document, path);
  if (history == nullptr) return false;
  SetValue(*history, u"last_optype", FormatRecordId(m_operationTypeId));
  SetValue(*history, u"last_cropid", FormatRecordId(m_cropId));
  return document.Save(path, true);
}

void CJobBase::ReadLastOpIds() {
  const CString path = GetLastOpPath();
  if (path.IsEmpty()) return;
  CXmlDocument document;
  // The result is not looked at: what counts is whether a "history" element came out of it.
  LoadCompanion(document, path);
  CXmlNode* history = Child(document.GetRoot(), u"history");
  if (history == nullptr) return;
  SetOperationTypeId(GetId(history, u"last_optype"));
  SetCropId(GetId(history, u"last_cropid"));
  GetCrop();
  GetOperationType();
}

bool CJobBase::WriteLastOp(CJobRegion* region) {
  const CString path = GetLastOpPath();
  if (path.IsEmpty() || region == nullptr) return false;
  CXmlDocument document;
  CXmlNode* history = LoadHistory(document, path);
  if (history == nullptr) return false;
  SetValue(*history, u"last_optype", FormatRecordId(m_operationTypeId));
  SetValue(*history, u"last_cropid", FormatRecordId(m_cropId));
  // The stored set-up is replaced as a whole, so people and equipment of an earlier region do not
  // linger.
  CXmlNode* last = ClearOrAdd(*history, u"last_op");
  CXmlNode* people = last->AddChild(u"people_list");
  for (const auto& entry : region->GetPeople()) entry->WriteXml(*people->AddChild(u"people"));
  CXmlNode* equipment = last->AddChild(u"equipment_list");
  for (const auto& entry : region->GetEquipment()) entry->WriteXml(*equipment->AddChild(u"equipment"));
  // Just the fact of a harvest is kept; ReadLastOp finds the crop through the job's crop id.
  AddFlag(*last, u"has_harvest", m_harvest.HasHarvest());
  // A failed save is said in words (naming the file): the next job would
  // take an older set-up for the last one.
  return document.Save(path, true);
}

// Shared by supplies and tank mixes. For each stored element it finds the record, lets `add` enter
// it in the region and then sets the stored rates. Loads whose record is no longer in the lists,
// or that `add` refuses, are passed over. The caller names the entry and record types; the others
// are deduced.
template <typename Entry, typename Record, typename List, typename Add>
static void ReadStoredLoads(CXmlNode* list, const char16_t* name, List* records, Add add) {
  if (list == nullptr || records == nullptr) return;
  for (CXmlNode* node : list->GetChildren()) {
    if (!IsElement(node, name)) continue;
    const DWORD id = GetId(node, u"id");
    const double rate = GetReal(node, u"expected_rate");
    CXmlNode* carrier = Child(node, u"carrier");
    Record* record = id == kRecordIdNone ? nullptr : records->FindById(id);
    if (record == nullptr) continue;
    Entry* entry = add(record);
    if (entry == nullptr) continue;
    entry->m_expectedRate = rate;
    if (carrier != nullptr) {
      entry->m_carrierRate = GetReal(carrier, u"rate");
      entry->SetCarrier(GetId(carrier, u"id"));
    }
  }
}

// Presets a region from the "last_op" that WriteLastOp stored. The caller hands over the document
// already loaded; the path serves just to check that there is a file. Without one the region keeps
// its entries, with one they are cleared even if it holds no "last_op".
void CJobBase::ReadLastOp(CJobRegion* region, CXmlDocument& document) {
  if (region == nullptr) return;
  const CString path = GetLastOpPath();
  if (path.IsEmpty() || !FileExists(path)) return;
  region->ClearEntries();
  CXmlNode* last = Child(Child(document.GetRoot(), u"history"), u"last_op");
  if (last == nullptr || m_lists == nullptr) return;
  if (CXmlNode* people = Child(last, u"people_list")) {
    for (CXmlNode* node : people->GetChildren()) {
      // An entry the file ends inside (a cut copy) presets nothing.
      if (!IsElement(node, u"people") || document.IsCut(node)) continue;
      const DWORD id = GetId(node, u"id");
      if (CPersonRecord* person = id == kRecordIdNone ? nullptr : m_lists->GetPeopleList()->FindById(id)) {
        region->AddPerson(person);
      }
    }
  }
  if (CXmlNode* equipmentList = Child(last, u"equipment_list")) {
    for (CXmlNode* node : equipmentList->GetChildren()) {
      if (!IsElement(node, u"equipment") || document.IsCut(node)) continue;
      const DWORD id = GetId(node, u"id");
      CEquipmentRecord* record = id == kRecordIdNone ? nullptr : m_lists->GetEquipmentList()->FindById(id);
      if (record == nullptr) continue;
      CJobEquipment* entry = region->AddEquipment(record);
      if (entry == nullptr) continue;
      if (record->IsMetered()) {
        // The meter goes on from where it ended: a stored end of 1250.5 becomes both start and
        // end, so the new region begins with no use.
        entry->m_startMeter = GetReal(node, u"ending_quantity");
        entry->m_endMeter = entry->m_startMeter;
      }
      CXmlNode* containers = Child(node, u"container_list");
      if (containers == nullptr) continue;
      for (CXmlNode* container : containers->GetChildren()) {
        if (!IsElement(container, u"container")) continue;
        // Passed along with each load, so that it comes back into the container it was stored
        // under.
        const DWORD containerId = GetId(container, u"id");
        ReadStoredLoads<CJobSupply, CSupplyRecord>(
            Child(container, u"supply_list"), u"supply", m_lists->GetSupplyList(),
            [&](CSupplyRecord* supply) { return region->AddSupply(supply, entry, containerId, false); });
        ReadStoredLoads<CJobTankMix, CTankMixRecord>(
            Child(container, u"tankmix_list"), u"tankmix", m_lists->GetTankMixList(),
            [&](CTankMixRecord* tankMix) { return region->AddTankMix(tankMix, entry, containerId, false); });
      }
    }
  }
  if (!GetFlag(last, u"has_harvest")) return;
  CCropRecord* crop = GetCrop();
  // A harvest needs a crop. If the job has none the user is asked, and a cancelled dialog leaves
  // the harvest unset while the people and equipment above stay.
  if (crop == nullptr) {
    crop = GetJobDialogs().SelectCrop(*this);
    if (crop == nullptr) return;
    SetCrop(crop);
  }
  if (CCommodityRecord* commodity = crop->GetCommodity()) {
    // A harvest is measured in the commodity's unit, so a missing unit or a conversion factor of 0
    // is put to the user before SetCrop runs. The harvest is set up whatever the dialog ends with.
    if (commodity->GetUnitId() == kRecordIdNone || commodity->GetUnitConv() == 0.0) {
      GetJobDialogs().EditCommodity(*this, *commodity);
    }
  }
  m_harvest.SetCrop(true, crop);
}

bool CJobBase::WriteConditions() {
  const CString path = GetConditionsPath();
  if (path.IsEmpty()) return false;
  CXmlDocument document;
  CXmlNode* history = LoadHistory(document, path);
  if (history == nullptr) return false;
  // The day on which the job stopped; ReadConditions compares it with the day on which a later job
  // starts.
  SetValue(*history, u"date", FormatString(u"%ld", static_cast<long>(TimeToDateNumber(m_stopTime))));
  SetValue(*history, u"last_optype", FormatRecordId(m_operationTypeId));
  if (m_weather.m_isSet) m_weather.WriteXml(*ClearOrAdd(*history, u"weather"));
  if (m_fieldConditions.m_isSet) m_fieldConditions.WriteXml(*ClearOrAdd(*history, u"fieldcond"));
  // A failed save is said in words (naming the file): the file keeps an
  // earlier job's day and conditions.
  return document.Save(path, true);
}

void CJobBase::ReadConditions() {
  const CString path = GetConditionsPath();
  if (path.IsEmpty()) return;
  CXmlDocument document;
  // A copy cut short presets what it holds whole: the weather or the field
  // conditions the file ends inside are no preset.
  if (LoadCompanion(document, path) && !document.GetErrorText().IsEmpty()) {
    if (CXmlNode* history = Child(document.GetRoot(), u"history")) DropCutElements(document, *history);
  }
  CXmlNode* history = Child(document.GetRoot(), u"history");
  if (history == nullptr) return;
  const LONG day = GetLong(history, u"date");
  const DWORD lastType = GetId(history, u"last_optype");
  // Presets hold for one day: a job started on the day the last one stopped takes them, one
  // started the day after does not. A day of 0 means that none is stored.
  if (day == 0 || day != TimeToDateNumber(m_startTime)) return;
  if (CXmlNode* weather = Child(history, u"weather")) m_weather.ReadXml(*weather);
  // Weather holds for any kind of work, but field conditions only pass between jobs of the same
  // operation type. If both types are known and differ, the weather alone is taken; if either is
  // unknown, both are.
  if (m_operationTypeId != kRecordIdNone && lastType != kRecordIdNone && m_operationTypeId != lastType) return;
  if (CXmlNode* conditions = Child(history, u"fieldcond")) m_fieldConditions.ReadXml(*conditions);
}
