/*
 * These tests drive the attribute-list dialog through its real controls: each one scripts the
 * button presses and typing, runs the dialog modally, then checks what came back. Some assertions
 * sit inside the script, because the controls exist only while the dialog is open, and the rest
 * follow once the modal call has returned. The script has to be registered before the dialog
 * starts, and it has to end by closing it with OK or Cancel. The fixture replaces the program's
 * pick-list services with a small fixed set, which the type list and the default-value choices are
 * checked against. The last tests go through the entry functions for a stored table and a
 * template, and save pictures of both forms.
 */
#include "mapdoc/dialogs/layer_setup_dlg.h"

#include <gtest/gtest.h>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/ui_colours.h"
#include "mapdoc/mapdoc_test_env.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

class LayerSetupTest : public MapDocTest {
 protected:
  // The pick-list hook is kept before SetPickListServices replaces it, so that TearDown has the
  // earlier services to put back.
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep(PM_HOOK(PickListServices));
    // Two pick lists; the second has an empty name and is not offered.
    PickListServices lists;
    // Indexes count the unnamed slot too: Crop is 0 and Soil is 2. Inside the dialog Crop
    // therefore has kind 513 and Soil 515, and skipping the middle slot must not renumber Soil.
    lists.count = [] { return 3; };
    lists.name = [](int i) { return CString(i == 0 ? u"Crop" : i == 1 ? u"" : u"Soil"); };
    lists.entries = [](int i) {
      return i == 0 ? std::vector<CString>{u"Wheat", u"", u"Barley"} : std::vector<CString>{u"Clay", u"Loam"};
    };
    lists.addValue = [this](const CString& list, const CString& value) { added.push_back(list + u"=" + value); };
    SetPickListServices(lists);
  }
  // The hook is restored first, while the base environment is still up. The lambda in addValue
  // captures this fixture and must not stay installed after it.
  void TearDown() override {
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
  static std::vector<CString> Entries(DialogDriver& d) {
    std::vector<CString> out;
    HWND list = d.Control(IDC_SETUP_ATTRIBUTES);
    const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT also writes; that one lands in the
      // string's own terminating slot, so no extra character is needed.
      std::u16string text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), u'\0');
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
      out.emplace_back(text);
    }
    return out;
  }
  static bool Enabled(DialogDriver& d, int id) { return IsWindowEnabled(d.Control(id)) != FALSE; }
  static bool Shown(DialogDriver& d, int id) { return IsWindowVisible(d.Control(id)) != FALSE; }
  // Selects the type item whose text is given.
  static void ChooseType(DialogDriver& d, const CString& text) { EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_SETUP_TYPE), text)) << touch_day::Listing(); }

  std::vector<CString> added;
};

// Names: blanks become "_"; names alike but for case, empty names and names
// a table or the template file cannot keep are refused on the attribute.
TEST_F(LayerSetupTest, NamesAreCheckedOnOk) {
  // Every case starts from one existing attribute, Rate, and adds a second one with the typed
  // name. The script presses OK and notes whether a message box appeared, which is then compared
  // with the result of DoModal.
  CAttributeDefList defs;
  defs.AddDefinition(u"Rate", kAttribNumber, 10, u"");
  struct Case {
    const char16_t* typed;
    bool accepted;
  } cases[] = {{u"Two words", true}, {u"rate", false}, {u"", false}, {u"a|b", false},
               {u"caf\u00e9", false}, {u"x:y", false}};
  for (const Case& c : cases) {
    // A message box left over from the case before would read as a refusal here, so each case
    // needs a clean start.
    platform::test::ResetUi();
    // Each case edits its own copy. The accepted first case adds an entry, which would otherwise
    // shift the counts and positions expected by the later ones.
    CAttributeDefList target = defs;
    bool open = false;
    std::vector<CString> shown;
    platform::test::ScriptDialog(IDD_LAYER_SETUP, [&](DialogDriver& d) {
      // Add appends the new attribute and makes it the one being edited, so the name typed next
      // goes to it and not to Rate.
      d.Press(IDC_SETUP_ADD);
      d.SetText(IDC_SETUP_NAME, c.typed);
      // The list is read before OK, while its window still exists. It also shows that the blank
      // has become "_" as the name is typed, not only when it is stored.
      shown = Entries(d);
      d.Press(kCeOkCommand);
      open = !Boxes().empty();  // a refusal says so and keeps the dialog
      if (open) {
        // The first offending entry in list order is selected.
        EXPECT_EQ(static_cast<int>(SendMessageW(d.Control(IDC_SETUP_ATTRIBUTES), LB_GETCURSEL, 0, 0)),
                  CString(c.typed) == u"rate" ? 0 : 1);
        // A refused OK leaves the dialog running, so the script has to cancel it for DoModal to
        // return.
        d.Press(IDCANCEL);
      }
    });
    CLayerSetupDlg dialog(nullptr, target);
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(result == IDOK, c.accepted) << CString(c.typed);
    EXPECT_EQ(open, !c.accepted) << CString(c.typed);
    if (c.accepted) {
      EXPECT_EQ(shown.back(), CString(u"Two_words"));
      ASSERT_EQ(target.GetCount(), 2);
      EXPECT_EQ(std::next(target.begin())->name, CString(u"Two_words"));
      EXPECT_TRUE(std::next(target.begin())->isNew);
    } else {
      ASSERT_FALSE(Boxes().empty()) << CString(c.typed);
      EXPECT_EQ(Boxes().back().text, u"Attribute name is invalid or not unique.");
      EXPECT_EQ(target.GetCount(), 1);  // Cancel leaves the list as it was
    }
  }
}

