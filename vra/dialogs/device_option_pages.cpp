/*
 * Builds the settings page that belongs to a device type and carries its values between the stored
 * settings and the dialog controls. Most pages are just a template plus a table of PageKey rows,
 * which CKeyedDevicePage interprets in four steps: load from the settings, show in the controls,
 * take back from the controls, store. Both ends of a row meet in m_values, so load has to come
 * before show, and take before store. Pages with tabs, controls that depend on each other or
 * values to check override some of the steps, and usually call the base step first.
 * CreateDevicePage is the way in: it reduces the type to a page kind and returns the matching
 * page, or null when the type has none.
 */
#include "vra/dialogs/device_option_pages.h"

#include <algorithm>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"
#include "mapdoc/legend/legend.h"
#include "platform/ui/controls.h"
#include "vra/dialogs/channel_table_pages.h"
#include "vra/crop_sensor_status_sheet.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/rate_formula.h"

namespace {

using Entries = std::vector<std::pair<CString, long>>;

// The number is what gets saved and what the combo is matched by; the text is only shown. 6.67 is
// saved as 6, the whole part, so the percentage can't be rebuilt from the saved number without
// this table.
Entries Steps() { return {{u"2.00", 2}, {u"4.00", 4}, {u"6.67", 6}}; }

// The buttons get consecutive ids from first, in the order of the entries, because CheckRadio and
// CheckedRadio address a group by its first id and its length. Three entries from 101 give 101,
// 102 and 103. The flag is true for the first button alone, as it is at the head of the
// hand-written groups below.
CPageTemplateBuilder& Radios(CPageTemplateBuilder& b, int first, const Entries& entries) {
  for (size_t i = 0; i < entries.size(); ++i) b.Radio(first + static_cast<int>(i), entries[i].first.GetString(), i == 0);
  return b;
}

// Each text gets its position as its number, counted from 0. For radio groups the saved setting is
// that position, so putting the texts in another order changes the meaning of settings already
// saved.
Entries Numbered(std::initializer_list<const char16_t*> texts) {
  Entries entries;
  long i = 0;
  for (const char16_t* t : texts) entries.emplace_back(t, i++);
  return entries;
}

}  // namespace

// ---- keyed pages --------------------------------------------------------------------------

CKeyedDevicePage::CKeyedDevicePage(const DialogTemplate& t, const char16_t* title, int setupNumber, CIniFile* ini,
                                   std::vector<PageKey> keys)
    : CDeviceSetupPage(t.id, title, setupNumber, ini), m_keys(std::move(keys)), m_values(m_keys.size()) {}

// Compares the text of the keys, not their addresses, so a caller may pass a literal of its own.
// The first match wins, and the index is good for m_values too, since both vectors run in step.
int CKeyedDevicePage::Find(const char16_t* key) const {
  for (size_t i = 0; i < m_keys.size(); ++i)
    if (CString(m_keys[i].key) == key) return static_cast<int>(i);
  return -1;
}

// An unknown key gives 0, so a misspelt name looks just like a setting of zero. The caller must
// also pick the getter that fits the kind of the key: a kReal row fills only real, and asking for
// its number tells nothing about it.
long CKeyedDevicePage::Number(const char16_t* key) const {
  const int i = Find(key);
  return i < 0 ? 0 : m_values[static_cast<size_t>(i)].number;
}
double CKeyedDevicePage::Real(const char16_t* key) const {
  const int i = Find(key);
  return i < 0 ? 0 : m_values[static_cast<size_t>(i)].real;
}
CString CKeyedDevicePage::Text(const char16_t* key) const {
  const int i = Find(key);
  return i < 0 ? CString() : m_values[static_cast<size_t>(i)].text;
}

// Fills m_values[i] from row m_keys[i], and each kind uses only the members of Value that suit it.
// StoreValues undoes every conversion made here, so a change to one kind has to be made in both.
void CKeyedDevicePage::LoadValues() {
  for (size_t i = 0; i < m_keys.size(); ++i) {
    const PageKey& k = m_keys[i];
    Value& v = m_values[i];
    // Points into the row's own string, which stays valid because the table isn't changed while
    // the loop runs.
    const char16_t* def = k.defaultValue.GetString();
    switch (k.kind) {
      case PageKey::kRadio:
      case PageKey::kCheck:
      case PageKey::kList:
      case PageKey::kInt: v.number = ReadInt(k.key, def, 0); break;
      // Saved counting from 1 but held counting from 0, to match the button positions: a saved 1
      // becomes 0, the first button.
      case PageKey::kRadioPlusOne: v.number = ReadInt(k.key, def, 1) - 1; break;
      case PageKey::kRadioText: {
        v.text = Read(k.key, def);
        // The fallback goes in first and is replaced only when an entry matches, so unknown text
        // selects the fallback button. The result is the position in entries, not the number
        // paired with the text.
        v.number = k.fallback;
        for (size_t e = 0; e < k.entries.size(); ++e)
          if (k.entries[e].first == v.text) v.number = static_cast<long>(e);
        break;
      }
      case PageKey::kListText:
      case PageKey::kText: v.text = Read(k.key, def); break;
      case PageKey::kReal: v.real = ReadReal(k.key, def, 0); break;
      // The setting is a whole number of thousandths: a saved 56000 is held as 56.0 and shown as
      // such.
      case PageKey::kThousandths: v.real = static_cast<double>(ReadInt(k.key, def, 0)) * 0.001; break;
    }
  }
}

// Reads only m_values, so LoadValues must have run. Derived pages call this first and then set up
// whatever depends on the checked buttons.
void CKeyedDevicePage::ShowValues() {
  for (size_t i = 0; i < m_keys.size(); ++i) {
    const PageKey& k = m_keys[i];
    const Value& v = m_values[i];
    // For the radio kinds the entries matter only by their number, which is the length of the
    // group. It has to equal the number of buttons in the template.
    const int count = static_cast<int>(k.entries.size());
    switch (k.kind) {
      case PageKey::kRadio:
      case PageKey::kRadioPlusOne:
      case PageKey::kRadioText: CheckRadio(k.id, count, static_cast<int>(v.number)); break;
      // Only 1 counts as ticked. Any other saved number shows an empty box and is then taken back
      // as 0.
      case PageKey::kCheck: SetChecked(k.id, v.number == 1); break;
      case PageKey::kList:
        // The list has to be filled before an entry can be selected in it. This kind selects by
        // the paired number, kListText below by the text itself.
        ComboFill(k.id, k.entries);
        ComboSelectValue(k.id, v.number);
        break;
      case PageKey::kListText:
        ComboFill(k.id, k.entries);
        ComboSelectText(k.id, v.text);
        break;
      case PageKey::kInt: SetText(k.id, IntText(v.number)); break;
      case PageKey::kText: SetText(k.id, v.text); break;
      case PageKey::kReal:
      case PageKey::kThousandths: SetText(k.id, ShownReal(v.real)); break;
    }
  }
}

