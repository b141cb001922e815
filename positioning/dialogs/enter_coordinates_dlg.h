// Enter Coordinates: a position typed by hand in decimal degrees, degrees and
// decimal minutes, or degrees, minutes and seconds, with the hemispheres
// chosen by radio buttons. The caller's latitude and longitude come in as the
// starting position and, on OK, go out as the entered one (south and west
// negative); the caller publishes it as a position no receiver reported.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"

constexpr UINT IDD_ENTER_COORDINATES = 1347;

class CEnterCoordinatesDlg : public CCeDialog {
 public:
  // Control ids: longitude degrees/minutes/seconds of each form, then latitude.
  enum : UINT {
    kLonDmsDeg = 111, kLonDmsMin = 112, kLonDmsSec = 113, kLonDmDeg = 121, kLonDmMin = 122, kLonDeg = 131,
    kLatDmsDeg = 211, kLatDmsMin = 212, kLatDmsSec = 213, kLatDmDeg = 221, kLatDmMin = 222, kLatDeg = 231,
    kEast = 301, kWest = 302, kNorth = 401, kSouth = 402, kForm = 501,
  };

  CEnterCoordinatesDlg(CWnd* parent, double* latitude, double* longitude);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  int GetForm() const { return m_form; }

 protected:
  void OnFormChange();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowForm();
  void ShowDegrees();
  void ShowDegMin();
  void ShowDegMinSec();

  double* m_latitude;
  double* m_longitude;
  double m_lonDmsDeg = 0, m_lonDmsMin = 0, m_lonDmsSec = 0;
  int m_west = 0;
  double m_latDmsDeg = 0, m_latDmsMin = 0, m_latDmsSec = 0;
  int m_south = 0;
  double m_lonDmDeg = 0, m_lonDmMin = 0;
  double m_lonDeg = 0;
  double m_latDmDeg = 0, m_latDmMin = 0;
  double m_latDeg = 0;
  int m_form = 0;
  // Every number field opens the on-screen keyboard on its numbers page.
  CKeyboardEdit m_edits[12];
};