// The controls follow the kind: text shows its size ("40" when empty),
// number hides it; existing attributes keep their kind; pick lists take
// their list's name and values; the separator changes nothing.
TEST_F(LayerSetupTest, ControlsFollowTheKind) {
  CAttributeDefList defs;
  CAttributeDef* rate = defs.AddDefinition(u"Rate", kAttribNumber, 10, u"4");
  // Rate stands for a field already in the table: with isNew false its type box stays disabled,
  // while Add gives an entry whose type can be chosen.
  rate->isNew = false;
  rate->sourceField = 1;
  // No service list is called Gone, so the entry falls back to text on screen, and the last check
  // of this test shows that OK stores it as kAttribText.
  defs.AddDefinition(u"Gone", kAttribPickList, 41, u"x");  // its list no longer exists
  defs.AddDefinition(u"Crop", kAttribPickList, 41, u"Oats");
  platform::test::ScriptDialog(IDD_LAYER_SETUP, [&](DialogDriver& d) {
    // Nothing is selected when the dialog opens, so there is nothing to delete or to give a type.
    EXPECT_FALSE(Enabled(d, IDC_SETUP_DELETE));
    EXPECT_FALSE(Enabled(d, IDC_SETUP_TYPE));
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SETUP_ATTRIBUTES), 0)) << touch_day::Listing();
    EXPECT_EQ(d.Text(IDC_SETUP_NAME), u"Rate");
    EXPECT_EQ(d.Text(IDC_SETUP_DEFAULT), u"4");
    EXPECT_FALSE(Enabled(d, IDC_SETUP_TYPE));  // read from the table
    EXPECT_TRUE(Enabled(d, IDC_SETUP_DELETE));
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SETUP_ATTRIBUTES), 1)) << touch_day::Listing();
    EXPECT_EQ(d.Text(IDC_SETUP_TYPE), u"Text");  // shown as text
    EXPECT_TRUE(Shown(d, IDC_SETUP_SIZE));
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SETUP_ATTRIBUTES), 2)) << touch_day::Listing();
    EXPECT_EQ(d.Text(IDC_SETUP_TYPE), u"Crop");
    EXPECT_FALSE(Enabled(d, IDC_SETUP_NAME));
    EXPECT_TRUE(Shown(d, IDC_SETUP_DEFAULT_CHOICE));
    EXPECT_FALSE(Shown(d, IDC_SETUP_DEFAULT));
    EXPECT_EQ(d.Text(IDC_SETUP_DEFAULT_CHOICE), u"Oats");  // not in the list: typed in

    d.Press(IDC_SETUP_ADD);
    // Three attributes exist already, so the new one takes number 4.
    EXPECT_EQ(Entries(d).back(), CString(u"Attrib_4"));
    EXPECT_TRUE(Enabled(d, IDC_SETUP_TYPE));
    ChooseType(d, u"Text");
    EXPECT_TRUE(Shown(d, IDC_SETUP_SIZE));
    EXPECT_EQ(d.Text(IDC_SETUP_SIZE), u"40");
    ChooseType(d, u"Number");
    EXPECT_FALSE(Shown(d, IDC_SETUP_SIZE));
    EXPECT_EQ(d.Text(IDC_SETUP_SIZE), u"");
    // Choosing the separator puts the box back to the kind chosen before it, here Number.
    ChooseType(d, u"------------------------");
    EXPECT_EQ(d.Text(IDC_SETUP_TYPE), u"Number");
    ChooseType(d, u"Text");
    EXPECT_EQ(d.Text(IDC_SETUP_SIZE), u"40");
    d.SetText(IDC_SETUP_SIZE, u"12");
    ChooseType(d, u"Date");
    EXPECT_FALSE(Shown(d, IDC_SETUP_DEFAULT));
    EXPECT_FALSE(Shown(d, IDC_SETUP_DEFAULT_LABEL));
    // SampleID and the pick lists dictate the attribute's name, so the name box is filled in and
    // locked, and the list box entry is renamed with it.
    ChooseType(d, u"SampleID");
    EXPECT_EQ(d.Text(IDC_SETUP_NAME), u"SampleID");
    EXPECT_FALSE(Enabled(d, IDC_SETUP_NAME));
    EXPECT_EQ(Entries(d).back(), CString(u"SampleID"));
    ChooseType(d, u"Soil");
    EXPECT_EQ(d.Text(IDC_SETUP_NAME), u"Soil");
    EXPECT_EQ(static_cast<int>(SendMessageW(d.Control(IDC_SETUP_DEFAULT_CHOICE), CB_GETCOUNT, 0, 0)), 2);
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_SETUP_DEFAULT_CHOICE), u"Loam")) << touch_day::Listing();
    // The empty list is not offered.
    EXPECT_EQ(static_cast<int>(SendMessageW(d.Control(IDC_SETUP_TYPE), CB_GETCOUNT, 0, 0)), 8);
    // Loam was chosen with no change of selection afterwards, so OK itself has to store the
    // controls into the edited entry.
    d.Press(kCeOkCommand);
  });
  CLayerSetupDlg dialog(nullptr, defs);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(defs.GetCount(), 4);
  const CAttributeDef& soil = *std::prev(defs.end());
  EXPECT_EQ(soil.name, CString(u"Soil"));
  // The dialog's inner kind, 515 for Soil, must not leak out: the stored definition has the plain
  // pick-list kind, and its name tells which list it uses.
  EXPECT_EQ(soil.kind, kAttribPickList);
  EXPECT_EQ(soil.defaultValue, CString(u"Loam"));
  EXPECT_EQ(std::next(defs.begin())->kind, kAttribText);
}

