// The fixture of the job record tests: the record-list fixture's project
// folder with its lists open, a few records to work with (people, metered
// equipment with two containers, supplies, a tank mix, a field of 10 acres, a
// crop with its commodity), the clock standing still and the charges spread
// without asking.
#pragma once

#include <memory>
#include <string>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/modules.h"
#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_hooks.h"
#include "platform/clock.h"
#include "records/records_test_env.h"

class JobRecordsTest : public RecordListsTest {
 protected:
  static constexpr const char16_t* kFolder = u"\\Projects\\North.prj";
  static constexpr DWORD kHectares = 2;
  static constexpr DWORD kAcres = 4;
  // 2026-03-03 12:00 UTC.
  static constexpr std::int64_t kStartMs = 1772539200000LL;

  void SetUp() override {
    RecordListsTest::SetUp();
    platform::SetVirtualClock(true, kStartMs);
    SetVraModuleOn(true);
    GetAppSettings()->m_userPrefs.m_ConfirmJobQtys = false;
    lists_ = std::make_unique<CResourceLists>(kPath);
    hooks_.Keep({PM_HOOK(CurrentResourceLists)});
    SetCurrentResourceLists(lists_.get());
    anna_ = lists_->GetPeopleList()->Add(u"Anna", 0x2001);
    ben_ = lists_->GetPeopleList()->Add(u"Ben", 0x2002);
    sprayer_ = lists_->GetEquipmentList()->Add(u"Sprayer", 0x3001);
    sprayer_->SetWidth(1219.2);  // 40 ft
    sprayer_->GetContainers().AddTail(CEquipmentContainer{0x3101, kRecordIdNone, u"Front", 500.0, 0.0});
    sprayer_->GetContainers().AddTail(CEquipmentContainer{0x3102, kRecordIdNone, u"Rear", 500.0, 0.0});
    urea_ = lists_->GetSupplyList()->Add(u"Urea", 0x4001);
    potash_ = lists_->GetSupplyList()->Add(u"Potash", 0x4002);
    mix_ = lists_->GetTankMixList()->Add(u"Mix", 0x5001);
    field_ = lists_->GetFieldList()->Add(u"North 40", 0x6001);
    field_->SetArea(CQuantity(10.0, kAcres));
    commodity_ = lists_->GetCommodityList()->Add(u"Wheat", 0x7001);
    commodity_->SetUnit(lists_->GetUnitList()->FindById(kAcres));  // any unit will do
    crop_ = lists_->GetCropList()->Add(u"2026 Wheat", 0x7101);
    crop_->SetCommodity(commodity_);
    carrier_ = lists_->GetCarrierList()->Add(u"Water", 0x8001);
  }

  void TearDown() override {
    hooks_.Restore();
    lists_.reset();
    platform::SetVirtualClock(false);
    RecordListsTest::TearDown();
  }

  // Loading a job file attaches the lists, which reloads every record: the
  // records are looked up again.
  void Refetch() {
    anna_ = lists_->GetPeopleList()->FindById(0x2001);
    ben_ = lists_->GetPeopleList()->FindById(0x2002);
    sprayer_ = lists_->GetEquipmentList()->FindById(0x3001);
    urea_ = lists_->GetSupplyList()->FindById(0x4001);
    potash_ = lists_->GetSupplyList()->FindById(0x4002);
    mix_ = lists_->GetTankMixList()->FindById(0x5001);
    field_ = lists_->GetFieldList()->FindById(0x6001);
    commodity_ = lists_->GetCommodityList()->FindById(0x7001);
    crop_ = lists_->GetCropList()->FindById(0x7101);
    carrier_ = lists_->GetCarrierList()->FindById(0x8001);
  }

  std::unique_ptr<CJobBase> NewJob() { return std::make_unique<CJobBase>(lists_.get()); }
  static CQuantity Ha(double value) { return CQuantity(value, kHectares); }
  static CQuantity Ac(double value) { return CQuantity(value, kAcres); }
  static void Advance(int seconds) { platform::AdvanceVirtualClock(static_cast<DWORD>(seconds) * 1000u); }
  std::string Host(const char* relative) const { return HostPath(relative); }
  static std::string Read(const char16_t* devicePath) { return testing_env::ReadDeviceFile(devicePath); }
  static void Write(const char16_t* devicePath, const std::string& text) {
    testing_env::WriteDeviceFile(devicePath, text);
  }

  std::unique_ptr<CResourceLists> lists_;
  CPersonRecord* anna_ = nullptr;
  CPersonRecord* ben_ = nullptr;
  CEquipmentRecord* sprayer_ = nullptr;
  CSupplyRecord* urea_ = nullptr;
  CSupplyRecord* potash_ = nullptr;
  CTankMixRecord* mix_ = nullptr;
  CFieldRecord* field_ = nullptr;
  CCommodityRecord* commodity_ = nullptr;
  CCropRecord* crop_ = nullptr;
  CCarrierRecord* carrier_ = nullptr;
  HookScope hooks_;
};
