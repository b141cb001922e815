#include "mapdoc/templates/attribute_template.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/formats/dbf_file.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/mapdoc_test_env.h"

namespace {

class AttributeTemplateTest : public MapDocTest {
 protected:
  std::string Host(const char* name) const { return root_ + "/" + name; }

  // A layer table: Name (C 12), Rate (N), Day (D) and "\Crop" (C 40), with
  // record 1 the defaults and two object records.
  static void MakeTable(const CString& path) {
    CDbfFile table;
    table.SetPath(path);
    table.AddField(DBF_CHARACTER, 12, u"Name");
    table.AddField(DBF_NUMERIC, 10, u"Rate");
    table.AddField(DBF_DATE, 8, u"Day");
    table.AddField(DBF_CHARACTER, 40, u"\\Crop");
    ASSERT_TRUE(table.Create());
    const char16_t* names[] = {u"dflt", u"north", u"south"};
    const double rates[] = {1.5, 20.25, 30.0};
    for (int i = 0; i < 3; ++i) {
      table.BlankRecord();
      table.PutText(1, names[i]);
      table.PutNumber(2, rates[i]);
      table.PutDate(3, i == 1 ? TimeValue(1331042400) : TimeValue(0));
      table.PutText(4, u"Wheat");
      ASSERT_GE(table.AppendRecord(), 1);
    }
    table.Close();
  }
};

TEST_F(AttributeTemplateTest, FieldLinesReadByTheirTypeLetter) {
  struct Case {
    const char16_t* line;
    bool ok;
    const char16_t* name;
    int kind;
    int size;
    const char16_t* defaultValue;
  } cases[] = {
      {u"Yield|N|~", true, u"Yield", kAttribNumber, 10, u""},
      {u"\\Crop|A40|Wheat", true, u"Crop", kAttribPickList, 41, u"Wheat"},
      {u"__SAMPLEID|A40|~", true, u"SampleID", kAttribSampleId, 41, u""},
      {u"__IMAGE|A255|~", true, u"Image", kAttribImage, 256, u""},
      {u"Note|A20|hello", true, u"Note", kAttribText, 20, u"hello"},
      {u"Note|Axx|hello", true, u"Note", kAttribText, 81, u"hello"},
      {u"When|D|~", true, u"When", kAttribDate, 8, u""},
      {u"Odd|Q|x", true, u"Odd", kAttribText, 81, u"x"},
      // A default may hold the separator: the type ends at the second one.
      {u"Note|A10|a|b", true, u"Note", kAttribText, 10, u"a|b"},
      {u"Broken|N", false, u"", 0, 0, u""},
      {u"Broken", false, u"", 0, 0, u""},
  };
  for (const Case& c : cases) {
    CString name, value;
    int kind = 0, size = 0;
    ASSERT_EQ(ParseTemplateFieldLine(c.line, name, kind, size, value), c.ok) << CString(c.line);
    if (!c.ok) continue;
    EXPECT_EQ(name, CString(c.name)) << CString(c.line);
    EXPECT_EQ(kind, c.kind) << CString(c.line);
    EXPECT_EQ(size, c.size) << CString(c.line);
    EXPECT_EQ(value, CString(c.defaultValue)) << CString(c.line);
  }
  // Written back the way they are read.
  CAttributeDefList defs;
  defs.AddDefinition(u"Crop", kAttribPickList, 41, u"Wheat");
  defs.AddDefinition(u"When", kAttribDate, 8, u"ignored");
  defs.AddDefinition(u"Note", kAttribText, 0, u"");
  defs.AddDefinition(u"Pic", kAttribImage, 0, u"");
  std::vector<CString> lines;
  for (const CAttributeDef& def : defs) lines.push_back(FormatTemplateFieldLine(def));
  EXPECT_EQ(lines, (std::vector<CString>{u"\\Crop|A40|Wheat", u"When|D|~", u"Note|A0|~", u"__IMAGE|A255|~"}));
}

TEST_F(AttributeTemplateTest, AddDefinitionReplacesByNameKeepingItsState) {
  CAttributeDefList defs;
  CAttributeDef* rate = defs.AddDefinition(u"Rate", kAttribNumber, 10, u"5");
  rate->isNew = false;
  rate->sourceField = 3;
  defs.AddDefinition(u"Note", kAttribText, 20, u"");
  CAttributeDef* again = defs.AddDefinition(u"Rate", kAttribText, 30, u"other", true);
  EXPECT_EQ(defs.GetCount(), 2);
  EXPECT_EQ(&*defs.begin(), again);
  EXPECT_FALSE(again->isNew);
  EXPECT_EQ(again->sourceField, 3);
  EXPECT_EQ(again->defaultValue, CString(u"5"));
  EXPECT_EQ(again->kind, kAttribText);
  EXPECT_EQ(again->size, 30);
  EXPECT_EQ(defs.Find(u"rate"), nullptr);  // exact names only
  EXPECT_TRUE(defs.Remove(u"Rate"));
  EXPECT_EQ(defs.GetCount(), 1);
}

// The store's file: templates saved from the front with their fields, the
// display templates' section left alone; read back by Python's configparser.
TEST_F(AttributeTemplateTest, StoreSavesItsSectionsAndKeepsTheOthers) {
  testing_env::WriteDeviceFile(u"\\Template.ini",
                               "[Display_Templates]\r\nTemplate0=1,2,3,4,5,6\r\n[T7]\r\nF1=Old|N|~\r\n");
  {
    CTemplateStore store;
    EXPECT_EQ(store.GetTemplates().size(), 0u);
    CAttributeTemplate* soil = store.AddTemplate(u"Soil", -1);
    soil->defs.AddDefinition(u"Depth", kAttribNumber, 10, u"30");
    soil->defs.AddDefinition(u"Crop", kAttribPickList, 41, u"");
    CAttributeTemplate* scout = store.AddTemplate(u"Scout: weeds", -1);  // a name holding ":"
    scout->defs.AddDefinition(u"SampleID", kAttribSampleId, 41, u"");
    scout->defs.AddDefinition(u"Note", kAttribText, 25, u"a|b");
    EXPECT_EQ(soil->id, 0);
    EXPECT_EQ(scout->id, 1);
  }  // the destructor saves
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None); c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "for s in c.sections():\n"
      "  for k,v in c.items(s): print(s+'.'+k+'='+v)\n";
  testing_env::WriteDeviceFile(u"\\check.py", script);
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("python3 -S '" + Host("check.py") + "' '" + Host("Template.ini") + "'", &out), 0)
      << out;
  EXPECT_NE(out.find("Display_Templates.Template0=1,2,3,4,5,6"), std::string::npos) << out;
  EXPECT_NE(out.find("Template.T0=Scout: weeds:1"), std::string::npos) << out;
  EXPECT_NE(out.find("Template.T1=Soil:0"), std::string::npos) << out;
  EXPECT_NE(out.find("T0.F1=Depth|N|30"), std::string::npos) << out;
  EXPECT_NE(out.find("T0.F2=\\Crop|A40|~"), std::string::npos) << out;
  EXPECT_NE(out.find("T1.F1=__SAMPLEID|A40|~"), std::string::npos) << out;
  EXPECT_NE(out.find("T1.F2=Note|A25|a|b"), std::string::npos) << out;
  EXPECT_NE(out.find("T7.F1=Old|N|~"), std::string::npos) << out;  // unreferenced, kept

  // Loading reverses the order; the names come back whole.
  CTemplateStore store;
  ASSERT_EQ(store.GetTemplates().size(), 2u);
  EXPECT_EQ(store.GetTemplates().front().name, CString(u"Soil"));
  EXPECT_EQ(store.GetHighestId(), 1);
  CAttributeTemplate* scout = store.Find(u"SCOUT: WEEDS");
  ASSERT_NE(scout, nullptr);
  EXPECT_EQ(scout->id, 1);
  ASSERT_EQ(scout->defs.GetCount(), 2);
  EXPECT_EQ(scout->defs.begin()->kind, kAttribSampleId);
  EXPECT_TRUE(scout->defs.begin()->isNew);
  EXPECT_EQ(std::next(scout->defs.begin())->defaultValue, CString(u"a|b"));
  EXPECT_EQ(store.GetTemplateList().count(), 2);
}