// Takes over what the controls hold and accepts it without judging, which is why the flag has no
// name here. Pages that refuse bad input override this, call it first, and then check the values
// through Number and Real.
bool CKeyedDevicePage::TakeValues(bool) {
  for (size_t i = 0; i < m_keys.size(); ++i) {
    const PageKey& k = m_keys[i];
    Value& v = m_values[i];
    const int count = static_cast<int>(k.entries.size());
    switch (k.kind) {
      case PageKey::kRadio:
      case PageKey::kRadioPlusOne:
      // The result is the position within the group, counted from 0, also for kRadioPlusOne; the 1
      // is added only on storing.
      case PageKey::kRadioText: v.number = CheckedRadio(k.id, count); break;
      case PageKey::kCheck: v.number = IsChecked(k.id) ? 1 : 0; break;
      case PageKey::kList: v.number = ComboValue(k.id, -1); break;
      case PageKey::kListText: v.text = ComboText(k.id); break;
      case PageKey::kInt: ParseIntText(GetText(k.id), v.number); break;
      case PageKey::kText: v.text = GetText(k.id); break;
      case PageKey::kReal:
      case PageKey::kThousandths: ParseRealText(GetText(k.id), v.real); break;
    }
  }
  return true;
}

// Writes every row, including those whose controls are hidden or disabled, so settings that don't
// apply at the moment are kept.
void CKeyedDevicePage::StoreValues() {
  for (size_t i = 0; i < m_keys.size(); ++i) {
    const PageKey& k = m_keys[i];
    const Value& v = m_values[i];
    switch (k.kind) {
      case PageKey::kRadio:
      case PageKey::kCheck:
      case PageKey::kList:
      case PageKey::kInt: Write(k.key, IntText(v.number)); break;
      case PageKey::kRadioPlusOne: Write(k.key, IntText(v.number + 1)); break;
      case PageKey::kRadioText: {
        // With no valid position the fallback entry is written instead of indexing outside the
        // list. The fallback isn't checked itself, so a kRadioText row needs at least one entry
        // and a fallback that is a position in them.
        const int at = v.number >= 0 && v.number < static_cast<long>(k.entries.size()) ? static_cast<int>(v.number)
                                                                                      : k.fallback;
        Write(k.key, k.entries[static_cast<size_t>(at)].first);
        break;
      }
      case PageKey::kListText:
      case PageKey::kText: Write(k.key, v.text); break;
      case PageKey::kReal: Write(k.key, RealText(v.real)); break;
      case PageKey::kThousandths: Write(k.key, IntText(static_cast<long>(v.real * 1000.0))); break;
    }
  }
}

// ---- the simple controller pages --------------------------------------------------------

