/*
 * Checks the record dialogs by running scripted sessions against them. A test first tells
 * ScriptDialog what to do when a dialog id opens, then opens that dialog through DoModal, Edit or
 * New, and the script types, taps and checks while the modal call is running. Scripts nest, so the
 * one for an inner dialog has to be registered before the press that opens it, and a script ends
 * by closing its own dialog so that the call can return. What reached the records, the lists or
 * the project file is mostly checked after that return.
 */
#include "records/record_dialogs.h"

#include <gtest/gtest.h>

#include "foundation/hooks/hook_slot.h"
#include "records/lists_dialog.h"
#include "foundation/text/file_utils.h"
#include "records/record_editors.h"
#include "records/records_test_env.h"
#include "testing/layout_check.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::MessageBoxes;
using platform::test::ScriptDialog;

// Scripts confirm a dialog with this command and leave it with IDCANCEL.
constexpr int kOk = static_cast<int>(kCeOkCommand);

// Gets the C++ dialog behind the driver's window, for checks that need its tree, list or grid. The
// cast yields null if the window belongs to another class, and callers use the result unchecked,
// so D must match the dialog id that was scripted.
template <typename D>
D* DialogOf(DialogDriver& d) {
  return dynamic_cast<D*>(CWnd::FromHandle(d.Window()));
}

// Gives each test a fresh set of resource lists on kPath and makes it the current one, so dialogs
// that are handed no lists, such as CListsDlg, work on the same lists as the test.
class RecordDialogsTest : public RecordListsTest {
 protected:
  // Keep has to run before SetCurrentResourceLists: it holds the earlier value, which Restore puts
  // back in TearDown.
  void SetUp() override {
    RecordListsTest::SetUp();
    lists_ = std::make_unique<CResourceLists>(kPath);
    listHooks_.Keep(PM_HOOK(CurrentResourceLists));
    SetCurrentResourceLists(lists_.get());
  }
  // The hook is restored first, so the current-lists pointer does not refer to lists_ while it is
  // destroyed. Destroying the lists can write the project file, so that happens before the base
  // fixture is torn down.
  void TearDown() override {
    listHooks_.Restore();
    lists_.reset();
    RecordListsTest::TearDown();
  }
  // Gives an empty string when no box has been shown, so a comparison fails cleanly. Checks that
  // call MessageBoxes().back() directly rely on a box having been shown already.
  std::string LastMessage() const {
    return MessageBoxes().empty() ? std::string() : platform::ToUtf8(MessageBoxes().back().text.view());
  }
  // Owns the lists. The record lists and records the tests fetch are plain pointers into it and
  // are invalid after a reset.
  std::unique_ptr<CResourceLists> lists_;
  HookScope listHooks_;
};