TEST_F(AttributeTemplateTest, LoadStopsAtTheFirstGapAndSkipsLinesWithoutId) {
  testing_env::WriteDeviceFile(u"\\Template.ini",
                               "[Template]\r\nT0=A:4\r\nT1=NoColon\r\nT2=B:x\r\nT4=C:9\r\n"
                               "[T4]\r\nF1=One|N|~\r\nF2=Bad\r\nF3=Two|A12|z\r\nF5=Never|N|~\r\n");
  CTemplateStore store;
  ASSERT_EQ(store.GetTemplates().size(), 2u);  // T1 has no ":", T4 follows the gap at T3
  CAttributeTemplate* a = store.Find(u"a");
  CAttributeTemplate* b = store.Find(u"B");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, 4);
  EXPECT_EQ(b->id, 5);  // an id that does not scan gets the next free one
  ASSERT_EQ(a->defs.GetCount(), 2);  // F2 does not parse; F4 is missing, so F5 is not read
  EXPECT_EQ(std::next(a->defs.begin())->size, 12);
}

// A template file written by hand whose last line has no line end (the
// template list sorts last, and a template's section ends with its last
// field): every template is read with its fields, the last ones whole,
// nothing is reported, and the save keeps them.
TEST_F(AttributeTemplateTest, AFileWhoseLastLineHasNoLineEndIsReadWhole) {
  std::vector<CString> reports;  // text of each file error
  HookScope hooks;
  hooks.Keep(PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter));
  SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text); });
  const char* files[] = {"\r\n[T1]\r\nF1=Field0|A20|value0\r\n\r\n[T12]\r\nF1=Field1|A20|value1\r\n"
                         "\r\n[Template]\r\nT0=N0:1\r\nT1=N1:12",
                         "\r\n[Template]\r\nT0=N0:1\r\nT1=N1:12\r\n\r\n[T1]\r\nF1=Field0|A20|value0\r\n"
                         "\r\n[T12]\r\nF1=Field1|A20|value1"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    testing_env::WriteDeviceFile(u"\\Template.ini", file);
    {
      CTemplateStore store;
      ASSERT_EQ(store.GetTemplates().size(), 2u);
      for (int i = 0; i < 2; ++i) {
        const CAttributeTemplate* t = store.Find(FormatString(u"N%d", i));
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->id, i == 0 ? 1 : 12);
        ASSERT_EQ(t->defs.GetCount(), 1) << i;
        EXPECT_EQ(t->defs.begin()->name, FormatString(u"Field%d", i));
        EXPECT_EQ(t->defs.begin()->defaultValue, FormatString(u"value%d", i));
      }
      EXPECT_TRUE(reports.empty()) << platform::ToUtf8(reports[0].view());
    }
    const std::string saved = testing_env::ReadDeviceFile(u"\\Template.ini");
    EXPECT_NE(saved.find("=N1:12\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[T12]\r\nF1=Field1|A20|value1\r\n"), std::string::npos) << saved;
    EXPECT_EQ(GetFileAttributesW(u"\\Template.ini.bad"), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(AttributeTemplateTest, FindOrAddPrefersTheNewerOfTwoNamesAlikeAndOffersToEdit) {
  CTemplateStore store;
  CAttributeTemplate* older = store.AddTemplate(u"Scout", -1);
  CAttributeTemplate* newer = store.AddTemplate(u"SCOUT", -1);
  EXPECT_EQ(FindOrAddTemplateOfferingToEdit(store, u"scout"), newer);
  EXPECT_EQ(store.FindOrAdd(u"Scout"), newer);
  EXPECT_TRUE(Boxes().empty());
  store.RemoveTemplate(u"scout");
  EXPECT_EQ(store.FindOrAdd(u"scout"), older);

  // A new one: the question, and on Yes the Template Setup dialog.
  platform::test::AnswerMessageBox(IDYES);
  platform::test::ScriptDialog(IDD_TEMPLATE_SETUP, [](platform::test::DialogDriver& d) {
    EXPECT_EQ(d.Text(IDC_SETUP_TEMPLATE_NAME), u"Weeds");
    d.Press(IDC_SETUP_ADD);
    d.Press(kCeOkCommand);
  });
  CAttributeTemplate* weeds = FindOrAddTemplateOfferingToEdit(store, u"Weeds");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"Would you like to edit the Weeds template?");
  EXPECT_EQ(Boxes()[0].caption, u"Add Template");
  EXPECT_EQ(weeds->defs.GetCount(), 1);
  EXPECT_EQ(weeds->id, 2);
  EXPECT_EQ(store.GetTemplates().front().name, CString(u"Weeds"));
  store.RemoveTemplate(u"weeds");
  store.RemoveTemplate(u"scout");
  EXPECT_EQ(store.GetTemplateList().count(), 0);
  // The destructor's save must not throw the removed ones back.
}

