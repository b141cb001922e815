// The job dialogs that the job's records open: the Units Charged dialog for a
// person, an equipment or a load that leaves the job, the crop chooser (the
// Crops list dialog) and the commodity's own setup dialog. Tests script them
// as a user answers them.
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
  // Units Charged; true when the user confirmed (any other result cancels).
  bool ConfirmPerson(CJobRegion& region, CJobPerson& entry);
  bool ConfirmEquipment(CJobRegion& region, CJobEquipment& entry);
  bool ConfirmEquipmentSupply(CJobRegion& region, CJobEquipment& equipment, CJobSupply& entry);
  bool ConfirmEquipmentTankMix(CJobRegion& region, CJobEquipment& equipment, CJobTankMix& entry);
  // "Select Crop" over the Crops list; null when nothing was chosen.
  CCropRecord* SelectCrop(CJobBase& job);
  // The commodity's setup dialog, so the user completes its unit.
  void EditCommodity(CJobBase& job, CCommodityRecord& commodity);
};

CJobDialogs& GetJobDialogs();