namespace {

// Registers the template and hands the result to the page, which keeps its id for the base class.
// The builder must therefore be complete before this is called; controls added later would come
// after registration.
std::unique_ptr<CDeviceSetupPage> Keyed(CPageTemplateBuilder& b, const char16_t* title, int setup, CIniFile* ini,
                                        std::vector<PageKey> keys) {
  return std::make_unique<CKeyedDevicePage>(b.Register(), title, setup, ini, std::move(keys));
}

// The same list makes the buttons and the key's entries, so their number can't drift apart. The
// default of 2 is a position counted from 0 and selects the third button, 103.
std::unique_ptr<CDeviceSetupPage> BogballePage(int setup, CIniFile* ini) {
  const Entries v = Numbered({u"#16702:BC2002", u"#16703:BC2003", u"#18247:Uniq"});
  CPageTemplateBuilder b(1422, u"#10054802:Device");
  b.Heading(u"#16704:Version");
  Radios(b, 101, v);
  return Keyed(b, u"#10054802:Device", setup, ini, {{PageKey::kRadio, 101, u"Version", u"2", v}});
}

std::unique_ptr<CDeviceSetupPage> HinikerPage(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(4006, u"#10054822:Device");
  b.Check(1309, u"#17102:Use Snap Shot Reply").Text(-1, u"#17103:Hiniker version 2.03 or higher");
  return Keyed(b, u"#10054822:Device", setup, ini, {{PageKey::kCheck, 1309, u"UseSnapShot", u"1"}});
}

// The default of 1 is the second button, Fertilizer, as kRadio positions count from 0.
std::unique_ptr<CDeviceSetupPage> LhAgroPage(int setup, CIniFile* ini) {
  const Entries v = Numbered({u"#13802:Sprayer", u"#13803:Fertilizer", u"#13804:Drill", u"#13805:Slurry Spreader"});
  CPageTemplateBuilder b(1402, u"#10054823:Device");
  b.Heading(u"#13806:Implement Type");
  Radios(b, 101, v);
  return Keyed(b, u"#10054823:Device", setup, ini, {{PageKey::kRadio, 101, u"Implement", u"1", v}});
}

std::unique_ptr<CDeviceSetupPage> NewLeaderPage(int setup, CIniFile* ini);

std::unique_ptr<CDeviceSetupPage> VerisRatePage(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(1420, u"#10054832:Device");
  b.Heading(u"#16506:Veris")
      .Edit(101, u"#16502:Nominal Rate", -1, 0, false, -1, u"#16503:Cntl. Units")
      .Combo(102, u"#16504:Step", -1, false, false, -1, u"%");
  return Keyed(b, u"#10054832:Device", setup, ini,
               {{PageKey::kReal, 101, u"NominalRate", u"0.0"}, {PageKey::kList, 102, u"StepPercentage", u"0", Steps()}});
}

std::unique_ptr<CDeviceSetupPage> TeeJetPage(int setup, CIniFile* ini) {
  // These texts are what is saved, and their order must follow the buttons 101 to 103. The caption
  // of the third button is longer than its saved text, so the captions can't stand in for this
  // list.
  const Entries models = {{u"844", 0}, {u"854", 1}, {u"844e", 2}};
  CPageTemplateBuilder b(1410, u"#10054831:Device");
  b.Heading(u"#18228:Model").Radio(101, u"844", true).Radio(102, u"854", false).Radio(103, u"#20003:844e LOG", false);
  b.Combo(201, u"#18229:Units", -1, true);
  const Entries units = {{u"SI(liters/ha)", 0},
                         {u"US(US gal/acre)", 1},
                         {u"Turf(US gal/1000 ft\u00B2)", 2},
                         {u"NH3(lbs of NH3/acre)", 3},
                         {u"Imp(IMP gal/acre)", 4}};
  // The default for the units is chosen when the page is created: 0 for metric, 1 otherwise. It
  // matters only where no units have been saved. A model that isn't in the list falls back to
  // position 0.
  return Keyed(b, u"#10054831:Device", setup, ini,
               {{PageKey::kRadioText, 101, u"Model", u"844", models, 0},
                {PageKey::kList, 201, u"ControllerUnits", IsMetric() ? u"0" : u"1", units}});
}

std::unique_ptr<CDeviceSetupPage> KitewingPage(int setup, CIniFile* ini) {
  const Entries v = Numbered({u"#20006:Liquid", u"#20007:Granular"});
  CPageTemplateBuilder b(2252, u"#10054810:Device");
  b.Heading(u"#20008:Product Type");
  Radios(b, 101, v).Text(-1, u"#20009:Set product density to 1 on Kitewing.", 2);
  return Keyed(b, u"#10054810:Device", setup, ini, {{PageKey::kRadio, 101, u"ProductType", u"1", v}});
}

// Uses kRadioPlusOne, so the saved type runs from 1 to 3: the default of 1 is Fertiliser, and a
// saved 3 selects Sprayer at position 2.
std::unique_ptr<CDeviceSetupPage> ArdentisPage(int setup, CIniFile* ini) {
  const Entries v = Numbered({u"#20020:Fertiliser", u"#20021:Seed Drill", u"#20022:Sprayer"});
  CPageTemplateBuilder b(4093, u"#10054811:Device");
  b.Heading(u"#13505:Channel Type");
  Radios(b, 101, v);
  return Keyed(b, u"#10054811:Device", setup, ini, {{PageKey::kRadioPlusOne, 101, u"ChannelType", u"1", v}});
}

// Both fields are plain text rows. The port is not turned into a number either, so what was typed
// is what gets written.
std::unique_ptr<CDeviceSetupPage> DjfAuPage(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(4113, u"#10054824:Device");
  b.Edit(101, u"#10054578:IP:").Edit(102, u"#10054579:Port:");
  return Keyed(b, u"#10054824:Device", setup, ini,
               {{PageKey::kText, 101, u"IP", u""}, {PageKey::kText, 102, u"Port", u""}});
}

// ---- monitors and sensors ----

std::unique_ptr<CDeviceSetupPage> Al2000Page(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(4073, u"#10054800:Device");
  b.Heading(u"#18215:AgLeader 2000 Yield")
      .Edit(102, u"#18212:Combine Flow Delay", -1, ES_NUMBER)
      .Edit(103, u"#18213:Start Delay", -1, ES_NUMBER)
      .Edit(104, u"#18216:Stop Delay", -1, ES_NUMBER)
      .Check(1309, u"#18214:Log raw monitor data (.dbg file)");
  // The legend-keeping class is used in place of Keyed because storing this page also has to write
  // the setup's legend file.
  return std::make_unique<CLegendKeepingPage>(b.Register(), u"#10054800:Device", setup, ini,
                                              std::vector<PageKey>{{PageKey::kInt, 102, u"CombineFlowDelay", u"12"},
                                                                   {PageKey::kInt, 103, u"CombineStartDelay", u"5"},
                                                                   {PageKey::kInt, 104, u"CombineStopDelay", u"5"},
                                                                   {PageKey::kCheck, 1309, u"RawOutput", u"0"}});
}

// Weight and moisture are saved in thousandths, so the defaults of 56000 and 14000 appear as 56
// and 14. Storing also writes the legend file, as for the page above.
std::unique_ptr<CDeviceSetupPage> MicroTrakYieldPage(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(1461, u"#10054825:Device");
  b.Heading(u"#16906:Micro-Trak Yield")
      .Edit(102, u"#16902:Crop Weight:")
      .Edit(103, u"#16903:Dry Moisture %:")
      .Check(1309, u"#16905:Raw GeoMarker Output (.dbg file)");
  return std::make_unique<CLegendKeepingPage>(b.Register(), u"#10054825:Device", setup, ini,
                                              std::vector<PageKey>{{PageKey::kThousandths, 102, u"CropWeight", u"56000"},
                                                                   {PageKey::kThousandths, 103, u"ShrinkPercent", u"14000"},
                                                                   {PageKey::kCheck, 1309, u"RawOutput", u"0"}});
}

// Only the unit label beside the weight follows IsMetric; the number itself is not converted here.
// The baud list pairs each text with the rate itself, so the rate is what gets saved, not a
// position in the list.
std::unique_ptr<CDeviceSetupPage> LoupYieldPage(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(4106, u"#10054829:Device");
  b.Heading(u"#10054602:RDS Yield")
      .Combo(301, u"#10054604:Baud Rate:")
      .Edit(102, u"#16902:Crop Weight:", -1, 0, false, 104, IsMetric() ? u"#10048569:kg" : u"#10048577:lbs")
      .Edit(103, u"#16903:Dry Moisture %:")
      .Heading(u"Display Options")
      .Radio(201, u"Dry Yield", true)
      .Radio(202, u"Wet Yield", false);
  return Keyed(b, u"#10054829:Device", setup, ini,
               {{PageKey::kThousandths, 102, u"CropWeight", u"56000"},
                {PageKey::kThousandths, 103, u"ShrinkPercent", u"14000"},
                {PageKey::kRadio, 201, u"YldType", u"0", Numbered({u"Dry Yield", u"Wet Yield"})},
                {PageKey::kList, 301, u"Baud", u"9600", {{u"4800", 4800}, {u"9600", 9600}, {u"19200", 19200}}}});
}

// The saved text for the second button differs from its caption, so a model has to be added both
// as a button and as an entry, in the same order.
std::unique_ptr<CDeviceSetupPage> Em38Page(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(4107, u"#10054806:Device");
  b.Heading(u"#18228:Model").Radio(101, u"EM38", true).Radio(102, u"EM38 - MK2", false);
  // Any model but "EM38" is the second one.
  return Keyed(b, u"#10054806:Device", setup, ini,
               {{PageKey::kRadioText, 101, u"Model", u"EM38", {{u"EM38", 0}, {u"EM38_MK2", 1}}, 1}});
}

// The saved number is the one paired with the chosen name, 303, 390 or 391, and so doesn't depend
// on the language. The names are translated when the page is created.
std::unique_ptr<CDeviceSetupPage> CropCirclePage(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(4131, u"#10054804:Device");
  b.Heading(u"#10054678:CropCircle").Combo(101, u"#10054679:Real-Time VRA Data Item", -1, false, false, -1, nullptr, 2);
  return Keyed(b, u"#10054804:Device", setup, ini,
               {{PageKey::kList, 101, u"DataItem", u"303",
                 {{TranslateText(u"#10054526:NDVI"), 303}, {TranslateText(u"#10054536:IR"), 390},
                  {TranslateText(u"#10054537:VIS"), 391}}}});
}

std::unique_ptr<CDeviceSetupPage> VerisEcZeltexPage(int type, int setup, CIniFile* ini) {
  // One template for both; the device name is set when the page is shown.
  CPageTemplateBuilder b(4044, u"#10054833:Device");
  b.Text(101, u"").Combo(102, u"#10054592:Legend Item", 103, false, true);
  // Type 35 selects the Veris EC texts and any other type the Zeltex ones. The type must come here
  // as it is and not be merged with another, or the wrong device would be shown.
  const bool veris = type == 35;
  class Page : public CKeyedDevicePage {
   public:
    Page(const DialogTemplate& t, int setup, CIniFile* ini, std::vector<PageKey> keys, const char16_t* name)
        : CKeyedDevicePage(t, u"#10054833:Device", setup, ini, std::move(keys)), m_name(name) {}

   protected:
    // Label 101 has no row in the key table, so the base class leaves it empty and it is filled
    // here.
    void ShowValues() override {
      CKeyedDevicePage::ShowValues();
      SetText(101, TranslateText(m_name));
    }
    // Only the pointer is kept. The name must outlive the page, which the literals passed below
    // do.
    const char16_t* m_name;
  };
  // The two lists share one setting but no numbers, 1 and 2 against 3 and 4, so a saved item also
  // tells which device it was chosen for.
  Entries items = veris ? Entries{{TranslateText(u"#10054835:Deep"), 1}, {TranslateText(u"#10054836:Shallow"), 2}}
                        : Entries{{TranslateText(u"#10054838:Moisture"), 3}, {TranslateText(u"#10054839:Protein"), 4}};
  return std::make_unique<Page>(b.Register(), setup, ini,
                                std::vector<PageKey>{{PageKey::kList, 102, u"LegendItem", veris ? u"1" : u"4", items}},
                                veris ? u"#10054834:Veris EC" : u"#10054837:Zeltex");
}

// ---- New Leader ----

class CNewLeaderSetupPage : public CKeyedDevicePage {
 public:
  // The nominal rate is the only row. The step isn't one, so it is never read from the settings or
  // from its control, and the two overrides below deal with it.
  CNewLeaderSetupPage(const DialogTemplate& t, int setup, CIniFile* ini)
      : CKeyedDevicePage(t, u"#10054828:Device", setup, ini, {{PageKey::kReal, 101, u"NominalRate", u"0.0"}}) {}

