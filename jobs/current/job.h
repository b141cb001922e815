// CJob: the current job, at most one, held in one global slot
// (GetCurrentJob). It is a bus listener for its whole life: the program's
// closing and the close-all-layers command finish it without archiving and
// delete it, and every GPS message adds the growth of the active log
// layer's covered area to its current operation.
//
// A field-record job lives in the project's Jobs folder, a mapping
// (scouting) job in its Scouting folder; finishing archives either into its
// Completed folder. Starting, opening, changing operations and finishing run
// the job dialogs and reach the map through job_neighbours.h.
#pragma once

#include <cstdint>

#include "foundation/bus/message_bus.h"
#include "jobs/opfile/job_base.h"

class CProject;

class CJob : public CJobBase, public CMessageBusListener {
 public:
  // Runs the Project dialog when no project is open; without one the job has
  // no lists and cannot be started.
  CJob();
  ~CJob() override;

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  // ---- names -----------------------------------------------------------------------
  // Date, field, crop and operation type joined by "_", made safe for a
  // file name, stored as the name. A started job keeps its name, so its
  // files are not orphaned (the new name is only returned).
  CString MakeName();
  // Date, field, crop (or "FieldPrep") and operation type.
  CString MakeFieldRecordName();

  // ---- records ---------------------------------------------------------------------
  // The field: first the one under the GPS position when the job has none.
  CFieldRecord* GetField() override;
  CString GetProjectFolder() const override;

  // ---- layer list -----------------------------------------------------------------
  CString GetRateLayerPath(const CString& folder) const;
  void SetRateLayerFile(const CString& file);
  bool HasRateLayer() const;
  CString GetSampleLayerPath(const CString& folder) const;
  void SetSampleLayerFile(const CString& file);
  bool HasSampleLayer() const;
  void AddLayerFile(const CString& file);
  void OpenExtraLayers(const CString& folder);
  // Moves the files of the relative layer entries (each a plain file name:
  // the files whose stem is the entry's stem) from one folder to the other;
  // work orders (".vlo") stay. Nothing is deleted once a copy has failed;
  // false then.
  bool MoveLayerFiles(const CString& fromFolder, const CString& toFolder);

  // ---- starting and opening --------------------------------------------------------
  bool NewJob(const CString& workOrderName);
  bool NewJobForField(DWORD fieldId, bool variableRate);
  bool NewMappingJob();
  void StartScoutingJob(DWORD fieldId);
  bool OpenJob(const CString& name);
  bool OpenScoutingJob(const CString& name);
  bool OpenFile(const CString& path);
  bool LoadWorkOrder(const CString& name);

  // ---- operations and areas ------------------------------------------------------
  // CJobBase::AddOperation, and the active log layer stamps the new region.
  CJobRegion* AddOperation(CJobRegion* source);
  bool ChangeOperation();
  void AddArea(const CQuantity& growth);
  void UpdateStopArea();

  // ---- finishing ---------------------------------------------------------------------
  bool Finish(bool complete);
  bool FinishScouting(bool complete);
  void ChargeUnits();
  // Moves the job's files into the Completed folder and queues them for the
  // sync; false (working files kept, nothing queued) when a copy failed.
  bool Archive();
  bool ArchiveScouting();
  // Writes the job file into the folder that fits its state; false, with
  // the file error in GetFileError, when it could not be written.
  bool Save();
  // The folder the job's files live in now.
  CString GetJobFolder();

  // ---- state ------------------------------------------------------------------------
  bool IsStarted() const { return m_started; }
  bool IsFieldRecordJob() const { return m_fieldRecordJob; }
  bool IsAreaLogged() const { return m_areaLogged; }
  void SetFieldRecordJob(bool on) { m_fieldRecordJob = on; }
  const CQuantity& GetLastCoveredArea() const { return m_lastCoveredArea; }

 private:
  void CommonBeginning(bool fieldRecord);
  // The duplicate rule: 1 go on (the name may have a number), 0 cancelled,
  // 2 the existing job was opened (result in openResult).
  int ResolveDuplicateName(bool& openResult);
  bool OpenSampleLayer(const CString& folder);
  bool OpenLogLayerForStart(const CString& logPath, bool askTemplate, bool& newLayer);
  void EndStart(bool failed, bool withLogBar);
  bool EndOpen(bool failed);
  // Reads a job file into the job; false when it is missing, does not read
  // whole (said in words, see RefuseDamagedJobFile) or names no field.
  bool ReadJobFile(const CString& path);
  // True, with a message naming the file, when the job file is there but
  // does not read whole (cut short or damaged): such a file is not taken for
  // the whole job, and is left as it is.
  bool RefuseDamagedJobFile(const CString& path);
  // The log layer, sample, rate or real-time layers of an opened job.
  bool OpenJobLayers(const CString& folder, bool quietLog);
  // The prescription map, or the one the user chooses when it is gone.
  bool OpenRateLayerOrChoose(const CString& folder);
  void HighlightOwnField();
  // The operation width, asked for when neither the job nor the settings
  // have one; false when the user cancelled.
  bool EnsureOpWidth();
  void TakeCoveredArea();
  void StampRegionOnLog();
  bool ArchiveInto(const CString& workFolder, const CString& completedFolder, bool scouting);
  // The files of a relative layer entry in the folder (none for an entry
  // with a folder of its own): its base name's files, work orders left out.
  std::vector<CString> LayerFilesIn(const CString& folder, const CJobLayerEntry& entry) const;
  // An unfinished job from its working folder: Jobs for a field-record job,
  // Scouting for a mapping job.
  bool OpenFromWorkFolder(const CString& name, bool fieldRecord);
  CProject* Project() const;

  CQuantity m_lastCoveredArea;
  bool m_started = false;
  // Opened from its file: the job keeps that file's name, also before the
  // opening has finished.
  bool m_openedFromFile = false;
  bool m_fieldRecordJob = false;
  bool m_areaLogged = false;
  // The log file that the job's start could not make (the start went on
  // without it); empty when the start made or opened its log.
  CString m_logNotMade;
};

// The global slot.
CJob* CreateCurrentJob();
CJob* GetCurrentJob();
void DeleteCurrentJob();