// A table rebuilt with a new text attribute keeps its records (checked with
// dbfdump and ogrinfo), the new field empty and record 1 the defaults.
TEST_F(AttributeTemplateTest, ApplyToDbfRebuildsTheTableKeepingRecords) {
  const CString path = u"\\field.dbf";
  MakeTable(path);
  CAttributeDefList defs;
  ASSERT_TRUE(defs.MakeFromDbf(path));
  ASSERT_EQ(defs.GetCount(), 4);
  auto it = defs.begin();
  EXPECT_EQ(it->name, CString(u"Name"));
  EXPECT_EQ(it->defaultValue, CString(u"dflt"));
  EXPECT_FALSE(it->isNew);
  EXPECT_EQ(it->sourceField, 1);
  ++it;
  EXPECT_EQ(it->kind, kAttribNumber);
  EXPECT_EQ(it->defaultValue, CString(u"1.50"));
  ++it;
  EXPECT_EQ(it->kind, kAttribDate);
  ++it;
  EXPECT_EQ(it->name, CString(u"Crop"));
  EXPECT_EQ(it->kind, kAttribPickList);

  // A new text attribute of size 0 (40 wide), the rate's default changed and
  // the date dropped.
  defs.Remove(u"Day");
  defs.AddDefinition(u"Remark", kAttribText, 0, u"none");
  defs.Find(u"Rate")->defaultValue = u"7.5";
  defs.AddDefinition(u"SampleID", kAttribSampleId, 41, u"");
  ASSERT_TRUE(defs.ApplyToDbf(path, true));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(FileExists(u"\\field.dbf_"));
  EXPECT_FALSE(FileExists(u"\\field.dbf~"));

  std::string out;
  ASSERT_EQ(testing_env::RunCommand("dbfdump '" + Host("field.dbf") + "' && echo ---- && ogrinfo -ro -al '" +
                                        Host("field.dbf") + "'",
                                    &out),
            0)
      << out;
  // dbfdump: the header row and three rows, the new fields empty.
  EXPECT_NE(out.find("Name                    Rate \\Crop"), std::string::npos) << out;
  EXPECT_NE(out.find("north                 20.250 Wheat "), std::string::npos) << out;
  EXPECT_EQ(out.find("Day"), std::string::npos) << out;
  // ogrinfo: record 1 holds the defaults, the objects' records follow.
  EXPECT_NE(out.find("Feature Count: 3"), std::string::npos) << out;
  const size_t first = out.find("OGRFeature(field):0"), second = out.find("OGRFeature(field):1");
  ASSERT_NE(second, std::string::npos) << out;
  const std::string defaults = out.substr(first, second - first), north = out.substr(second);
  EXPECT_NE(defaults.find("Rate (Real) = 7.500"), std::string::npos) << out;
  EXPECT_NE(defaults.find("Remark (String) = none"), std::string::npos) << out;
  EXPECT_NE(north.find("Name (String) = north"), std::string::npos) << out;
  EXPECT_NE(north.find("Remark (String) = (null)"), std::string::npos) << out;
  EXPECT_NE(out.find("OGRFeature(field):2\n  Name (String) = south"), std::string::npos) << out;
  EXPECT_NE(out.find("Remark: String (40.0)"), std::string::npos) << out;
  EXPECT_NE(out.find("__SAMPLEID: String (40.0)"), std::string::npos) << out;
  EXPECT_NE(out.find("Rate: Real (15.3)"), std::string::npos) << out;
}