 protected:
  void ShowValues() override {
    CKeyedDevicePage::ShowValues();
    SetText(102, u"6.67");
  }
  // The step is fixed.
  void StoreValues() override {
    // The base class writes the rate, then the step is added by hand: 6 is the number that Steps
    // pairs with the shown 6.67.
    CKeyedDevicePage::StoreValues();
    Write(u"StepPercentage", u"6");
  }
};

std::unique_ptr<CDeviceSetupPage> NewLeaderPage(int setup, CIniFile* ini) {
  CPageTemplateBuilder b(1406, u"#10054828:Device");
  b.Heading(u"#13006:New Leader")
      .Edit(101, u"#13002:Nominal Rate", -1, 0, false, -1, u"#13003:Cntl. Units")
      .Edit(102, u"#13004:Step", -1, ES_READONLY, false, -1, u"%");
  return std::make_unique<CNewLeaderSetupPage>(b.Register(), setup, ini);
}

}  // namespace

// ---- Land Manager's second channel ----

namespace {
// Hides the heading 200 and the buttons 201 to 203 of the second channel when the multi-product
// module is off. The rows remain in the key table, so the second channel's type is still loaded
// and written back.
class CLandManagerSetupPage : public CKeyedDevicePage {
 public:
  using CKeyedDevicePage::CKeyedDevicePage;

 protected:
  void ShowValues() override {
    CKeyedDevicePage::ShowValues();
    const bool multi = IsMultiProductVraModuleOn();
    for (int id : {200, 201, 202, 203}) Show(id, multi);
  }
};
}  // namespace

// ---- Rawson -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRawsonSetupPage, CDeviceSetupPage)
  ON_NOTIFY(TCN_SELCHANGING, 100, OnTabChanging)
  ON_NOTIFY(TCN_SELCHANGE, 100, OnTabChanged)
END_MESSAGE_MAP()

namespace {
// The template is built on the first call and reused by later pages. The functions above build and
// register theirs anew for each page.
const DialogTemplate& RawsonTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(1409, u"#10054840:Device")
                                       .Heading(u"#12706:Rawson")
                                       .Radio(201, u"Accu-Rate", true)
                                       .Radio(202, u"Accu-Plant", false)
                                       .Item({100, kTabControl, WS_TABSTOP, u"", 4, -1, 148, 14}, 16)
                                       .Combo(101, u"#12704:Step", -1, false, false, -1, u"%")
                                       .Edit(102, u"#12702:Nominal Rate", -1, 0, false, -1, u"#12703:Cntl. Units")
                                       .Register();
  return t;
}
}  // namespace

