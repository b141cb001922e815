// The steps of start-up and shut-down that reach beyond the main window: the
// edition's export preferences, the language pack, the record-keeping
// folders, the help file and the two network services.
#pragma once

#include <string_view>

#include "platform/cstring.h"

class CWnd;

// An older guidance text table "zNavText.txt" in the program folder becomes
// "zNavText.csv", with line 39 (older job files cannot be used) added. The
// ".txt" stays, so every start rebuilds the ".csv" the same way.
void RefreshGuidanceTextTable();

// "MORROWGPS" and "Ostrel" export GPL files whenever a log closes: the GPL
// bit joins ExportType and AskExport becomes "always" (for this run only).
void ApplyEditionExportSettings();

// Unpacks "<program folder>\Languages.zip" into the languages folder
// (created when missing) and deletes the archive once every entry is out.
// A missing archive does nothing; a failed one stays for the next start.
// True when a pack was unpacked.
bool UnpackLanguageResources();

// On the first start with a language pack (no Language setting yet) the
// user chooses the language; any language but English switches to metric.
void ChooseFirstLanguage();

// The record-keeping root named in the registry ("RootDir"), created with its
// "Scouting" folder; empty when none is named.
CString CreateRecordKeepingRoot();

// The help file of this edition.
CString GetHelpFilePath();
// The help file built into the program ("Plotmark.htc"), byte for byte.
std::string_view BuiltInHelpFile();
// Writes the built-in help file where GetHelpFilePath looks when nothing is
// there (an installed help file is kept as it is).
void InstallHelpFile();
// Help Topics: shows the help file, or says where it was looked for.
void ShowProgramHelp(CWnd* parent);

// Starts the vehicle-location link and the device sync when their settings
// are on; StopNetworkServices waits for both to end.
void StartNetworkServices(const CString& recordKeepingRoot);
// The map page's guidance strip is the guidance manager's menu window, its
// Enter Coordinates command runs the Enter Coordinates dialog, and its Swath
// Patterns action opens the settings' Swath Pattern List page.
void InstallGuidanceMenu();

// The log bar's job page: the job start page holds the job page, and the
// job dialogs (project, change operation, people, supplies, tank mixes) are
// installed where the projects, jobs and record lists reach them.
void InstallJobPage();
// The GPS screens: the GPS settings sheet's Comm page and port names, the
// receiver's warnings, and the range finder's points into the active log
// layer.
void InstallGpsScreens();

// Finished jobs and saved field boundaries go to the device sync's upload
// queue (installed after the current project, whose hooks it completes).
void InstallSyncUploads();

// The job start page's screens reach the map and the current job's dialogs,
// and a new log without a job picks its template from the template list
// (before the main view is set up).
void InstallJobStartPage();
void StopNetworkServices();