// Changes made in the Add/Edit dialog go into the list at once, so leaving with Cancel does not
// undo them.
TEST_F(RecordDialogsTest, AddEditNewEditDeleteAndCancelStillSaves) {
  CRecordList<CPestRecord>* pests = lists_->GetPestList();
  pests->Add(u"Aphid", 0x500);
  CAddEditDlg dlg(nullptr, pests, u"Setup Pests", true);
  ScriptDialog(IDD_ADD_EDIT, [&](DialogDriver& d) {
    auto* self = DialogOf<CAddEditDlg>(d);
    // The tree's root counts as an item: root plus Aphid makes 2.
    EXPECT_EQ(self->Tree().GetCount(), 2u);
    // Edit with nothing selected.
    EXPECT_EQ(self->Tree().GetSelectedItem(), nullptr);
    d.Press(IDC_ADD_EDIT_EDIT);
    EXPECT_EQ(LastMessage(), "Please select an item to edit.");
    // New: an empty name, then a taken one, then a good one.
    ScriptDialog(IDD_LIST_ITEM_SETUP, [](DialogDriver& s) {
      EXPECT_EQ(s.Text(IDC_LIST_ITEM_KIND), u"Pest");
      s.Press(kOk);
      EXPECT_EQ(MessageBoxes().back().text, u"Invalid description");
      EXPECT_EQ(MessageBoxes().back().caption, u"Pest Setup");
      s.SetText(IDC_LIST_ITEM_DESC, u"Aphid");
      s.Press(kOk);
      EXPECT_EQ(MessageBoxes().back().text, u"Description is not unique");
      // Differs from the existing Aphid only in case and is accepted, so the uniqueness check is
      // case-sensitive.
      s.SetText(IDC_LIST_ITEM_DESC, u"aphid");
      s.Press(kOk);
    });
    d.Press(IDC_ADD_EDIT_NEW);
    // The two refused attempts left nothing behind; the list holds Aphid and aphid.
    EXPECT_EQ(pests->GetCount(), 2);
    EXPECT_EQ(self->Tree().GetItemText(self->Tree().GetSelectedItem()), u"aphid");
    // Delete the selected new record.
    d.Press(IDC_ADD_EDIT_DELETE);
    // Deleting only marks the record. It stays at the tail of the list, while the tree goes from 3
    // items back to 2.
    EXPECT_TRUE(pests->GetRecords().tail()->value->IsDeleted());
    EXPECT_EQ(self->Tree().GetCount(), 2u);
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(lists_->AreListsChanged());
  // The Lists dialog and the combo save on Cancel too; here the owner does.
  lists_->SaveIfChanged();
  // A deleted record is written with its mark and not left out of the file.
  EXPECT_NE(ReadProjectFile().find("desc='aphid' deleted='1'"), std::string::npos);
}

// At file scope because the hook is a plain function pointer and cannot capture a local. The test
// that uses it clears it first.
CString g_templateAsked;
void RememberTemplate(const CString& name, CWnd*) { g_templateAsked = name; }

// Three dialogs deep: the list chooser, the chosen list's Add/Edit dialog and the setup of one
// item.
TEST_F(RecordDialogsTest, ListsDialogOpensTheChosenListAndSavesAfterCancel) {
  g_templateAsked = CString();
  // Built before the hook is set, so that Restore brings back the value from before the test.
  HookScope hooks{PM_EXCHANGED_HOOK(OperationTypeAddedHook, SetOperationTypeAddedHook)};
  SetOperationTypeAddedHook(&RememberTemplate);
  CListsDlg dlg(nullptr);
  ScriptDialog(IDD_LISTS, [&](DialogDriver& d) {
    auto* self = DialogOf<CListsDlg>(d);
    ASSERT_EQ(self->List().GetCount(), 11);
    d.Press(IDC_LISTS_ADD_EDIT);  // no selection: nothing opens
    EXPECT_TRUE(touch_day::TapListEntry(u"Job Types")) << touch_day::Listing();
    ScriptDialog(IDD_ADD_EDIT, [&](DialogDriver& a) {
      // The entry reads "Job Types", but the list behind it is captioned as operation types.
      // Adding a record there is what calls the hook with the new name.
      EXPECT_EQ(a.Text(IDC_ADD_EDIT_CAPTION), u"Setup Operation Types");
      ScriptDialog(IDD_LIST_ITEM_SETUP, [](DialogDriver& s) {
        s.SetText(IDC_LIST_ITEM_DESC, u"Spraying");
        s.Press(kOk);
      });
      a.Press(IDC_ADD_EDIT_NEW);
      SaveScreenshot("records_add_edit_240x320");
      a.Press(IDCANCEL);
    });
    d.Press(IDC_LISTS_ADD_EDIT);
    SaveScreenshot("records_lists_240x320");
    d.Press(IDCANCEL);
  });
  dlg.DoModal();
  hooks.Restore();
  EXPECT_EQ(g_templateAsked, u"Spraying");
  // No save is called here: the Lists dialog wrote the file itself although it was left with
  // Cancel.
  EXPECT_FALSE(lists_->AreListsChanged());
  EXPECT_NE(ReadProjectFile().find("desc='Spraying'"), std::string::npos);
}

// Opened by itself, the Add/Edit dialog leaves the change in memory. "Farming" is not added here;
// it is a note type that new lists already hold.
TEST_F(RecordDialogsTest, ClosingTheProjectSavesChangedLists) {
  CAddEditDlg dlg(nullptr, lists_->GetNoteTypeList(), u"Setup Note Types", true);
  ScriptDialog(IDD_ADD_EDIT, [](DialogDriver& d) {
    EXPECT_TRUE(platform::test::TapShown("TreeItem", u"Farming")) << touch_day::Listing();
    d.Press(IDC_ADD_EDIT_DELETE);
    d.Press(IDCANCEL);
  });
  dlg.DoModal();
  // Cancel wrote nothing; the file first appears when the lists are destroyed below.
  EXPECT_FALSE(FileExists(kPath));
  lists_.reset();  // no longer current once it is gone
  EXPECT_NE(ReadProjectFile().find("desc='Farming' deleted='1'"), std::string::npos);
}

TEST_F(RecordDialogsTest, ComboAddEditEntryRefillsInListOrderAndSelectsTheChoice) {
  CRecordList<CCropRecord>* crops = lists_->GetCropList();
  crops->Add(u"2023 Oats", 0x600);
  crops->Add(u"2024 Corn", 0x601);
  CAddEditCombo combo;
  CListsDlg host(nullptr);  // any dialog will do as the host
  ScriptDialog(IDD_LISTS, [&](DialogDriver& d) {
    combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 100, 80), CWnd::FromHandle(d.Window()), 999);
    combo.Fill(crops, true, true, u"(none)", 2);
    // Two special entries and two crops: "(none)" at 0, "<Add/Edit>" at 1 and the records from 2
    // on.
    ASSERT_EQ(combo.GetCount(), 4);
    EXPECT_EQ(combo.GetItemData(0), kComboEmptyEntry);
    EXPECT_EQ(combo.GetItemData(1), kComboAddEditEntry);
    EXPECT_EQ(combo.GetSelectedRecord(), nullptr);
    // Item data is a record pointer only from index 2 on; the two entries before it hold marker
    // constants, so this cast would be wrong for them. 2024 Corn comes first although 2023 Oats
    // was added first.
    EXPECT_EQ(reinterpret_cast<CRecord*>(combo.GetItemData(2))->GetDesc(), u"2024 Corn");
    // The id for no record selects the empty entry. The combo at the end of the test has no
    // entries, so the same call gives -1 there.
    EXPECT_EQ(combo.SelectById(kRecordIdNone), 0);
    ScriptDialog(IDD_ADD_EDIT, [&](DialogDriver& a) {
      auto* self = DialogOf<CAddEditDlg>(a);
      HTREEITEM oats = self->Tree().GetChildItem(self->Tree().GetRootItem());
      EXPECT_EQ(self->Tree().GetItemText(oats), u"2023 Oats");
      EXPECT_TRUE(platform::test::TapShown("TreeItem", u"2023 Oats")) << touch_day::Listing();
      a.Press(kOk);
    });
    ASSERT_TRUE(touch_day::TapComboEntry(combo.GetSafeHwnd(), u"<Add/Edit>")) << touch_day::Listing();
    // Choosing the entry is not enough by itself: this call opens the scripted Add/Edit dialog
    // and, after OK, refills the combo and selects the record tapped there.
    EXPECT_TRUE(combo.CheckAddEditChoice());
    EXPECT_EQ(combo.GetSelectedId(), 0x600u);
    // Index 2 held 2024 Corn before the refill; the entries now follow the list's own order.
    EXPECT_EQ(reinterpret_cast<CRecord*>(combo.GetItemData(2))->GetDesc(), u"2023 Oats");
    // The combo's window is a child of the host dialog, so it is destroyed while the host is still
    // open. The C++ object lives on until the test ends.
    combo.DestroyWindow();
    d.Press(IDCANCEL);
  });
  host.DoModal();
  CAddEditCombo empty;
  EXPECT_EQ(empty.SelectById(kRecordIdNone), -1);
}