// Add after a deletion picks a number no attribute uses; deleting every
// attribute empties the list on OK.
TEST_F(LayerSetupTest, AddAfterDeleteAndDeleteAll) {
  // After Attrib_1 is deleted one entry remains. A number taken from the count alone, 1 + 1 = 2,
  // would repeat Attrib_2, so the expected name is Attrib_3.
  CAttributeDefList defs;
  defs.AddDefinition(u"Attrib_1", kAttribNumber, 10, u"");
  defs.AddDefinition(u"Attrib_2", kAttribNumber, 10, u"");
  platform::test::ScriptDialog(IDD_LAYER_SETUP, [&](DialogDriver& d) {
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SETUP_ATTRIBUTES), 0)) << touch_day::Listing();
    d.Press(IDC_SETUP_DELETE);
    EXPECT_FALSE(Enabled(d, IDC_SETUP_DELETE));
    EXPECT_EQ(d.Text(IDC_SETUP_NAME), u"");
    d.Press(IDC_SETUP_ADD);
    EXPECT_EQ(Entries(d), (std::vector<CString>{u"Attrib_2", u"Attrib_3"}));
    // Each deletion clears the selection and disables Delete, so the first entry is selected again
    // before every press.
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SETUP_ATTRIBUTES), 0)) << touch_day::Listing();
      d.Press(IDC_SETUP_DELETE);
    }
    d.Press(kCeOkCommand);
  });
  CLayerSetupDlg dialog(nullptr, defs);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(defs.IsEmpty());
}

// Layer Setup over a table: Cancel leaves the table untouched; OK rebuilds
// it with the records kept.
TEST_F(LayerSetupTest, EditLayerAttributesRebuildsOnlyOnOk) {
  CDbfFile table;
  table.SetPath(u"\\log.vdt");
  table.AddField(DBF_CHARACTER, 10, u"Note");
  ASSERT_TRUE(table.Create());
  table.BlankRecord();
  table.PutText(1, u"d");
  table.AppendRecord();
  table.BlankRecord();
  table.PutText(1, u"kept");
  table.AppendRecord();
  // The table is closed before its bytes are read, so that the comparison after Cancel is made
  // against the finished file.
  table.Close();
  const std::string before = testing_env::ReadDeviceFile(u"\\log.vdt");
  platform::test::ScriptDialog(IDD_LAYER_SETUP, [](DialogDriver& d) {
    d.Press(IDC_SETUP_ADD);
    d.Press(IDCANCEL);
  });
  // Cancel is checked byte for byte: a table rewritten with the same contents could still differ
  // in the file.
  EXPECT_FALSE(EditLayerAttributes(nullptr, u"\\log.vdt"));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\log.vdt"), before);

  platform::test::ScriptDialog(IDD_LAYER_SETUP, [](DialogDriver& d) {
    d.Press(IDC_SETUP_ADD);
    d.SetText(IDC_SETUP_NAME, u"Count");
    d.SetText(IDC_SETUP_DEFAULT, u"2");
    d.Press(kCeOkCommand);
  });
  EXPECT_TRUE(EditLayerAttributes(nullptr, u"\\log.vdt"));
  CDbfFile after(u"\\log.vdt");
  ASSERT_EQ(after.GetFieldCount(), 2);
  ASSERT_EQ(after.GetRecordCount(), 2u);
  CString note;
  double count = 0.0;
  // The new field comes second, and records that existed before it was added receive its default,
  // 2.
  after.GoToRecord(1);
  after.GetNumber(2, count);
  EXPECT_EQ(count, 2.0);
  after.GoToRecord(2);
  after.GetString(1, note);
  // Character fields are padded with blanks to their width, 10 here, so the text is trimmed before
  // it is compared.
  EXPECT_EQ(note.TrimRight(), CString(u"kept"));
}

