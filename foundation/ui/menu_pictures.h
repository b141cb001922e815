// The pictures of the owner-drawn pop-up menu entries: 24 x 15 bitmaps, the
// 12 x 15 image on the left and its mask on the right (see
// COwnerDrawMenuItem). Each is drawn on first need and then shared by every
// menu for the life of the program.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// Menu picture resource ids.
constexpr UINT IDB_MENU_BOUNDARY_PIC = 1122;   // a boundary
constexpr UINT IDB_MENU_PATH_PIC = 1126;       // a path
constexpr UINT IDB_MENU_POINTS_PIC = 1128;     // points (and waypoints)
constexpr UINT IDB_MENU_POINTER = 1127;        // the map tools
constexpr UINT IDB_MENU_MEASURE = 2244;
constexpr UINT IDB_MENU_COORDS = 1123;
constexpr UINT IDB_MENU_NAVIGATE = 1124;
constexpr UINT IDB_MENU_ZOOM = 1130;
constexpr UINT IDB_MENU_OPEN_LAYER = 1069;     // the layer menus
constexpr UINT IDB_MENU_LEGEND = 1066;
constexpr UINT IDB_MENU_LABEL = 1065;
constexpr UINT IDB_MENU_CLOSE_LAYER = 1062;
constexpr UINT IDB_MENU_CLOSE_ALL = 1063;
constexpr UINT IDB_MENU_NEW_LOG = 1067;       // the log menus
constexpr UINT IDB_MENU_SAVE_LOG = 1071;
constexpr UINT IDB_MENU_EXPORT_LOG = 1064;
constexpr UINT IDB_MENU_ATTRIBUTES = 1072;

// The shared bitmap of a menu picture (not to be deleted by the caller), or
// null for an id that has no picture.
HBITMAP SharedMenuPicture(UINT id);
