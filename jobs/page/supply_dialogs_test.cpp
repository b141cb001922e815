/*
 * Drives the supply and tank mix dialogs as a user would and checks what reaches the records. A
 * test registers a script under a dialog's resource id and then calls DoModal, so the script has
 * to be in place before the dialog opens; a dialog opened from inside a script gets its own script
 * the same way, just before the button press. Records are addressed by the fixture's ids, such as
 * 0x4001 for Urea, 0x4002 for Potash and 0x8001 for Water. Refusals are read from the last message
 * box, results from the record, entry or list once DoModal has returned.
 */
#include "jobs/page/supply_dialogs.h"

#include <gtest/gtest.h>

#include "jobs/page/page_test_env.h"
#include "platform/ui/window_list.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::MessageBoxes;
using platform::test::ScriptDialog;

// Reaches the C++ object behind the scripted window, so a script can use accessors such as Grid()
// or Tree(). The cast gives null for a window of another class, so D has to match the resource id
// the script was registered under.
template <typename D>
D* DialogOf(DialogDriver& d) {
  return dynamic_cast<D*>(CWnd::FromHandle(d.Window()));
}

class SupplyDialogsTest : public JobPageTest {
 protected:
  // Looks the record up afresh in the list. Deleting in the Select Supply tree only marks a
  // record, so 0x4002 is still found here afterwards.
  CSupplyRecord* Supply(DWORD id) { return lists_->GetSupplyList()->FindById(id); }
};

TEST_F(SupplyDialogsTest, SupplySetupChecksInOrderAndTiesTheCheckBoxes) {
  lists_->GetSupplyTypeList()->Add(u"Fertiliser", 0x9001);
  CSupplyRecord* potash = Supply(0x4002);
  ScriptDialog(IDD_SUPPLY_SETUP, [&](DialogDriver& d) {
    // Controls 202 and 203 open the carrier and the pests. They follow check box 103, keep
    // chemical records, which starts out cleared for this supply.
    EXPECT_FALSE(IsWindowVisible(d.Control(202)));
    ASSERT_TRUE(touch_day::TapCheck(d, 104)) << touch_day::Listing();  // restricted use brings chemical records with it
    EXPECT_EQ(static_cast<int>(SendMessageW(d.Control(103), BM_GETCHECK, 0, 0)), BST_CHECKED);
    EXPECT_TRUE(IsWindowVisible(d.Control(203)));
    // The tie works in both directions: clearing 103 also clears restricted use in 104, as a
    // restricted supply cannot go without chemical records.
    ASSERT_TRUE(touch_day::TapCheck(d, 103, false)) << touch_day::Listing();
    EXPECT_EQ(static_cast<int>(SendMessageW(d.Control(104), BM_GETCHECK, 0, 0)), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowVisible(d.Control(202)));
    // Ticked once more so that both flags are set when the setup is finally accepted.
    ASSERT_TRUE(touch_day::TapCheck(d, 104)) << touch_day::Listing();
    // Each row mends just what the row before was refused for, so the next check in the order
    // shows its message: description, uniqueness, type, units. "UREA" collides with the stored
    // Urea, so the comparison ignores case.
    struct Step {
      const char16_t* name;
      bool chooseType;
      const char* message;
    } steps[] = {
        {u"", false, "Invalid description"},
        {u"UREA", false, "Description is not unique"},
        {u"Potash K", false, "Please select a supply type for this supply"},
        {u"Potash K", true, "Please select purchased and distributed units for this supply"},
    };
    for (const Step& s : steps) {
      d.SetText(101, s.name);
      if (s.chooseType) {
        EXPECT_TRUE(touch_day::TapComboEntry(d.Control(102), u"Fertiliser")) << touch_day::Listing();
      }
      // A refused OK leaves the dialog open, which lets the next row carry on in the same window.
      d.Press(IDOK);
      EXPECT_EQ(LastMessage(), s.message);
      EXPECT_EQ(Utf8(MessageBoxes().back().caption), "Supply Setup");
    }
    // The units, once chosen, are shown read-only afterwards.
    ScriptDialog(IDD_SUPPLY_UNITS, [](DialogDriver& u) {
      // Until a purchased unit is chosen the label shows a placeholder; choosing gallons and lbs
      // turns the line into "1 gallons = ... lbs".
      EXPECT_EQ(u.Text(201), u"1 purch unit =");
      EXPECT_TRUE(touch_day::TapComboEntry(u.Control(101), u"gallons")) << touch_day::Listing();
      EXPECT_TRUE(touch_day::TapComboEntry(u.Control(102), u"lbs")) << touch_day::Listing();
      EXPECT_EQ(u.Text(201), u"1 gallons =");
      EXPECT_EQ(u.Text(202), u"lbs");
      // One purchased gallon counts as 8.5 distributed lbs, the figure expected in
      // GetUnitConversion at the end.
      u.SetText(103, u"8.5");
      u.Press(IDOK);
    });
    d.Press(201);
    // This second opening comes before Supply Setup itself is accepted, so the lock follows from
    // the OK in the units dialog and not from saving the setup.
    ScriptDialog(IDD_SUPPLY_UNITS, [](DialogDriver& u) {
      EXPECT_FALSE(IsWindowEnabled(u.Control(101)));
      EXPECT_TRUE(GetWindowLongW(u.Control(103), GWL_STYLE) & ES_READONLY);
      u.Press(IDCANCEL);
    });
    d.Press(201);
    d.Press(IDOK);
  });
  CSupplySetupDlg setup(nullptr, *potash);
  EXPECT_EQ(setup.DoModal(), IDOK);
  EXPECT_EQ(Utf8(potash->GetDesc()), "Potash K");
  EXPECT_EQ(potash->GetTypeId(), 0x9001u);
  EXPECT_TRUE(potash->IsKeepChemRecords() && potash->IsRestrictedUse());
  EXPECT_DOUBLE_EQ(potash->GetUnitConversion(), 8.5);
}