// Template Setup: the template's name is edited with its attributes; a
// name holding ":" is refused.
TEST_F(LayerSetupTest, TemplateFormEditsTheName) {
  CAttributeTemplate tmpl;
  tmpl.name = u"Scout";
  tmpl.id = 3;
  tmpl.defs.AddDefinition(u"Crop", kAttribPickList, 41, u"Wheat");
  platform::test::ScriptDialog(IDD_TEMPLATE_SETUP, [&](DialogDriver& d) {
    EXPECT_EQ(d.Text(IDC_SETUP_TEMPLATE_NAME), u"Scout");
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SETUP_ATTRIBUTES), 0)) << touch_day::Listing();
    EXPECT_EQ(d.Text(IDC_SETUP_DEFAULT_CHOICE), u"Wheat");
    d.SetText(IDC_SETUP_TEMPLATE_NAME, u"Scout:2");
    d.Press(kCeOkCommand);
    // The count is taken between the two OK presses. It is still 1 at the end, which shows that
    // the second name was accepted without another message.
    EXPECT_EQ(Boxes().size(), 1u);  // refused, the dialog stays
    d.SetText(IDC_SETUP_TEMPLATE_NAME, u"Weeds");
    d.Press(kCeOkCommand);
  });
  EXPECT_TRUE(EditAttributeTemplate(nullptr, tmpl));
  EXPECT_EQ(tmpl.name, CString(u"Weeds"));
  ASSERT_EQ(Boxes().size(), 1u);
  // Opening the form turns the kind into 513 for Crop, and OK has to turn it back.
  EXPECT_EQ(tmpl.defs.begin()->kind, kAttribPickList);
}

// Pictures of both forms for a person to look at (PLOTMARK_GALLERY_DIR).
TEST_F(LayerSetupTest, Screenshots) {
  InitUiColours();
  platform::SetScreenSize(240, 320);
  CAttributeTemplate tmpl;
  tmpl.name = u"Scouting";
  tmpl.defs.AddDefinition(u"Crop", kAttribPickList, 41, u"Wheat");
  tmpl.defs.AddDefinition(u"Pressure", kAttribNumber, 10, u"3");
  tmpl.defs.AddDefinition(u"Notes", kAttribText, 60, u"");
  // An unset or empty variable sends the pictures to the test's own folder, so the test runs
  // without any setup.
  const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
  const std::string folder = dir && *dir ? std::string(dir) : root_;
  for (UINT id : {IDD_LAYER_SETUP, IDD_TEMPLATE_SETUP}) {
    platform::test::ScriptDialog(id, [&](DialogDriver& d) {
      // The layer form is pictured on Notes, a text attribute, and the template form on Crop, a
      // pick list, so that both layouts of the default controls are seen.
      ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SETUP_ATTRIBUTES), id == IDD_LAYER_SETUP ? 2 : 0)) << touch_day::Listing();
      const std::string name = id == IDD_LAYER_SETUP ? "/layer_setup.png" : "/template_setup.png";
      EXPECT_TRUE(platform::test::SaveWindowPng(d.Window(), folder + name));
      d.Press(IDCANCEL);
    });
    if (id == IDD_LAYER_SETUP) {
      // The argument picks the constructor: the definition list gives the layer form, and the
      // whole template gives the form with a name box. Both runs end with Cancel, so the second
      // one sees the same definitions.
      CLayerSetupDlg dialog(nullptr, tmpl.defs);
      dialog.DoModal();
    } else {
      CLayerSetupDlg dialog(nullptr, tmpl);
      dialog.DoModal();
    }
  }
}

}  // namespace
