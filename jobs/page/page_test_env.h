// The fixture of the job page and its dialogs: the default project open, a
// field-record job started on "North 40" whose first operation has two
// people, a sprayer with two containers, two supplies and a tank mix. The
// supply Urea is bought in gallons and applied in pounds, 2 pounds to the
// gallon; the tank mix Mix is measured in gallons.
#pragma once

#include <string>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "jobs/current/job.h"
#include "jobs/current/jobs_test_env.h"
#include "jobs/opfile/job_region.h"
#include "jobs/page/job_page_install.h"
#include "platform/clock.h"
#include "records/record_editors.h"
#include "platform/ui/testhooks.h"
#include "records/record_kinds.h"

class JobPageTest : public JobsTest {
 protected:
  static constexpr DWORD kFieldId = 0x6001;
  static constexpr DWORD kFront = 0x3101;
  static constexpr DWORD kRear = 0x3102;

  void SetUp() override {
    JobsTest::SetUp();
    platform::SetVirtualClock(true);
    OpenDefaultProject();
    lists_ = GetCurrentProject()->GetResourceLists();
    CFieldRecord* field = lists_->GetFieldList()->Add(u"North 40", kFieldId);
    field->SetArea(CQuantity(10.0, unit_ids::kAcre));
    lists_->GetPeopleList()->Add(u"Anna", 0x2001);
    lists_->GetPeopleList()->Add(u"Ben", 0x2002);
    CEquipmentRecord* sprayer = lists_->GetEquipmentList()->Add(u"Sprayer", 0x3001);
    sprayer->GetContainers().AddTail(CEquipmentContainer{kFront, kRecordIdNone, u"Front", 500.0, 0.0});
    sprayer->GetContainers().AddTail(CEquipmentContainer{kRear, kRecordIdNone, u"Rear", 500.0, 0.0});
    CSupplyRecord* urea = lists_->GetSupplyList()->Add(u"Urea", 0x4001);
    urea->SetPurchUnit(lists_->GetUnitList()->FindById(unit_ids::kGallon));
    urea->SetDistribUnit(lists_->GetUnitList()->FindById(unit_ids::kPound));
    urea->SetUnitConversion(2.0);
    lists_->GetSupplyList()->Add(u"Potash", 0x4002);
    CTankMixRecord* mix = lists_->GetTankMixList()->Add(u"Mix", 0x5001);
    mix->SetUnit(lists_->GetUnitList()->FindById(unit_ids::kGallon));
    lists_->GetCarrierList()->Add(u"Water", 0x8001);
    prefs().m_ConfirmJobQtys = false;
    prefs().m_UseLastJob = false;
    GetAppSettings()->m_pathDisplay.m_Width = 12.0;
    SetMappingModuleOn(true);
    pageHooks_.Keep({PM_HOOK(CurrentJobDialogs), PM_EXCHANGED_HOOK(CRecordEditors*, SetRecordEditors)});
    CurrentJobDialogs dialogs;
    dialogs.newJob = [](CJob& job, bool) {
      job.SetFieldId(kFieldId);
      return IDOK;
    };
    dialogs.jobSetup = [this](CJob& job, CJobRegion& region, CJobRegion*) {
      Populate(job, region);
      return IDOK;
    };
    SetCurrentJobDialogs(dialogs);
    InstallJobPageDialogs();
  }
  void TearDown() override {
    DeleteCurrentJob();
    pageHooks_.Restore();
    platform::SetVirtualClock(false);
    JobsTest::TearDown();
  }
  HookScope pageHooks_;

  static CUserPrefs& prefs() { return GetAppSettings()->m_userPrefs; }

  // The first operation: Anna and Ben; on the sprayer Urea and Potash in the
  // front container, the tank mix in the rear one.
  virtual void Populate(CJob& job, CJobRegion& region) {
    CResourceLists* lists = job.GetResourceLists();
    region.AddPerson(lists->GetPeopleList()->FindById(0x2001));
    region.AddPerson(lists->GetPeopleList()->FindById(0x2002));
    CJobEquipment* sprayer = region.AddEquipment(lists->GetEquipmentList()->FindById(0x3001));
    region.AddSupply(lists->GetSupplyList()->FindById(0x4001), sprayer, kFront, carryOver_)->m_expectedRate = 10.0;
    region.AddSupply(lists->GetSupplyList()->FindById(0x4002), sprayer, kFront, carryOver_)->m_expectedRate = 4.0;
    region.AddTankMix(lists->GetTankMixList()->FindById(0x5001), sprayer, kRear, carryOver_)->m_expectedRate = 10.0;
  }

  CJob* StartJob() {
    CJob* job = CreateCurrentJob();
    EXPECT_TRUE(job->NewJob(CString()));
    lists_ = GetCurrentProject()->GetResourceLists();
    return GetCurrentJob();
  }
  CJobEquipment* Sprayer(CJob* job) { return job->GetCurrentRegion()->GetEquipment().front().get(); }
  CJobSupply* Urea(CJob* job) { return Sprayer(job)->GetSupplies().front().get(); }
  CJobTankMix* Mix(CJob* job) { return Sprayer(job)->GetTankMixes().front().get(); }
  static CQuantity Ac(double value) { return CQuantity(value, unit_ids::kAcre); }

  static std::string LastMessage() {
    const auto& boxes = platform::test::MessageBoxes();
    return boxes.empty() ? std::string() : Utf8(boxes.back().text);
  }
  CResourceLists* lists_ = nullptr;
  // The loads take over what the last job left in their containers.
  bool carryOver_ = false;
};