// With chemical records kept, Carrier and Pests, tapped, open their dialogs.
TEST_F(SupplyDialogsTest, SupplySetupsCarrierAndPestsOpenTheirDialogs) {
  CSupplyRecord* potash = Supply(0x4002);
  // Set before the dialog opens, because the Carrier and Pests buttons are hidden while chemical
  // records are off and could not be tapped.
  potash->SetKeepChemRecords(true);
  ScriptDialog(IDD_SUPPLY_SETUP, [&](DialogDriver& d) {
    EXPECT_TRUE(touch_day::TapOpensDialog(202, IDD_SUPPLY_CARRIER)) << touch_day::Listing();
    EXPECT_TRUE(touch_day::TapOpensDialog(203, IDD_PESTS)) << touch_day::Listing();
    d.Press(IDCANCEL);
  });
  CSupplySetupDlg setup(nullptr, *potash);
  EXPECT_EQ(setup.DoModal(), IDCANCEL);
}

TEST_F(SupplyDialogsTest, CarrierSeedsTheRecordOnceAndRefusesANegativeRate) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  lists_->GetCarrierList()->Add(u"Oil", 0x8002);
  CJobSupply* entry = Urea(job);
  CSupplyRecord* urea = entry->GetSupply();
  // Starts from a zero rate, so the 12 found later can only have come from the dialog.
  urea->SetCarrierRate(0.0);
  // Runs the carrier dialog once. The rate of -1 is refused with the dialog still open, and the
  // wanted rate then goes through.
  auto choose = [&](const char16_t* carrier, const char16_t* rate) {
    ScriptDialog(IDD_SUPPLY_CARRIER, [=](DialogDriver& d) {
      EXPECT_TRUE(touch_day::TapComboEntry(d.Control(101), carrier)) << touch_day::Listing();
      d.SetText(102, u"-1");
      d.Press(IDOK);
      EXPECT_EQ(LastMessage(), "Carrier rate cannot be less than zero");
      d.SetText(102, rate);
      d.Press(IDOK);
    });
    CSupplyCarrierDlg dialog(nullptr, *entry, job);
    EXPECT_EQ(dialog.DoModal(), IDOK);
  };
  // The first choice lands in two places: the job's entry and, as its default, the supply record.
  choose(u"Water", u"12");
  EXPECT_EQ(urea->GetCarrierId(), 0x8001u);
  EXPECT_DOUBLE_EQ(urea->GetCarrierRate(), 12.0);
  ASSERT_TRUE(entry->GetCarrier());
  EXPECT_EQ(entry->GetCarrier()->GetId(), 0x8001u);
  // The second choice moves the entry alone to Oil at 15; the record keeps Water at 12, so one
  // job's change does not alter the default.
  choose(u"Oil", u"15");
  EXPECT_EQ(urea->GetCarrierId(), 0x8001u);
  EXPECT_DOUBLE_EQ(urea->GetCarrierRate(), 12.0);
  EXPECT_EQ(entry->GetCarrier()->GetId(), 0x8002u);
  EXPECT_DOUBLE_EQ(entry->m_carrierRate, 15.0);
}

