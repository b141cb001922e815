// "IDB_IMAGEMAP": the strip of 20 x 20 pictures shared by the record trees
// and the job lists (cyan RGB(0, 255, 255) shows the list through). The
// images by index: project 1, farm 8, field 9, crop 13, supply 32, work
// order 38, job 40, scouting job 52, notes 55, client 70.
#pragma once

#include "platform/ui/controls.h"

constexpr UINT IDB_IMAGEMAP = 2400;
constexpr int kImageMapSize = 20;
constexpr COLORREF kImageMapMask = RGB(0, 255, 255);

// Image indices in the strip.
enum ImageMapPicture : int {
  kImageProject = 1,
  kImageFarm = 8,
  kImageField = 9,
  kImageCrop = 13,
  kImageSupply = 32,
  kImageWorkOrder = 38,
  kImageJob = 40,
  kImageScoutingJob = 52,
  kImageNotes = 55,
  kImageClient = 70,
  kImageMapCount = 71,
};

// Creates `list` with every picture of the strip (the strip is drawn once,
// when it is first needed). False when the list cannot be made.
bool LoadImageMap(CImageList& list);

// The Job Setup dialog's button pictures (24 x 18, on light grey).
constexpr UINT IDB_KS_PEOPLE = 2199;
constexpr UINT IDB_KS_EQUIPMENT = 2198;
constexpr UINT IDB_KS_SUPPLY = 2194;
constexpr UINT IDB_KS_HARVEST = 2212;
constexpr UINT IDB_KS_CANCEL = 2197;
void RegisterJobSetupPictures();