// A farm's description must be unique within its client, and a field's farms are those of the
// chosen client.
TEST_F(RecordDialogsTest, FarmAndFieldRules) {
  CRecordList<CClientRecord>* clients = lists_->GetClientList();
  clients->Add(u"Smith", 0x700);
  clients->Add(u"Jones", 0x701);
  CRecordList<CFarmRecord>* farms = lists_->GetFarmList();
  CFarmRecord* north = farms->Add(u"North", 0x710);
  north->SetClientId(0x700);
  north->SetArea(CQuantity(100.123456, unit_ids::kAcre));
  // A second "North" is refused for the same client and accepted for another.
  CFarmRecord second;
  // The record is not in the list itself; the owner list gives the dialog the other farms to
  // compare with.
  second.SetOwnerList(farms);
  ScriptDialog(IDD_FARM, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(302), u"acres");
    d.SetText(101, u"North");
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(103), u"Smith")) << touch_day::Listing();
    d.Press(kOk);
    EXPECT_EQ(MessageBoxes().back().text, u"Description is not unique");
    EXPECT_EQ(MessageBoxes().back().caption, u"Farm Setup");
    // Only the client changes; "North" stays as typed and is now accepted, because the existing
    // North belongs to Smith.
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(103), u"Jones")) << touch_day::Listing();
    d.Press(kOk);
  });
  ASSERT_TRUE(second.Edit(nullptr));
  EXPECT_EQ(second.GetClientId(), 0x701u);
  // An untouched size keeps the exact value.
  ScriptDialog(IDD_FARM, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(102), u"100.123");
    d.Press(kOk);
  });
  ASSERT_TRUE(north->Edit(nullptr));
  // The edit shows three decimals. Reading 100.123 back on OK would lose the rest, so text that
  // was not touched must leave the stored value alone.
  EXPECT_EQ(north->GetArea().GetValue(), 100.123456);

  // The field's farm choice follows the client.
  CFieldRecord field;
  field.SetOwnerList(lists_->GetFieldList());
  ScriptDialog(IDD_FIELD, [](DialogDriver& d) {
    CComboBox* farm = static_cast<CComboBox*>(CWnd::FromHandle(d.Control(104)));
    // With no client chosen the combo has one entry and North is not offered. Choosing Smith adds
    // North, making 2, and leaves entry 0 selected.
    EXPECT_EQ(farm->GetCount(), 1);
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(103), u"Smith")) << touch_day::Listing();
    EXPECT_EQ(farm->GetCount(), 2);
    EXPECT_EQ(farm->GetCurSel(), 0);
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(104), u"North")) << touch_day::Listing();
    d.SetText(101, u"Home 40");
    d.SetText(102, u"40");
    d.Press(kOk);
  });
  ASSERT_TRUE(field.Edit(nullptr));
  EXPECT_EQ(field.GetFarmId(), 0x710u);
  // Smith was chosen too, but a field with a farm keeps no client id of its own: farm 0x710
  // already leads to client 0x700.
  EXPECT_EQ(field.GetOwnClientId(), kRecordIdNone);
  EXPECT_EQ(field.GetArea().GetValue(), 40.0);
}