TEST_F(SupplyDialogsTest, PestsOfARecordAreSetOnlyWhileItHasNone) {
  lists_->GetPestList()->Add(u"Aphid", 0x9101);
  lists_->GetPestList()->Add(u"Thrips", 0x9102);
  CSupplyRecord* urea = Supply(0x4001);
  auto pick = [&](const char16_t* pest) {
    ScriptDialog(IDD_PESTS, [=](DialogDriver& d) {
      EXPECT_TRUE(touch_day::TapListEntry(pest)) << touch_day::Listing();
      d.Press(IDOK);
    });
    // With no entry given, the dialog works on the supply record itself.
    CPestsDlg dialog(nullptr, urea, nullptr);
    dialog.DoModal();
  };
  pick(u"Aphid");
  ASSERT_EQ(urea->GetPests().count(), 1);
  EXPECT_EQ(urea->GetPests().head()->value, 0x9101u);
  // The record already has Aphid, so picking Thrips does not add to it and the count stays at 1.
  pick(u"Thrips");
  EXPECT_EQ(urea->GetPests().count(), 1);
}

TEST_F(SupplyDialogsTest, PestsKeepTheirSelectionAcrossAddEdit) {
  lists_->GetPestList()->Add(u"Aphid", 0x9101);
  lists_->GetPestList()->Add(u"Thrips", 0x9102);
  CSupplyRecord* urea = Supply(0x4001);
  ScriptDialog(IDD_PESTS, [](DialogDriver& d) {
    CListBox& list = DialogOf<CPestsDlg>(d)->List();
    EXPECT_TRUE(touch_day::TapListEntry(u"Aphid")) << touch_day::Listing();
    ScriptDialog(IDD_ADD_EDIT, [](DialogDriver& a) { a.Press(IDOK); });
    d.Press(102);
    // The rows are found again by text, since an index taken before the add/edit dialog need not
    // name the same pest after it. GetSel gives a negative value for a missing row, so testing for
    // more than 0 catches a lost pest as well as a lost selection.
    EXPECT_GT(list.GetSel(list.FindStringExact(-1, u"Aphid")), 0);
    EXPECT_EQ(list.GetSel(list.FindStringExact(-1, u"Thrips")), 0);
    d.Press(IDOK);
  });
  CPestsDlg dialog(nullptr, urea, nullptr);
  dialog.DoModal();
  ASSERT_EQ(urea->GetPests().count(), 1);
  EXPECT_EQ(urea->GetPests().head()->value, 0x9101u);
}