// One rate field and one step list serve two channels. m_nominal and m_step hold both channels,
// and m_channel says whose values are in the controls. Before m_channel changes, TakeChannel has
// to save the controls, and afterwards ShowChannel has to refill them, or one channel's input
// would end up in the other.
CRawsonSetupPage::CRawsonSetupPage(int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(RawsonTemplate().id, u"#10054840:Device", setupNumber, ini) {}

// Both channels are read whether or not the multi-product module is on, and StoreValues writes
// both, so channel B's settings survive while its tab can't be reached.
void CRawsonSetupPage::LoadValues() {
  m_model = static_cast<int>(ReadInt(u"RawsonModel", u"0", 0));
  m_nominal[0] = ReadReal(u"NominalRate", u"0.0", m_nominal[0]);
  m_step[0] = ReadInt(u"StepPercentage", u"0", m_step[0]);
  m_nominal[1] = ReadReal(u"NominalRateB", u"0.0", m_nominal[1]);
  m_step[1] = ReadInt(u"StepPercentageB", u"0", m_step[1]);
}

void CRawsonSetupPage::ShowValues() {
  CheckRadio(201, 2, m_model);
  auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(100));
  // Showing the page again must not add the tabs a second time, hence the test for an empty tab
  // control.
  if (tabs && tabs->GetItemCount() == 0 && IsMultiProductVraModuleOn()) {
    tabs->InsertItem(0, TranslateText(u"#10053490:Channel A"));
    tabs->InsertItem(1, TranslateText(u"#10053491:Channel B"));
  }
  // Without the module only channel A can be edited, so m_channel goes back to 0 before
  // ShowChannel uses it.
  if (!IsMultiProductVraModuleOn()) {
    Show(100, false);
    m_channel = 0;
  } else if (tabs) {
    // Selecting a tab from code sends no TCN_SELCHANGE, so OnTabChanged doesn't run and the fields
    // are filled by the ShowChannel call below.
    tabs->SetCurSel(m_channel);
  }
  // Has to come before ShowChannel, which selects an entry in this list.
  ComboFill(101, Steps());
  ShowChannel();
}

void CRawsonSetupPage::ShowChannel() {
  SetText(102, ShownReal(m_nominal[m_channel]));
  ComboSelectValue(101, m_step[m_channel]);
}

// Parses into a local copy, so a rate that can't be read leaves the channel's rate and step both
// as they were. Returns false in that case, which OnTabChanging uses to keep the tab.
bool CRawsonSetupPage::TakeChannel() {
  double rate = m_nominal[m_channel];
  if (!ParseRealText(GetText(102), rate)) return false;
  m_nominal[m_channel] = rate;
  m_step[m_channel] = ComboValue(101, -1);
  return true;
}

// A TRUE result forbids the change of tab, so the user stays on the channel until its rate can be
// read. m_channel still names the tab being left, which is why the values go to the right channel.
void CRawsonSetupPage::OnTabChanging(NMHDR*, LRESULT* result) { *result = TakeChannel() ? FALSE : TRUE; }

void CRawsonSetupPage::OnTabChanged(NMHDR*, LRESULT* result) {
  // The new tab is already selected when this message arrives. With no selection GetCurSel gives
  // -1, which the clamp turns into 0, keeping m_channel a valid index into the two arrays.
  if (auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(100))) m_channel = std::clamp(tabs->GetCurSel(), 0, 1);
  ShowChannel();
  *result = 0;
}

// Only the channel in the controls has to be taken; the other was saved when its tab was left. If
// the rate can't be read, the previous rate and step stay and the page still accepts.
bool CRawsonSetupPage::TakeValues(bool) {
  m_model = CheckedRadio(201, 2);
  TakeChannel();
  return true;
}

void CRawsonSetupPage::StoreValues() {
  Write(u"RawsonModel", IntText(m_model));
  Write(u"NominalRate", RealText(m_nominal[0]));
  Write(u"StepPercentage", IntText(m_step[0]));
  Write(u"NominalRateB", RealText(m_nominal[1]));
  Write(u"StepPercentageB", IntText(m_step[1]));
}

// ---- Amatron+ -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAmatronPlusSetupPage, CKeyedDevicePage)
  ON_BN_CLICKED(101, OnVersion)
  ON_BN_CLICKED(102, OnVersion)
END_MESSAGE_MAP()

namespace {
const DialogTemplate& AmatronTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(4077, u"#10054801:Device")
                                       .Heading(u"#16704:Version")
                                       .Radio(101, u"#18238:Version 2.27 and below", true)
                                       .Radio(102, u"#18239:Version 3.00 and above", false)
                                       .Radio(201, u"#18240:Fertiliser", true)
                                       .Radio(202, u"#18241:Plant Protection", false)
                                       .Radio(203, u"#18242:Seeding", false)
                                       .Radio(204, u"#18243:Soil Tillage", false)
                                       .Register();
  return t;
}
}  // namespace

// The entries are empty because only their number counts for kRadio: two versions and four types.
// The captions come from the template.
CAmatronPlusSetupPage::CAmatronPlusSetupPage(int setupNumber, CIniFile* ini)
    : CKeyedDevicePage(AmatronTemplate(), u"#10054801:Device", setupNumber, ini,
                       {{PageKey::kRadio, 101, u"Version", u"1", Numbered({u"", u""})},
                        {PageKey::kRadio, 201, u"Type", u"0", Numbered({u"", u"", u"", u""})}}) {}

// Checking a button from code sends no click, so the handler is called by hand to bring the type
// buttons into line with the loaded version.
void CAmatronPlusSetupPage::ShowValues() {
  CKeyedDevicePage::ShowValues();
  OnVersion();
}

// The type buttons 201 to 204 can be used only with the second version button checked. Disabling
// them leaves their choice alone, and it is still taken and saved.
void CAmatronPlusSetupPage::OnVersion() {
  const bool newer = IsChecked(102);
  for (int id = 201; id <= 204; ++id) Enable(id, newer);
}

// ---- DGH --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDghCounterSetupPage, CKeyedDevicePage)
  ON_BN_CLICKED(201, OnGroup)
  ON_BN_CLICKED(202, OnGroup)