TEST_F(RecordDialogsTest, CommodityAndCropRules) {
  CCommodityRecord* corn = lists_->GetCommodityList()->FindById(320);
  ScriptDialog(IDD_COMMODITY, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(203), u"Pounds per bushels");
    // Zero is refused as a conversion factor, and the dialog stays open for another try.
    d.SetText(103, u"0");
    d.Press(kOk);
    EXPECT_EQ(MessageBoxes().back().text, u"Invalid conversion factor");
    d.SetText(103, u"25.4");
    d.Press(kOk);
  });
  ASSERT_TRUE(lists_->GetCommodityList()->Edit(corn, nullptr));
  EXPECT_EQ(corn->GetUnitConv(), 25.4);

  CRecordList<CCropRecord>* crops = lists_->GetCropList();
  CCropRecord draft;
  draft.SetYear(2030);
  CCropRecord* crop = crops->Insert(draft);
  ScriptDialog(IDD_CROP, [](DialogDriver& d) {
    CComboBox* years = static_cast<CComboBox*>(CWnd::FromHandle(d.Control(101)));
    // Both end years count: 2036 - 1998 + 1 = 39 entries. The item data is the year itself, not an
    // index.
    EXPECT_EQ(years->GetCount(), 2036 - 1998 + 1);
    EXPECT_EQ(years->GetItemData(0), 1998u);
    EXPECT_EQ(years->GetItemData(static_cast<int>(years->GetCurSel())), 2030u);
    d.Press(kOk);
    EXPECT_EQ(MessageBoxes().back().text, u"You must select a commodity.");
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(102), u"Corn")) << touch_day::Listing();
    // The crop's name is not typed; it is put together from the chosen year and commodity as soon
    // as the commodity changes.
    EXPECT_EQ(d.Text(103), u"2030 Corn");
    d.Press(kOk);
  });
  ASSERT_TRUE(crops->Edit(crop, nullptr));
  EXPECT_EQ(crop->GetDesc(), u"2030 Corn");
  CCropRecord second;
  second.SetYear(2030);
  // Needed for the duplicate check: the 2030 Corn confirmed above is found through this list.
  second.SetOwnerList(crops);
  ScriptDialog(IDD_CROP, [](DialogDriver& d) {
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(102), u"Corn")) << touch_day::Listing();
    d.Press(kOk);
    EXPECT_EQ(MessageBoxes().back().text, u"A crop with this year and commodity already exists");
    d.Press(IDCANCEL);
  });
  EXPECT_FALSE(second.Edit(nullptr));
}