TEST_F(SupplyDialogsTest, TankMixChecksEverythingBeforeStoringAnything) {
  CTankMixRecord record;
  // This mix is only told its owner list and not added to it, and it opens for editing; the stored
  // mix 0x5001 opens read-only in AStoredTankMixOpensReadOnly.
  record.SetOwnerList(lists_->GetTankMixList());
  record.SetDesc(u"Old");
  ScriptDialog(IDD_TANK_MIX_SETUP, [&](DialogDriver& d) {
    d.SetText(101, u"");
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Please enter a description");
    d.SetText(101, u"Spring mix");
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Please select a carrier");
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(102), u"Water")) << touch_day::Listing();
    // 201 and 202 choose the format, and label 103 follows at each change. The last tap leaves 202
    // chosen, which is why the total is checked as a rate, the grid is headed "Rate" and the
    // stored format is 1.
    ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
    EXPECT_EQ(d.Text(103), u"Total Rate");
    ASSERT_TRUE(touch_day::TapCheck(d, 201)) << touch_day::Listing();
    EXPECT_EQ(d.Text(103), u"Total Quantity");
    ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
    EXPECT_EQ(d.Text(103), u"Total Rate");
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Please enter a valid total rate");
    d.SetText(104, u"10");
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Please add ingredients to the tank mix");
    // Nothing of the refused attempts reached the record.
    EXPECT_EQ(Utf8(record.GetDesc()), "Old");
    EXPECT_EQ(record.GetCarrierId(), kRecordIdNone);
    EXPECT_DOUBLE_EQ(record.GetTotalQty(), 0.0);
    ScriptDialog(IDD_TANK_MIX_INGREDIENTS, [](DialogDriver& g) {
      auto* self = DialogOf<CTankMixIngredientsDlg>(g);
      for (int i = 0; i < 2; ++i) {  // the second time Urea is already there
        ScriptDialog(IDD_ADD_EDIT, [](DialogDriver& a) {
          EXPECT_TRUE(platform::test::TapShown("TreeItem", u"Urea")) << touch_day::Listing();
          a.Press(IDOK);
        });
        g.Press(201);
      }
      // Row 0 is the header, so two rows mean a single ingredient: adding Urea a second time made
      // no new row.
      ASSERT_EQ(self->Grid().GetRowCount(), 2);
      CString header;
      self->Grid().GetCellString(0, 1, header, false);
      EXPECT_EQ(header, u"Rate");
      CString unit;
      self->Grid().GetCellString(1, 2, unit, false);
      EXPECT_EQ(unit, u"lbs/ac");
      ASSERT_TRUE(touch_day::TypeInGridCell(self->Grid(), 1, 1, u"2.5")) << touch_day::Listing();
      g.Press(IDOK);
    });
    // The ingredients were the last thing lacking, so the OK after this passes each check and
    // stores all fields together.
    d.Press(301);
    d.Press(IDOK);
  });
  CTankMixDlg dialog(nullptr, record);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(Utf8(record.GetDesc()), "Spring mix");
  EXPECT_EQ(record.GetCarrierId(), 0x8001u);
  EXPECT_EQ(record.GetFormat(), 1);
  EXPECT_DOUBLE_EQ(record.GetTotalQty(), 10.0);
  ASSERT_EQ(record.GetIngredients().count(), 1);
  EXPECT_DOUBLE_EQ(record.GetIngredients().head()->value.amount, 2.5);
}

TEST_F(SupplyDialogsTest, AStoredTankMixOpensReadOnly) {
  CTankMixRecord* mix = lists_->GetTankMixList()->FindById(0x5001);
  mix->GetIngredients().AddTail(CTankMixIngredient{0x4001, 3.0});
  ScriptDialog(IDD_TANK_MIX_SETUP, [](DialogDriver& d) {
    EXPECT_FALSE(IsWindowEnabled(d.Control(101)));
    EXPECT_FALSE(IsWindowEnabled(d.Control(202)));
    // The ingredients button stays enabled on a read-only mix so that its contents can be viewed;
    // inside, Add Supply is disabled instead.
    EXPECT_TRUE(IsWindowEnabled(d.Control(301)));
    ScriptDialog(IDD_TANK_MIX_INGREDIENTS, [](DialogDriver& g) {
      EXPECT_FALSE(IsWindowEnabled(g.Control(201)));
      g.Press(IDOK);
    });
    d.Press(301);
    d.Press(IDCANCEL);
  });
  CTankMixDlg dialog(nullptr, *mix);
  dialog.DoModal();
  ASSERT_EQ(mix->GetIngredients().count(), 1);
}