END_MESSAGE_MAP()

namespace {
const DialogTemplate& DghTemplate() {
  static const DialogTemplate& t =
      CPageTemplateBuilder(4008, u"#10054809:Device")
          .Radio(201, u"#18230:Event Counter", true)
          .Radio(202, u"#18231:Current Meter", false)
          // The current meter's label takes two lines; the counter's row is as
          // tall, so that either shows at the same place.
          .Edit(101, u"#17302:Pulses / Gallon", 301, 0, false, -1, nullptr, 2)
          .InPlaceOfLast()
          .Edit(103, u"#18232:20 mA Flow Rate (gpm)", 303, 0, true, -1, nullptr, 2)
          .Edit(102, u"#17773:No. of positions used in smoothing (1-10)", -1, ES_NUMBER, false, -1, nullptr, 2)
          .Register();
  return t;
}
constexpr const char16_t* kDghCaption = u"#10007949:DGH";
}  // namespace

// Both rates have a row of their own, so changing the device type and back loses neither. The
// empty entries only give the number of buttons in the group.
CDghCounterSetupPage::CDghCounterSetupPage(int setupNumber, CIniFile* ini)
    : CKeyedDevicePage(DghTemplate(), u"#10054809:Device", setupNumber, ini,
                       {{PageKey::kRadio, 201, u"DeviceType", u"0", Numbered({u"", u""})},
                        {PageKey::kReal, 101, u"Pulse_Gal", u"2.5"},
                        {PageKey::kInt, 102, u"SmoothPts", u"3"},
                        {PageKey::kReal, 103, u"HighCurrentGPM", u"1600"}}) {}

// The base class only checks the button; OnGroup then shows the rate field that goes with it.
void CDghCounterSetupPage::ShowValues() {
  CKeyedDevicePage::ShowValues();
  OnGroup();
}

// Fields 101 and 103 lie at the same place, so exactly one of them may be visible, together with
// its label 301 or 303.
void CDghCounterSetupPage::OnGroup() {
  const bool current = IsChecked(202);
  Show(301, !current);
  Show(101, !current);
  Show(303, current);
  Show(103, current);
}

// The controls are always taken over, but the values are judged only when check is set. Returning
// false follows a message to the user.
bool CDghCounterSetupPage::TakeValues(bool check) {
  CKeyedDevicePage::TakeValues(check);
  if (!check) return true;
  const char16_t* fault = nullptr;
  // Only the rate of the chosen device type is tested, as the other field is hidden and the user
  // couldn't see what to correct. Type 1 with a flow of 1600 passes even if the pulses per gallon
  // are 0. The first fault found is the only one reported, and the smoothing count is tested for
  // both types once the rate is good.
  if (Number(u"DeviceType") == 1 && Real(u"HighCurrentGPM") <= 0) fault = u"#10048939:Invalid high current flow.";
  else if (Number(u"DeviceType") != 1 && Real(u"Pulse_Gal") <= 0) fault = u"#10007948:Invalid pulses per gallon.";
  else if (Number(u"SmoothPts") <= 0) fault = u"#10007950:Invalid number of smooth points.";
  if (!fault) return true;
  Message(fault, kDghCaption, MB_OK | MB_ICONWARNING);
  return false;
}

// ---- Grain Scan ---------------------------------------------------------------------------

namespace {
const DialogTemplate& GrainScanTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(4012, u"#10054813:Device")
                                       .Heading(u"#17536:Grain Scan Protein")
                                       .Combo(1310, u"#17987:Baud Rate")
                                       .Edit(102, u"#17773:No. of positions used in smoothing (1-10)", -1, ES_NUMBER,
                                             false, -1, nullptr, 2)
                                       .Check(1309, u"#17535:Create raw text output file (.dbg)")
                                       .Register();
  return t;
}
}  // namespace

// The baud rate is a kListText row: the text itself, such as 38400, is saved, and the numbers 0 to
// 3 beside the texts are not.
CGrainScanSetupPage::CGrainScanSetupPage(int setupNumber, CIniFile* ini)
    : CKeyedDevicePage(GrainScanTemplate(), u"#10054813:Device", setupNumber, ini,
                       {{PageKey::kCheck, 1309, u"RawOutput", u"0"},
                        {PageKey::kListText, 1310, u"BaudRate", u"38400",
                         {{u"4800", 0}, {u"9600", 1}, {u"19200", 2}, {u"38400", 3}}},
                        {PageKey::kInt, 102, u"SmoothPts", u"3"}}) {}

// Without check the values are taken and accepted as they are. With it, a smoothing count of zero
// or less is reported and refused.
bool CGrainScanSetupPage::TakeValues(bool check) {
  CKeyedDevicePage::TakeValues(check);
  if (!check || Number(u"SmoothPts") > 0) return true;
  Message(u"#10007950:Invalid number of smooth points.", u"#10054813:Grain Scan", MB_OK | MB_ICONWARNING);
  return false;
}

// ---- the yield monitors' legend -------------------------------------------------------------

CString CLegendKeepingPage::LegendFile(int setupNumber) {
  CString name;
  // The backslash at the front joins the name to the folder, so setup 3 uses legend3.lgd in the
  // documents folder. Every setup number has a legend file of its own.
  name.Format(u"\\legend%d.lgd", setupNumber);
  return GetMyDocumentsFolder() + name;
}

void CLegendKeepingPage::StoreValues() {
  // The pages offer no control over the legend: what is on file (or the
  // initial legend) is written back.
  CLegend legend;
  const CString file = LegendFile(m_setupNumber);
  legend.Load(file);
  legend.Save(file);
  CKeyedDevicePage::StoreValues();
}

// ---- Verdalux ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerdaluxSetupPage, CDeviceSetupPage)
  ON_CBN_SELCHANGE(101, OnDeviceType)
  ON_CBN_SELCHANGE(102, OnIndex)
  ON_CBN_SELCHANGE(107, OnDataFormat)
  ON_NOTIFY(UDN_DELTAPOS, 305, OnLeftSpin)
  ON_NOTIFY(UDN_DELTAPOS, 306, OnRightSpin)
  ON_BN_CLICKED(108, OnStatus)
END_MESSAGE_MAP()