// Width is stored in centimetres and shown here in feet, and the containers are edited as a copy
// that reaches the record only when the equipment dialog is confirmed.
TEST_F(RecordDialogsTest, EquipmentKeepsWidthAndContainersUntilOk) {
  GetAppSettings()->m_userPrefs.m_IsMetric = false;
  CRecordList<CEquipmentRecord>* equipment = lists_->GetEquipmentList();
  CEquipmentRecord* sprayer = equipment->Add(u"Sprayer", 0x800);
  sprayer->SetWidth(100.0);
  sprayer->SetIconGroup(lists_->GetIconGroupList()->FindById(386));
  sprayer->SetChargeUnit(lists_->GetChargeUnitList()->FindById(97));
  sprayer->GetContainers().AddTail({1, 8, u"Tank", 500.0, 0.0});
  // Containers confirmed, equipment cancelled: nothing changes. Sections
  // opens nothing.
  bool containersOpened = false;
  ScriptDialog(IDD_EQUIPMENT, [&](DialogDriver& d) {
    // 100 cm / 30.48 = 3.2808 ft, shown with two decimals.
    EXPECT_EQ(d.Text(106), u"3.28");
    EXPECT_EQ(d.Text(206), u"Equipment Width (ft)");
    // Taken before the tap, so an unchanged count afterwards proves that no dialog was opened.
    const size_t modals = platform::test::UnscriptedModals().size();
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", 201)) << touch_day::Listing();
    EXPECT_EQ(platform::test::UnscriptedModals().size(), modals);
    EXPECT_TRUE(d.IsOpen());
    ScriptDialog(IDD_CONTAINERS, [&](DialogDriver& c) {
      containersOpened = true;
      auto* self = DialogOf<CContainersDlg>(c);
      c.SetText(101, u"3");
      // Three containers plus the header row.
      EXPECT_EQ(self->Grid().GetRowCount(), 4);
      EXPECT_EQ(self->Grid().GetCellChoiceValue(3, 0), 3);
      c.Press(kOk);
      EXPECT_EQ(MessageBoxes().back().text, u"All containers must have a description.");
      // Lowering the number drops the rows added without a description. Only the header and Tank
      // remain, so the next OK is accepted.
      c.SetText(101, u"1");
      EXPECT_EQ(self->Grid().GetRowCount(), 2);
      SaveScreenshot("records_containers_240x320");
      c.Press(kOk);
    });
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", 202)) << touch_day::Listing();
    d.Press(IDCANCEL);
  });
  EXPECT_FALSE(equipment->Edit(sprayer, nullptr));
  EXPECT_TRUE(containersOpened);
  EXPECT_EQ(sprayer->GetContainers().count(), 1);
  // Confirmed untouched: the width stays 100 cm.
  ScriptDialog(IDD_EQUIPMENT, [&](DialogDriver& d) {
    SaveScreenshot("records_equipment_240x320");
    d.Press(kOk);
  });
  EXPECT_TRUE(equipment->Edit(sprayer, nullptr));
  // Converting the shown text back would give 3.28 x 30.48 = 99.97 cm, so an untouched width must
  // not be read from the edit.
  EXPECT_EQ(sprayer->GetWidth(), 100.0);
  // A typed width converts; "Equipment" itself is taken.
  ScriptDialog(IDD_EQUIPMENT, [&](DialogDriver& d) {
    d.SetText(101, u"Equipment");
    d.Press(kOk);
    EXPECT_EQ(MessageBoxes().back().text, u"Description is not unique");
    d.SetText(101, u"Sprayer");
    d.SetText(106, u"10");
    d.Press(kOk);
  });
  EXPECT_TRUE(equipment->Edit(sprayer, nullptr));
  // 10 ft is 304.8 cm; the tiny excess comes from the conversion factor. EXPECT_EQ compares
  // doubles exactly, so a factor with other digits would fail here.
  EXPECT_EQ(sprayer->GetWidth(), 304.8000000012192);
}