// Remove Supply takes away the row the user tapped, whichever of its cells
// the tap met (the read-only units column too), and nothing when no row was
// tapped.
TEST_F(SupplyDialogsTest, RemoveSupplyTakesTheTappedRow) {
  lists_->GetSupplyList()->Add(u"Lime", 0x4003);
  struct Case {
    int row;     // 0: no row tapped
    int column;  // 0 supply, 1 amount, 2 units
    std::vector<DWORD> left;
  };
  // Body rows count from 1 in list order, so row 1 is 0x4001. Tapping row 2 in the units column
  // leaves 0x4001 and 0x4003.
  const Case cases[] = {
      {1, 2, {0x4002, 0x4003}},
      {2, 2, {0x4001, 0x4003}},
      {2, 1, {0x4001, 0x4003}},
      {1, 0, {0x4002, 0x4003}},
      {0, 0, {0x4001, 0x4002, 0x4003}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    // Built anew for each case, because the dialog takes the list by reference and its OK writes
    // the remaining rows back into it.
    CIngredientList ingredients;
    for (DWORD id : {0x4001u, 0x4002u, 0x4003u}) ingredients.AddTail(CTankMixIngredient{id, 1.0});
    ScriptDialog(IDD_TANK_MIX_INGREDIENTS, [&](DialogDriver& g) {
      auto* self = DialogOf<CTankMixIngredientsDlg>(g);
      if (c.row > 0) {
        ASSERT_TRUE(touch_day::TapGridCell(self->Grid(), c.row, c.column));
      }
      ASSERT_TRUE(platform::test::TapShown("BUTTON", u"Remove Supply"));
      g.Press(IDOK);
    });
    CTankMixIngredientsDlg dialog(nullptr, ingredients, true, 0, lists_);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    std::vector<DWORD> left;
    for (const CTankMixIngredient& ingredient : ingredients) left.push_back(ingredient.supplyId);
    // Comparing whole vectors also checks that the remaining ingredients keep their order.
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(SupplyDialogsTest, SelectSupplyGroupsByTypeAndPicksRecordsOnly) {
  CRecord* type = lists_->GetSupplyTypeList()->Add(u"Fertiliser", 0x9001);
  // Only Urea gets a type, so Potash hangs directly under the root while Urea sits one level down
  // in the Fertiliser group.
  Supply(0x4001)->SetType(type);
  ScriptDialog(IDD_SELECT_SUPPLY, [](DialogDriver& d) {
    auto* self = DialogOf<CSelectSupplyDlg>(d);
    CTreeCtrl& tree = self->Tree();
    HTREEITEM root = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemText(root), u"Supplies");
    // Under the root: the type group, Potash (no type) and the Tank Mix group.
    std::vector<CString> children;
    // Walks the root's direct children only, so Urea and the tank mixes inside their groups are
    // not collected.
    for (HTREEITEM i = tree.GetChildItem(root); i; i = tree.GetNextSiblingItem(i)) children.push_back(tree.GetItemText(i));
    EXPECT_EQ(children, (std::vector<CString>{u"Fertiliser", u"Potash", u"Tank Mix"}));
    // Edit and Delete without a selection only say so.
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    d.Press(102);
    EXPECT_EQ(LastMessage(), "Please select an item to edit.");
    d.Press(103);
    EXPECT_EQ(LastMessage(), "Please select an item to delete.");
    // Potash deleted leaves the tree at once.
    EXPECT_TRUE(platform::test::TapShown("TreeItem", u"Potash")) << touch_day::Listing();
    d.Press(103);
    // The first child is still Fertiliser; its next sibling was Potash and is now the Tank Mix
    // group.
    EXPECT_EQ(tree.GetItemText(tree.GetNextSiblingItem(tree.GetChildItem(root))), u"Tank Mix");
    // A group gives no record; Urea under its type does.
    EXPECT_TRUE(platform::test::TapShown("TreeItem", u"Fertiliser")) << touch_day::Listing();
    d.Press(IDOK);
  });
  CSelectSupplyDlg dialog(nullptr, lists_->GetSupplyList(), lists_->GetTankMixList());
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // OK on a group closes the dialog with IDOK but no record, so a caller has to test the result as
  // well as the return value.
  EXPECT_EQ(dialog.GetResult(), nullptr);
  EXPECT_TRUE(Supply(0x4002)->IsDeleted());
  // The deletion itself marks the lists as changed.
  EXPECT_TRUE(lists_->AreListsChanged());
  ScriptDialog(IDD_SELECT_SUPPLY, [](DialogDriver& d) {
    // Urea under its type, once the type's row is opened by its button.
    EXPECT_TRUE(platform::test::TapShown("TreeButton", u"Fertiliser")) << touch_day::Listing();
    EXPECT_TRUE(platform::test::TapShown("TreeItem", u"Urea")) << touch_day::Listing();
    d.Press(IDOK);
  });
  CSelectSupplyDlg again(nullptr, lists_->GetSupplyList(), lists_->GetTankMixList());
  again.DoModal();
  // The result is the list's own record, not a copy, so the pointers are equal.
  EXPECT_EQ(again.GetResult(), Supply(0x4001));
}

}  // namespace
