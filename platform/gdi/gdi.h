// Drawing: a GDI-like device context over our own 32-bit raster.
//
// Rules (the device's):
//  - MoveToEx/LineTo draw from the current point up to, but not including, the
//    end point; Polyline likewise leaves its last point unset.
//  - Rectangle, Ellipse, FillRect, PatBlt and clip rectangles cover
//    [left, right) x [top, bottom): the right and bottom edges are exclusive.
//    A figure's outline is drawn inside it with the current pen; NULL_PEN
//    leaves only the fill.
//  - Polygon and PolyPolygon fill pixels whose centres lie inside the rings by
//    the alternate (even-odd) rule, so a ring inside another is a hole; the
//    outline then goes along the vertices with the pen.
//  - SetROP2 applies to pens and brush fills of the figures; R2_NOTXORPEN
//    drawn twice gives the pixels back. Each pixel is touched once per call,
//    also where wide pen segments overlap.
//  - BitBlt/StretchBlt take the ternary raster operations (SRCCOPY, SRCAND,
//    SRCPAINT, MERGEPAINT, DSTINVERT, ...); blits from a monochrome bitmap
//    paint 0 bits in the text colour and 1 bits in the background colour, and
//    blits into one make pixels of the source's background colour white.
//  - Text comes from FreeType through fontconfig; "Arial" is served by
//    Liberation Sans. A font's escapement (tenths of a degree) rotates the
//    text about its starting point.
//
// Handles are pointers to objects owned by the caller until DeleteObject;
// selecting a deleted object is the caller's fault, as on the device.
// A recording device context (platform::CreateRecordingDC) logs every call
// with its arguments and the pen, brush and raster operation in force.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/gdi/geometry.h"
#include "platform/types.h"

// ---- objects ---------------------------------------------------------------

enum class GdiKind { Pen, Brush, Font, Bitmap, Region };

struct HGDIOBJ__ {
  explicit HGDIOBJ__(GdiKind k) : kind(k) {}
  virtual ~HGDIOBJ__() = default;
  GdiKind kind;
  bool stock = false;
};
using HGDIOBJ = HGDIOBJ__*;

struct HPEN__ : HGDIOBJ__ {
  HPEN__() : HGDIOBJ__(GdiKind::Pen) {}
  int style = 0;
  int width = 1;
  COLORREF color = 0;
};
using HPEN = HPEN__*;

struct HBITMAP__;
struct HBRUSH__ : HGDIOBJ__ {
  HBRUSH__() : HGDIOBJ__(GdiKind::Brush) {}
  int style = 0;  // BS_SOLID, BS_HOLLOW, BS_PATTERN
  COLORREF color = 0;
  // Pattern brushes keep their own copy of the pattern's pixels.
  int patWidth = 0, patHeight = 0;
  bool patMono = false;
  std::vector<std::uint32_t> pattern;
};
using HBRUSH = HBRUSH__*;

constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTW;

namespace platform::gdi {
struct FontFace;
}
struct HFONT__ : HGDIOBJ__ {
  HFONT__() : HGDIOBJ__(GdiKind::Font) {}
  LOGFONTW lf{};
  platform::gdi::FontFace* face = nullptr;  // resolved on first use
  int pixelSize = 0;                        // em size in pixels
};
using HFONT = HFONT__*;

struct HBITMAP__ : HGDIOBJ__ {
  HBITMAP__() : HGDIOBJ__(GdiKind::Bitmap) {}
  int width = 0;
  int height = 0;
  int bitsPixel = 32;  // as created: 1 (monochrome), 24 or 32
  bool bottomUp = false;
  // Pixels as 0x00RRGGBB, width per row; row y at origin() + y * stride().
  std::vector<std::uint32_t> pixels;
  std::uint32_t* Row(int y) { return pixels.data() + static_cast<ptrdiff_t>(bottomUp ? height - 1 - y : y) * width; }
  const std::uint32_t* Row(int y) const {
    return pixels.data() + static_cast<ptrdiff_t>(bottomUp ? height - 1 - y : y) * width;
  }
};
using HBITMAP = HBITMAP__*;

struct HRGN__ : HGDIOBJ__ {
  HRGN__() : HGDIOBJ__(GdiKind::Region) {}
  std::vector<RECT> rects;  // non-overlapping
};
using HRGN = HRGN__*;

struct HDC__;
using HDC = HDC__*;

struct HICON__;
using HICON = HICON__*;
// An icon: an image and its mask (mask black where the image shows).
struct HICON__ {
  HBITMAP color = nullptr;
  HBITMAP mask = nullptr;
};

// ---- constants -----------------------------------------------------------

constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5, PS_INSIDEFRAME = 6;
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERNPT = 6;

constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
              HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17;

constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
              R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
              R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
                MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;

constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int ALTERNATE = 1, WINDING = 2;

constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
               DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_END_ELLIPSIS = 0x8000;

constexpr UINT ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;

constexpr LONG FW_NORMAL = 400, FW_BOLD = 700;
constexpr BYTE FF_SWISS = 0x20;

constexpr int NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, ERROR_REGION = 0;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_DIFF = 4, RGN_COPY = 5;

constexpr UINT DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3;

