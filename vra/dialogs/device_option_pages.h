// The device pages of rate controllers, monitors and sensors whose options
// are a few radio buttons, lists, check boxes and edits: each key of the
// page is bound to its control, read from the setup's section, shown, taken
// back and written with its format.
#pragma once

#include <functional>
#include <vector>

#include "vra/dialogs/device_page.h"

class CDeviceSetupSheet;

struct PageKey {
  enum Kind {
    kRadio,        // the checked button's index
    kRadioPlusOne, // index + 1
    kRadioText,    // the entry text of the checked button; other texts read as the fallback button
    kCheck,        // 1 checked, 0 not
    kList,         // the chosen entry's value, -1 when none
    kListText,     // the chosen entry's text
    kReal,         // "%lf"
    kInt,          // "%d" / "%ld"
    kText,         // as typed
    kThousandths,  // the value times 1000, truncated
  };
  Kind kind;
  int id;  // the control (the first radio of a group)
  const char16_t* key;
  CString defaultValue;
  std::vector<std::pair<CString, long>> entries = {};  // radios (count and texts) and lists
  int fallback = 0;                                     // kRadioText
};

class CKeyedDevicePage : public CDeviceSetupPage {
 public:
  CKeyedDevicePage(const DialogTemplate& t, const char16_t* title, int setupNumber, CIniFile* ini,
                   std::vector<PageKey> keys);

  // The value of a key now held (tests and subclasses).
  long Number(const char16_t* key) const;
  double Real(const char16_t* key) const;
  CString Text(const char16_t* key) const;

 protected:
  struct Value {
    long number = 0;
    double real = 0;
    CString text;
  };
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;
  int Find(const char16_t* key) const;

  std::vector<PageKey> m_keys;
  std::vector<Value> m_values;
};

// Pages with a rule of their own.
class CRawsonSetupPage : public CDeviceSetupPage {
 public:
  CRawsonSetupPage(int setupNumber, CIniFile* ini);
  void OnTabChanging(NMHDR* header, LRESULT* result);
  void OnTabChanged(NMHDR* header, LRESULT* result);

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;
  void ShowChannel();
  bool TakeChannel();
  DECLARE_MESSAGE_MAP()

  int m_model = 0;
  double m_nominal[2] = {0, 0};
  long m_step[2] = {2, 2};
  int m_channel = 0;
};

class CAmatronPlusSetupPage : public CKeyedDevicePage {
 public:
  CAmatronPlusSetupPage(int setupNumber, CIniFile* ini);
  void OnVersion();

 protected:
  void ShowValues() override;
  DECLARE_MESSAGE_MAP()
};

class CDghCounterSetupPage : public CKeyedDevicePage {
 public:
  CDghCounterSetupPage(int setupNumber, CIniFile* ini);
  void OnGroup();

 protected:
  void ShowValues() override;
  bool TakeValues(bool check) override;
  DECLARE_MESSAGE_MAP()
};

class CGrainScanSetupPage : public CKeyedDevicePage {
 public:
  CGrainScanSetupPage(int setupNumber, CIniFile* ini);

 protected:
  bool TakeValues(bool check) override;
};

// The two yield monitors that keep the setup's legend beside the INI.
class CLegendKeepingPage : public CKeyedDevicePage {
 public:
  using CKeyedDevicePage::CKeyedDevicePage;
  static CString LegendFile(int setupNumber);

 protected:
  void StoreValues() override;
};

class CVerdaluxSetupPage : public CDeviceSetupPage {
 public:
  CVerdaluxSetupPage(CDeviceSetupSheet* sheet, int setupNumber, CIniFile* ini);
  void OnDeviceType();
  void OnIndex();
  void OnDataFormat();
  void OnLeftSpin(NMHDR* header, LRESULT* result);
  void OnRightSpin(NMHDR* header, LRESULT* result);
  void OnStatus();
  int Left() const { return m_left; }
  int Right() const { return m_right; }
  // A change of one boom's count by delta, kept to 0..12 and to 12 in all.
  static int Step(int count, int other, int delta);

 protected:
  void LoadValues() override;
  void ShowValues() override;
  bool TakeValues(bool check) override;
  void StoreValues() override;
  DECLARE_MESSAGE_MAP()

  CDeviceSetupSheet* m_sheet;
  int m_deviceType = 0;
  int m_vegIndex = 1;
  int m_dataFormat = 1;
  int m_interval = 495;
  int m_left = 3;
  int m_right = 3;
  double m_a = 0.1;
  double m_l = 0.5;
};