// Opened on no containers, the dialog shows the header row alone; the rows
// that the number adds line up under it and a tap on a column edits that
// column's cell.
TEST_F(RecordDialogsTest, ContainersAddedByTheNumberLineUpUnderTheHeader) {
  CContainerList containers;
  CContainersDlg dlg(nullptr, containers, lists_.get(), false);
  ScriptDialog(IDD_CONTAINERS, [&](DialogDriver& c) {
    CSpreadSheet& grid = DialogOf<CContainersDlg>(c)->Grid();
    HWND window = grid.GetSafeHwnd();
    // Captures the window anew on each call, so it sees the current drawing. Pixels lie row by
    // row, hence y * width + x, and the mask keeps only the 24 colour bits.
    auto pixel = [&](int x, int y) {
      const platform::Image image = platform::test::CaptureWindow(window);
      return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] &
             0xFFFFFF;
    };
    ASSERT_EQ(grid.GetRowCount(), 1);
    int capacityX = 0, y = 0;
    // The left edge of the Capacity header serves twice: for the pixel checks and, later, for the
    // alignment of the added rows.
    grid.GetCellOrigin(0, 1, capacityX, y);
    // Right of the word "Capacity", in the header row and in the row below.
    EXPECT_EQ(pixel(capacityX + 74, 10), 0xC0C0C0u) << "the header";
    EXPECT_EQ(pixel(capacityX + 74, 30), 0xFFFFFFu) << "no grey copy of the header below it";

    c.SetText(101, u"2");
    ASSERT_EQ(grid.GetRowCount(), 3);
    // Starts at 1 because row 0 is the header the other rows are measured against.
    for (int r = 1; r < 3; ++r)
      for (int col = 0; col < 3; ++col)
        EXPECT_EQ(grid.GetCell(r, col)->width, grid.GetCell(0, col)->width) << r << "," << col;
    // A tap where row 2's capacity is drawn edits that capacity.
    int cellX = 0, cellY = 0;
    grid.GetCellOrigin(2, 1, cellX, cellY);
    EXPECT_EQ(cellX, capacityX);
    platform::test::TapWindow(window, cellX + 10, cellY + 5);
    EXPECT_EQ(grid.GetCurrentRow(), 2);
    EXPECT_EQ(grid.GetCurrentColumn(), 1);
    ::SendMessage(::GetFocus(), EM_SETSEL, 0, -1);
    // The whole text of the focused editor was selected just before, so the typed digits replace
    // it instead of being added to it.
    platform::test::TypeText(u"250");
    int descX = 0, descY = 0;
    grid.GetCellOrigin(1, 0, descX, descY);
    platform::test::TapWindow(window, descX + 5, descY + 5);  // stores the capacity
    EXPECT_EQ(grid.GetCurrentColumn(), 0);
    double capacity = 0;
    EXPECT_TRUE(grid.GetCellNumber(2, 1, capacity, true));
    EXPECT_EQ(capacity, 250.0);
    SaveScreenshot("records_containers_added_240x320");
    c.Press(IDCANCEL);
  });
  dlg.DoModal();
  // The rows existed only in the grid. After Cancel the caller's list, which the dialog holds by
  // reference, is still empty.
  EXPECT_EQ(containers.count(), 0);
}

TEST_F(RecordDialogsTest, CarrierNeedsAUnitAndShowsThePerAreaWord) {
  // Set before the dialog opens, since the script checks the label's word before changing
  // anything.
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  CRecordList<CCarrierRecord>* carriers = lists_->GetCarrierList();
  ScriptDialog(IDD_CARRIER, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(104), u" per hectacre");
    d.SetText(101, u"Water");
    d.Press(kOk);
    EXPECT_EQ(MessageBoxes().back().text, u"Please select the carrier unit");
    EXPECT_EQ(MessageBoxes().back().caption, u"Carrier Setup");
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(102), u"gallons")) << touch_day::Listing();
    d.Press(kOk);
  });
  // New opens the carrier dialog, so the script must already be registered. It returns the added
  // record after OK.
  CCarrierRecord* water = carriers->New(nullptr);
  ASSERT_NE(water, nullptr);
  EXPECT_EQ(water->GetUnitId(), 8u);
}

