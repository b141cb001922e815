// The setup dialogs of people, supplies and tank mixes belong to the job
// dialogs; the record kinds reach them through this interface, which the job
// dialogs install. Without one installed, an edit is not confirmed.
#pragma once

class CWnd;
class CPersonRecord;
class CSupplyRecord;
class CTankMixRecord;

class CRecordEditors {
 public:
  virtual ~CRecordEditors() = default;
  // The People dialog: description and licence number; true on OK.
  virtual bool EditPerson(CWnd* parent, CPersonRecord& person) = 0;
  // The Supply Setup dialog; true on OK.
  virtual bool EditSupply(CWnd* parent, CSupplyRecord& supply) = 0;
  // The Tank Mix Setup dialog; true on OK.
  virtual bool EditTankMix(CWnd* parent, CTankMixRecord& tankMix) = 0;
};

// Installs the editors (not owned; null removes them); returns the previous.
CRecordEditors* SetRecordEditors(CRecordEditors* editors);
CRecordEditors* GetRecordEditors();