TEST_F(AttributeTemplateTest, ApplyToDbfOnANewTableWritesTheDefaultsRecord) {
  CAttributeDefList defs;
  defs.AddDefinition(u"Count", kAttribNumber, 10, u"3");
  defs.AddDefinition(u"When", kAttribDate, 8, u"");
  defs.AddDefinition(u"Long", kAttribText, 900, u"x");  // cut to a character field's 255
  ASSERT_TRUE(defs.ApplyToDbf(u"\\new.dbf", false));
  CDbfFile table(u"\\new.dbf");
  ASSERT_EQ(table.GetRecordCount(), 1u);
  int length = 0;
  table.GetFieldLength(3, length);
  EXPECT_EQ(length, 255);
  ASSERT_TRUE(table.GoToRecord(1));
  double count = 0.0;
  table.GetNumber(1, count);
  EXPECT_EQ(count, 3.0);
}

// A rebuild that cannot put the new table in place keeps the old one whole
// and says so.
TEST_F(AttributeTemplateTest, ApplyToDbfKeepsTheOldTableWhenARenameFails) {
  const CString path = u"\\field.dbf";
  MakeTable(path);
  const std::string before = testing_env::ReadDeviceFile(path);
  CAttributeDefList defs;
  ASSERT_TRUE(defs.MakeFromDbf(path));
  defs.AddDefinition(u"Extra", kAttribText, 10, u"");
  // The place the old table moves aside to is taken by a folder with a file.
  testing_env::WriteDeviceFile(u"\\field.dbf~\\keep", "x");
  EXPECT_FALSE(defs.ApplyToDbf(path, true));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"Errors occurred changing DBF");
  EXPECT_EQ(Boxes()[0].caption, u"Layer Setup");
  EXPECT_EQ(testing_env::ReadDeviceFile(path), before);
}

TEST_F(AttributeTemplateTest, FieldNameCharacterSets) {
  EXPECT_TRUE(IsValidFieldName(u"Rate_2"));
  EXPECT_TRUE(IsValidFieldName(u"Eleven_1234"));
  for (const char16_t* bad : {u"", u"a|b", u"a:b", u"caf\u00e9", u"a b", u"\u0100x", u"Twelve_12345"})
    EXPECT_FALSE(IsValidFieldName(bad)) << CString(bad);
  EXPECT_TRUE(IsValidPickListName(u"Crop type"));
  EXPECT_TRUE(IsValidPickListName(u"Ten_chars!"));
  for (const char16_t* bad : {u"", u"a|b", u"a:b", u"\u00e9", u"Eleven_1234"}) EXPECT_FALSE(IsValidPickListName(bad)) << CString(bad);
}

}  // namespace