namespace {
// OnDeviceType shows and hides these controls by id range: 102 to 108 for the controls, 202 to 207
// for the labels, 304 to 306 for the unit and the spin buttons. A new control that belongs to the
// VX300 needs an id inside a range, or a range has to grow.
const DialogTemplate& VerdaluxTemplate() {
  static const DialogTemplate& t =
      CPageTemplateBuilder(4015, u"#10054814:Device")
          .Heading(u"#10054668:Verdalux")
          .Combo(101, u"#10054675:Device Type:", 201)
          .Combo(102, u"#10054669:Selected V.I.:", 202)
          .Edit(104, u"#10054670:Update Interval:", 204, ES_NUMBER, false, 304, u"#10054671:ms")
          .Combo(107, u"#10054672:Data Format:", 207)
          .Item({205, kStatic, SS_LEFT, u"#10054674:Lf Qty:", 4, -1, 40, 10}, 0)
          .Item({105, kEdit, WS_BORDER | ES_READONLY, u"", 46, -1, 24, 12}, 0)
          .Item({305, kUpDown, 0, u"", 70, -1, 10, 12}, 0)
          .Item({206, kStatic, SS_LEFT, u"#10054673:Rt Qty:", 84, -1, 36, 10}, 0)
          .Item({106, kEdit, WS_BORDER | ES_READONLY, u"", 120, -1, 24, 12}, 0)
          .Item({306, kUpDown, 0, u"", 144, -1, 10, 12}, 16)
          .Button(108, u"#10054676:Status")
          .Item({203, kStatic, SS_LEFT, u"A/N:", 4, -1, 30, 10, 0, true}, 0)
          .Item({103, kEdit, WS_BORDER, u"", 36, -1, 40, 12, 0, true}, 14)
          .Register();
  return t;
}
}  // namespace