// These three kinds have no dialog of their own here: New passes the record to the installed
// CRecordEditors and keeps it only if the editor returns true.
TEST_F(RecordDialogsTest, PeopleSuppliesAndTankMixesUseTheInstalledEditors) {
  struct Editors : CRecordEditors {
    bool EditPerson(CWnd*, CPersonRecord& p) override {
      p.SetDesc(u"Ann");
      return true;
    }
    bool EditSupply(CWnd*, CSupplyRecord&) override { return false; }
    bool EditTankMix(CWnd*, CTankMixRecord&) override { return false; }
  } editors;
  // With no editors installed yet, New adds nothing and returns null.
  EXPECT_EQ(lists_->GetPeopleList()->New(nullptr), nullptr);
  // Declared after editors, so this scope ends while the object the hook points to still exists.
  HookScope hooks{PM_HOOK(RecordEditors)};
  SetRecordEditors(&editors);
  CPersonRecord* ann = lists_->GetPeopleList()->New(nullptr);
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->GetDesc(), u"Ann");
  // An editor that returns false has the same effect as Cancel: no record.
  EXPECT_EQ(lists_->GetSupplyList()->New(nullptr), nullptr);
}

// Every dialog of the record lists, opened at each screen size the program
// takes: nothing lies outside its dialog or the screen, no two controls
// overlap, nothing that takes a tap is covered and no label is cut.
TEST_F(RecordDialogsTest, EveryDialogFitsEveryScreen) {
  CResourceLists* lists = lists_.get();
  CClientRecord client;
  // The records belong to no list, but each is given its owner list because the dialogs look up
  // other records through it.
  client.SetOwnerList(lists->GetClientList());
  CFarmRecord farm;
  farm.SetOwnerList(lists->GetFarmList());
  CFieldRecord field;
  field.SetOwnerList(lists->GetFieldList());
  CCommodityRecord commodity;
  commodity.SetOwnerList(lists->GetCommodityList());
  CCropRecord crop;
  crop.SetOwnerList(lists->GetCropList());
  CEquipmentRecord equipment;
  equipment.SetOwnerList(lists->GetEquipmentList());
  CCarrierRecord carrier;
  carrier.SetOwnerList(lists->GetCarrierList());
  CContainerList containers;
  CPestRecord pest;
  pest.SetOwnerList(lists->GetPestList());
  // Each case has a name, a dialog id and a function that opens the dialog, so the check can open
  // it afresh for every screen size. The lambdas capture by reference, so the records above must
  // outlive the cases.
  const std::vector<testing_env::LayoutCase> cases = {
      {"lists", IDD_LISTS, [] { CListsDlg(nullptr).DoModal(); }},
      {"add_edit", IDD_ADD_EDIT, [&] { CAddEditDlg(nullptr, lists->GetPestList(), u"Setup Pests", true).DoModal(); }},
      {"list_item_setup", IDD_LIST_ITEM_SETUP, [&] { CListItemSetupDlg(nullptr, &pest, u"Pest").DoModal(); }},
      {"client", IDD_CLIENT, [&] { CPlaceDlg(IDD_CLIENT, nullptr, client).DoModal(); }},
      {"farm", IDD_FARM, [&] { CPlaceDlg(IDD_FARM, nullptr, farm).DoModal(); }},
      {"field", IDD_FIELD, [&] { CPlaceDlg(IDD_FIELD, nullptr, field).DoModal(); }},
      {"commodity", IDD_COMMODITY, [&] { CCommodityDlg(nullptr, commodity).DoModal(); }},
      {"crop", IDD_CROP, [&] { CCropDlg(nullptr, crop).DoModal(); }},
      {"equipment", IDD_EQUIPMENT, [&] { CEquipmentDlg(nullptr, equipment).DoModal(); }},
      {"containers", IDD_CONTAINERS, [&] { CContainersDlg(nullptr, containers, lists, false).DoModal(); }},
      {"carrier", IDD_CARRIER, [&] { CCarrierDlg(nullptr, carrier).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  // All faults from all dialogs and sizes are gathered first, so one failing run lists them
  // together.
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
