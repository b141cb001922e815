// The job dialogs that the job's records open: the Units Charged dialog for a
// person, an equipment or a load that leaves the job, the crop chooser and
// the commodity's setup. The application installs the real dialogs; tests
// script them. Without an installed set the defaults apply: charges are
// confirmed as they stand, the crop chooser is the Crops list dialog and the
// commodity opens its own setup dialog.
#pragma once

class CCommodityRecord;
class CCropRecord;
class CJobBase;
class CJobEquipment;
class CJobPerson;
class CJobRegion;
class CJobSupply;
class CJobTankMix;

class CJobDialogs {
 public:
  virtual ~CJobDialogs() = default;
  // Units Charged; true when the user confirmed (any other result cancels).
  virtual bool ConfirmPerson(CJobRegion& region, CJobPerson& entry);
  virtual bool ConfirmEquipment(CJobRegion& region, CJobEquipment& entry);
  virtual bool ConfirmEquipmentSupply(CJobRegion& region, CJobEquipment& equipment, CJobSupply& entry);
  virtual bool ConfirmEquipmentTankMix(CJobRegion& region, CJobEquipment& equipment, CJobTankMix& entry);
  // "Select Crop" over the Crops list; null when nothing was chosen.
  virtual CCropRecord* SelectCrop(CJobBase& job);
  // The commodity's setup dialog, so the user completes its unit.
  virtual void EditCommodity(CJobBase& job, CCommodityRecord& commodity);
};

// The installed dialogs (never null: the defaults when none is installed).
CJobDialogs& GetJobDialogs();
// Installs a set (null restores the defaults); returns the previous one.
CJobDialogs* SetJobDialogs(CJobDialogs* dialogs);