constexpr UINT BF_LEFT = 1, BF_TOP = 2, BF_RIGHT = 4, BF_BOTTOM = 8, BF_RECT = 15;
constexpr UINT EDGE_RAISED = 5, EDGE_SUNKEN = 10, EDGE_ETCHED = 6, EDGE_BUMP = 9;

// System colours.
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
              COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
              COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
              COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24, COLOR_STATIC = 25,
              COLOR_STATICTEXT = 26;
constexpr int COLOR_3DFACE = COLOR_BTNFACE, COLOR_3DSHADOW = COLOR_BTNSHADOW, COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
};
using TEXTMETRIC = TEXTMETRICW;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  LONG_PTR lbHatch;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

constexpr DWORD BI_RGB = 0, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;

// ---- objects ---------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
// The brush copies the bitmap's pixels; the bitmap stays the caller's.
HBRUSH CreatePatternBrush(HBITMAP pattern);
HFONT CreateFontIndirectW(const LOGFONTW* lf);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// bits: rows of (width * bitsPerPixel / 8) bytes padded to 16 bits (1 bpp) or as given (32 bpp); may be null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// 24- and 32-bit sections; *bits receives the pixel memory (32-bit 0x00RRGGBB rows;
// a positive height means bottom-up rows, as on the device).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateRectRgnIndirect(const RECT* r);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int GetRgnBox(HRGN rgn, RECT* box);
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ obj);
int GetObjectW(HGDIOBJ obj, int size, void* out);
#define CreateFontIndirect CreateFontIndirectW
#define GetObject GetObjectW

HICON CreateIconFromBitmaps(HBITMAP color, HBITMAP mask);  // copies both
BOOL DestroyIcon(HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// ---- device contexts -------------------------------------------------------

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
constexpr UINT OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7;
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);  // saved < 0: relative to the newest
int SetROP2(HDC dc, int rop);
int GetROP2(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC dc, POINT* org);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);

// Clipping (logical coordinates).
int IntersectClipRect(HDC dc, int l, int t, int r, int b);
int ExcludeClipRect(HDC dc, int l, int t, int r, int b);
int SelectClipRgn(HDC dc, HRGN rgn);  // null: no clipping beyond the device's
int GetClipBox(HDC dc, RECT* box);
BOOL RectVisible(HDC dc, const RECT* r);
BOOL PtVisible(HDC dc, int x, int y);

// ---- drawing ---------------------------------------------------------------

BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT* p);
BOOL Polyline(HDC dc, const POINT* pts, int count);
BOOL Polygon(HDC dc, const POINT* pts, int count);
BOOL PolyPolygon(HDC dc, const POINT* pts, const INT* counts, int rings);
BOOL Rectangle(HDC dc, int l, int t, int r, int b);
BOOL RoundRect(HDC dc, int l, int t, int r, int b, int w, int h);
BOOL Ellipse(HDC dc, int l, int t, int r, int b);
int FillRect(HDC dc, const RECT* r, HBRUSH brush);
int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* r);
BOOL DrawFocusRect(HDC dc, const RECT* r);
BOOL DrawEdge(HDC dc, RECT* r, UINT edge, UINT flags);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);
COLORREF GetPixel(HDC dc, int x, int y);
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
BOOL TransparentImage(HDC dest, int x, int y, int w, int h, HGDIOBJ src, int sx, int sy, int sw, int sh,
                      COLORREF transparent);

// ---- text --------------------------------------------------------------------

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* r, UINT format);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* r, LPCWSTR text, UINT count, const INT* dx);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* dx, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm);
#define DrawText DrawTextW
#define ExtTextOut ExtTextOutW
#define TextOut TextOutW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextExtentPoint GetTextExtentPoint32W
#define GetTextExtentExPoint GetTextExtentExPointW
#define GetTextMetrics GetTextMetricsW

namespace platform {

// A memory device context that draws into its own width x height bitmap and
// logs every drawing call (tests that count calls).
HDC CreateRecordingDC(int width, int height);
struct GdiCall {
  std::string name;          // the function: "LineTo", "Rectangle", "BitBlt" ...
  std::vector<long> args;    // its numeric arguments in order (points as x, y)
  std::u16string text;       // text arguments
  COLORREF penColor = 0;     // the pen, brush and raster operation in force
  int penStyle = 0;
  int penWidth = 0;
  COLORREF brushColor = 0;
  int brushStyle = 0;
  int rop2 = R2_COPYPEN;
  DWORD rop3 = 0;            // blits
};
const std::vector<GdiCall>& RecordedCalls(HDC dc);
int CountRecordedCalls(HDC dc, const std::string& name);
void ClearRecordedCalls(HDC dc);

// The bitmap a memory device context draws into (null for window contexts).
HBITMAP GetSelectedBitmap(HDC dc);
// Copies pixels; the raster of a window DC is the screen's.
HBITMAP CopyBitmap(HBITMAP src);
HBITMAP CopyBitmapRect(HBITMAP src, const RECT& r);

// Glyphs: the font file that serves a face name (fontconfig), for tests and diagnostics.
std::string ResolveFontFile(const CString& faceName, bool bold, bool italic);

}  // namespace platform
