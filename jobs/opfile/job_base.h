// The job as its files hold it: identity, layers, variable-rate kind, field,
// crop and operation type, times and areas, width, conditions, weather,
// harvest, operation regions and the supply table, with the job operation
// file (".vop", also the reader of ".vlo" work orders) and the companion
// files "lastop.xml" and "jobconditions.xml" of the project folder.
//
// The current job (CJob) derives from it and adds the project, the bus and
// the job's life; it overrides the hooks below where it knows more (the
// field under the GPS position, the project folder).
#pragma once

#include <memory>
#include <vector>

#include "foundation/formats/xml_document.h"
#include "foundation/records/quantity.h"
#include "foundation/records/record.h"
#include "foundation/text/time_utils.h"
#include "jobs/opfile/job_conditions.h"
#include "jobs/opfile/job_region.h"
#include "jobs/opfile/supply_table.h"
#include "records/record_kinds.h"

class CResourceLists;

// One map layer that belongs to the job.
struct CJobLayerEntry {
  // 1 prescription (rate) layer, 2 soil sample map, 3 other layer.
  static constexpr int kRateLayer = 1;
  static constexpr int kSampleLayer = 2;
  static constexpr int kOtherLayer = 3;

  CString file;
  int type = kOtherLayer;
};

class CJobBase {
 public:
  // Takes the lists (the current project's by default; null for none) and
  // draws a new job id; the start time is now.
  explicit CJobBase(CResourceLists* lists);
  CJobBase();
  virtual ~CJobBase();
  CJobBase(const CJobBase&) = delete;
  CJobBase& operator=(const CJobBase&) = delete;

  // ---- the job operation file --------------------------------------------
  // Reads the file into the job and its document. A missing or damaged file
  // gives the defaults; false then, with the reason in GetFileError. A job
  // that read a file before reads this one in place of it.
  bool LoadOperationFile(const CString& path);
  // The file the job read last (or was to read, when it was not there yet).
  const CString& GetLoadedPath() const { return m_loadedPath; }
  // Writes the job into its document and saves it (temporary file, sync,
  // rename), then "lastop.xml" and "jobconditions.xml". False, with the file
  // error in GetFileError, when the job file could not be written.
  bool WriteOperationFile(const CString& path);
  const CString& GetFileError() const { return m_fileError; }

  // ---- "lastop.xml" and "jobconditions.xml" ----------------------------------
  bool SaveLastOpIds();
  void ReadLastOpIds();
  bool WriteLastOp(CJobRegion* region);
  // Fills the region from the loaded "lastop.xml" document.
  void ReadLastOp(CJobRegion* region, CXmlDocument& document);
  void ReadConditions();
  bool WriteConditions();
  CString GetLastOpPath() const;
  CString GetConditionsPath() const;

  // ---- regions ------------------------------------------------------------------
  // Appends a new region numbered from the counter, linked to the current
  // one, and makes it current; copies people, equipment and loads of the
  // source region (loads carried over). Its area starts at the previous
  // region's stop area (or the job's start area) and its time now.
  CJobRegion* AddOperation(CJobRegion* source);
  int GetRegionCount() const { return m_regions.GetCount(); }
  // 1-based; null when out of range.
  CJobRegion* GetRegion(int number) const;
  CJobRegion* GetCurrentRegion() const { return m_currentRegion; }
  void SetCurrentRegion(CJobRegion* region) { m_currentRegion = region; }
  CJobRegionList& GetRegions() { return m_regions; }
  // Deletes every region and clears the current one.
  void DeleteAllRegions();
  int GetNextRegionNumber() const { return m_nextRegionNumber; }

  // ---- records ---------------------------------------------------------------------
  CResourceLists* GetResourceLists() const { return m_lists; }
  // Also takes the project folder from the lists' file when it is not set.
  void SetResourceLists(CResourceLists* lists);
  // The cached record for the job's id, looked up on first use.
  virtual CFieldRecord* GetField();
  CCropRecord* GetCrop();
  COperationTypeRecord* GetOperationType();
  void SetCrop(CCropRecord* crop);
  void SetFieldId(DWORD id);
  void SetCropId(DWORD id);
  void SetOperationTypeId(DWORD id);
  DWORD GetFieldId() const { return m_fieldId; }
  DWORD GetCropId() const { return m_cropId; }
  DWORD GetOperationTypeId() const { return m_operationTypeId; }
  // Forgets the three cached records.
  void ForgetCachedRecords();

  // ---- width and areas -----------------------------------------------------------
  // The operation width; when 0 or less the path width setting is stored first.
  double GetOpWidth();
  // Stores the width when forced or when it is larger.
  void WidenOpWidth(double width, bool force);
  void SetOpWidth(double width, bool force) { WidenOpWidth(width, force); }
  const CQuantity& GetStartArea() const { return m_startArea; }
  const CQuantity& GetStopArea() const { return m_stopArea; }
  // The job's start area and every supply-table item's areas.
  void SetStartArea(const CQuantity& area);
  // The job's, the current region's and every supply-table item's stop area.
  void SetStopArea(const CQuantity& area);

  // ---- the project folder ------------------------------------------------------------
  // The folder of the companion files; empty when no project is open.
  virtual CString GetProjectFolder() const { return m_projectFolder; }
  void SetProjectFolder(const CString& folder) { m_projectFolder = folder; }

  // ---- plain members ---------------------------------------------------------------
  DWORD GetJobId() const { return m_jobId; }
  void SetJobId(DWORD id) { m_jobId = id; }
  CXmlDocument& GetDocument() { return *m_document; }
  // Drops the document (a new, empty one takes its place).
  void ResetDocument();
  std::vector<CJobLayerEntry>& GetLayers() { return m_layers; }
  const std::vector<CJobLayerEntry>& GetLayers() const { return m_layers; }
  CSupplyTable& GetSupplyTable() { return m_supplyTable; }
  CFieldConditions& GetFieldConditions() { return m_fieldConditions; }
  CWeatherConditions& GetWeather() { return m_weather; }
  CHarvestInfo& GetHarvest() { return m_harvest; }

  bool m_vra = false;
  int m_vrtType = 0;
  bool m_sampleMap = false;
  bool m_completed = false;
  TimeValue m_startTime = 0;
  TimeValue m_stopTime = 0;
  double m_opWidth = 0.0;
  CString m_name;

 protected:
  CResourceLists* m_lists = nullptr;
  DWORD m_jobId = kRecordIdNone;
  std::unique_ptr<CXmlDocument> m_document;
  CString m_loadedPath;
  std::vector<CJobLayerEntry> m_layers;
  DWORD m_fieldId = kRecordIdNone;
  DWORD m_cropId = kRecordIdNone;
  DWORD m_operationTypeId = kRecordIdNone;
  CFieldRecord* m_field = nullptr;
  CCropRecord* m_crop = nullptr;
  COperationTypeRecord* m_operationType = nullptr;
  CQuantity m_startArea;
  CQuantity m_stopArea;
  CFieldConditions m_fieldConditions;
  CWeatherConditions m_weather;
  CHarvestInfo m_harvest;
  CJobRegionList m_regions;
  CJobRegion* m_currentRegion = nullptr;
  int m_nextRegionNumber = 1;
  CSupplyTable m_supplyTable;
  CString m_projectFolder;
  CString m_fileError;
  // The "vls" element the lists are attached to while this job is open.
  CXmlNode* m_vls = nullptr;
};