// The sheet is kept as a plain pointer and asked for the port only when the status button is
// pressed. It may be null.
CVerdaluxSetupPage::CVerdaluxSetupPage(CDeviceSetupSheet* sheet, int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(VerdaluxTemplate().id, u"#10054814:Device", setupNumber, ini), m_sheet(sheet) {}

// Keeps a count between 0 and 12 and the two sides together at 12 or less. With 7 on this side and
// 5 on the other, a step of 1 gives 8, the sum of 13 is too much, and the result is 12 - 5 = 7
// again.
int CVerdaluxSetupPage::Step(int count, int other, int delta) {
  int next = std::clamp(count + delta, 0, 12);
  if (next + other > 12) next = 12 - other;
  return next;
}

// m_a and m_l have no control that is read on this page. They pass from here unchanged to
// StoreValues and to the status sheet.
void CVerdaluxSetupPage::LoadValues() {
  m_deviceType = static_cast<int>(ReadInt(u"DeviceType", u"1", m_deviceType));
  m_vegIndex = static_cast<int>(ReadInt(u"VegIndex", u"1", m_vegIndex));
  m_interval = static_cast<int>(ReadInt(u"UpdateInterval", u"495", m_interval));
  m_left = static_cast<int>(ReadInt(u"LeftQty", u"3", m_left));
  m_right = static_cast<int>(ReadInt(u"RightQty", u"3", m_right));
  m_dataFormat = static_cast<int>(ReadInt(u"DataFormat", u"1", m_dataFormat));
  m_a = ReadReal(u"A", u"0.1", m_a);
  m_l = ReadReal(u"L", u"0.5", m_l);
  // A count outside 0 to 12 is one that Step could never give, so it is replaced by the default of
  // 3.
  if (m_left < 0 || m_left > 12) m_left = 3;
  if (m_right < 0 || m_right > 12) m_right = 3;
  if (m_vegIndex < 0 || m_vegIndex >= 4) m_vegIndex = 1;
}

void CVerdaluxSetupPage::ShowValues() {
  ComboFill(101, {{u"Single Sensor", 0}, {u"VX300", 1}});
  ComboSelectValue(101, m_deviceType);
  Entries indices;
  // The list numbers run from 1 to 3 and are also the index passed for the name, so the saved
  // number and the name stay together.
  for (int i = 1; i <= 3; ++i) indices.emplace_back(GetVegetationIndexName(i), i);
  ComboFill(102, indices);
  ComboSelectValue(102, m_vegIndex);
  ComboFill(107, {{TranslateText(u"#10054815:VX300"), 1},
                  {TranslateText(u"#10054816:Single Sensor Mode"), 2},
                  {TranslateText(u"#10054817:Simulation"), 3},
                  {TranslateText(u"#10054818:Discrete Sensor Data"), 4},
                  {TranslateText(u"#10054819:Reflectances"), 5}});
  ComboSelectValue(107, m_dataFormat);
  SetText(104, IntText(m_interval));
  SetText(105, IntText(m_left));
  SetText(106, IntText(m_right));
  // Has to come last: it reads the device type and, through OnIndex, the vegetation index back
  // from their lists. Called before those are filled and selected, it would overwrite the loaded
  // values.
  OnDeviceType();
}

// Keeps m_deviceType in step with the list and leaves only the device type visible for a single
// sensor. Runs for each new choice and once from ShowValues.
void CVerdaluxSetupPage::OnDeviceType() {
  m_deviceType = static_cast<int>(ComboValue(101, -1));
  const bool vx300 = m_deviceType == 1;
  for (int id = 102; id <= 108; ++id) Show(id, vx300);
  for (int id = 202; id <= 207; ++id) Show(id, vx300);
  for (int id = 304; id <= 306; ++id) Show(id, vx300);
  // The ranges above also show 103 and 203; OnIndex hides them again, so it must follow the loops.
  OnIndex();
}

void CVerdaluxSetupPage::OnIndex() {
  m_vegIndex = static_cast<int>(ComboValue(102, -1));
  Show(203, false);
  Show(103, false);
}

// Format 2, the single sensor mode, sets the counts to one sensor on the left and none on the
// right. ShowValues doesn't call this, so counts loaded from the settings are not replaced just by
// opening the page.
void CVerdaluxSetupPage::OnDataFormat() {
  m_dataFormat = static_cast<int>(ComboValue(107, -1));
  if (m_dataFormat == 2) {
    m_left = 1;
    m_right = 0;
    SetText(105, IntText(m_left));
    SetText(106, IntText(m_right));
  }
}

void CVerdaluxSetupPage::OnLeftSpin(NMHDR* header, LRESULT* result) {
  const auto* spin = reinterpret_cast<NMUPDOWN*>(header);
  // The sign is turned because an up-down control without a range set reports a negative step for
  // its up arrow. The count lives in m_left, not in the control's own position, and m_right goes
  // along to keep the sum within 12.
  m_left = Step(m_left, m_right, -spin->iDelta);
  SetText(105, IntText(m_left));
  *result = 0;
}

void CVerdaluxSetupPage::OnRightSpin(NMHDR* header, LRESULT* result) {
  const auto* spin = reinterpret_cast<NMUPDOWN*>(header);
  // Mirrors the left side, with the left count now as the one that limits.
  m_right = Step(m_right, m_left, -spin->iDelta);
  SetText(106, IntText(m_right));
  *result = 0;
}

// Only the interval is read here. The lists and the spin buttons update their members in their
// handlers as soon as they change.
bool CVerdaluxSetupPage::TakeValues(bool) {
  long interval = m_interval;
  ParseIntText(GetText(104), interval);
  m_interval = static_cast<int>(interval);
  return true;
}

void CVerdaluxSetupPage::OnStatus() {
  // Brings the interval up to date, so the status sheet works with what is on screen, even though
  // nothing has been stored yet.
  TakeValues(false);
  // The sensor system's status sheet on a driver of its own for this port and
  // these settings; it exists only while the button's handler runs.
  CVerdaluxStatusSheet sheet(this, nullptr);
  // Without a sheet port 1 is used. The dialog opens only when the settings were accepted;
  // otherwise the user gets the message and the page stays as it is.
  if (!sheet.SetSensorSettings(m_sheet ? m_sheet->GetPort() : 1, m_deviceType, m_dataFormat, m_vegIndex, m_interval,
                               m_left, m_right, m_a, m_l))
    Message(u"#10054820:Unable to open comm port for Verdalux", u"#10054821:Verdalux Status", MB_OK | MB_ICONWARNING);
  else
    sheet.DoModal();
}

// Writes the same eight keys that LoadValues reads, so a new setting has to be added to both.
void CVerdaluxSetupPage::StoreValues() {
  Write(u"DeviceType", IntText(m_deviceType));
  Write(u"VegIndex", IntText(m_vegIndex));
  Write(u"UpdateInterval", IntText(m_interval));
  Write(u"LeftQty", IntText(m_left));
  Write(u"RightQty", IntText(m_right));
  Write(u"DataFormat", IntText(m_dataFormat));
  Write(u"A", Real2Text(m_a));
  Write(u"L", Real2Text(m_l));
}

// ---- the factory --------------------------------------------------------------------------

int DevicePageKind(int type) {
  // Types that share a page are reduced to the lowest of their group, so 16 gives 13 and 49 gives
  // 8. Types with a page of their own give themselves, and 0 means there is no page for the type.
  switch (type) {
    case 1:
    case 2: return 1;
    case 9:
    case 10: return 9;
    case 11:
    case 12: return 11;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: return 13;
    case 8:
    case 49: return 8;
    case 4: case 5: case 6: case 19: case 21: case 24: case 25: case 26: case 28: case 31: case 32: case 34:
    case 35: case 37: case 39: case 41: case 42: case 43: case 44: case 45: case 47:
      return type;
    default: return 0;
  }
}

// Every kind other than 0 from DevicePageKind has a case here, so a new type has to be entered in
// both functions. For other types the result is null, which the caller must expect.
std::unique_ptr<CDeviceSetupPage> CreateDevicePage(int type, CDeviceSetupSheet* sheet, int setup, CIniFile* ini) {
  switch (DevicePageKind(type)) {
    case 1: return std::make_unique<CRawsonSetupPage>(setup, ini);
    case 4: return BogballePage(setup, ini);
    case 5: {
      // One list serves both channels, giving the groups 101 to 103 and 201 to 203. The second
      // heading gets the id 200 so that CLandManagerSetupPage can hide it with its buttons.
      const Entries v = Numbered({u"#13502:Dry", u"#13503:Liquid", u"#13504:NH3"});
      CPageTemplateBuilder b(1400, u"#10054805:Device");
      b.Heading(u"#13505:Channel Type").Heading(u"#10054586:Channel 1");
      Radios(b, 101, v);
      b.Heading(u"#10054587:Channel 2 (Optional)", 200);
      Radios(b, 201, v);
      return std::make_unique<CLandManagerSetupPage>(b.Register(), u"#10054805:Device", setup, ini,
                                                     std::vector<PageKey>{{PageKey::kRadioPlusOne, 101, u"ChannelType1", u"1", v},
                                                                          {PageKey::kRadioPlusOne, 201, u"ChannelType2", u"1", v}});
    }
    case 6: return HinikerPage(setup, ini);
    case 8: return LhAgroPage(setup, ini);
    case 9: return NewLeaderPage(setup, ini);
    case 11:
    case 13:
    case 21:
    // Gets the type itself and not the reduced kind, so the channel table page can still tell 14
    // from 13.
    case 42: return CreateChannelTablePage(type, setup, ini);
    case 19: return TeeJetPage(setup, ini);
    case 24: return Em38Page(setup, ini);
    case 25: return VerisRatePage(setup, ini);
    case 26: return MicroTrakYieldPage(setup, ini);
    case 28: return std::make_unique<CDghCounterSetupPage>(setup, ini);
    case 31: return std::make_unique<CGrainScanSetupPage>(setup, ini);
    // The only page that is given the sheet, which it needs to find the port for its status
    // button.
    case 32: return std::make_unique<CVerdaluxSetupPage>(sheet, setup, ini);
    case 34: return std::make_unique<CAmatronPlusSetupPage>(setup, ini);
    case 35:
    case 47: return VerisEcZeltexPage(type, setup, ini);
    case 37: return Al2000Page(setup, ini);
    case 39: return KitewingPage(setup, ini);
    case 41: return ArdentisPage(setup, ini);
    case 43: return CropCirclePage(setup, ini);
    case 44: return LoupYieldPage(setup, ini);
    case 45: return DjfAuPage(setup, ini);
    default: return nullptr;
  }
}
