// The program's big owner-drawn buttons for stylus use: a picture, a
// caption, or both, with a pressed look that the button tracks itself.
#pragma once

#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/toolkit_layout.h"
#include "platform/ui/controls.h"

class CImageButton : public CButton {
 public:
  CImageButton();
  ~CImageButton() override = default;

  // Makes the window: child, visible and owner-drawn, centred unless the
  // style aligns it; id 1 (OK) becomes 9901. The button's bold font is set.
  BOOL Create(LPCWSTR caption, DWORD style, const RECT& r, CWnd* parent, UINT id);

  // Keeps the id, name and drawing flags, empties the caption and loads the
  // picture recoloured; true when a picture is now held.
  BOOL SetImage(UINT id, LPCWSTR name, UINT drawingFlags);
  BOOL SetImageById(UINT id, UINT drawingFlags) { return SetImage(id, u"", drawingFlags); }
  // The picture shown while disabled (else made from the picture when needed).
  BOOL SetStateImage(UINT id, LPCWSTR name);
  BOOL SetStateImageById(UINT id) { return SetStateImage(id, u""); }
  // The caption drawn beside the picture.
  void SetText(LPCWSTR text) { m_caption = text; }
  const CString& GetText() const { return m_caption; }
  // Resizes the window to the picture (+ 2 unless flag 4, + 1 with the raised frame).
  void SizeToImage();
  // Binds a template's button of the dialog to this object as a picture
  // button: it is drawn by this object (owner-drawn whatever style the template
  // gave it), shows the picture and is sized to it; true when the button and
  // its picture were found.
  BOOL AttachPicture(CWnd* dialog, UINT controlId, UINT imageId, LPCWSTR imageName);
  // Shows the picture enlarged by a whole factor (large screens); 1 by default.
  void SetImageScale(int scale) { m_scale = scale < 1 ? 1 : scale; }
  int GetImageScale() const { return m_scale; }

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  const CBitmapImage& GetImage() const { return m_image; }
  const CBitmapImage& GetDisabledImage() const { return m_disabledImage; }
  UINT GetDrawingFlags() const { return m_flags; }
  bool IsTracking() const { return m_tracking; }
  bool IsPointerInside() const { return m_inside; }

 protected:
  void PreSubclassWindow() override;
  void OnLButtonDown(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDblClk(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void BeginTracking();
  void EndTracking();
  void DrawCaption(CDC* dc, const CString& text, RECT r, UINT format, bool disabled);

  CBitmapImage m_image;
  CBitmapImage m_disabledImage;
  UINT m_resourceId = 0;
  CString m_resourceName;
  UINT m_flags = 0;
  bool m_sizedToImage = false;
  CString m_caption;
  COLORREF m_face;
  CFont m_font;
  int m_scale = 1;
  bool m_tracking = false;
  bool m_inside = false;
  CRect m_pressedArea;
};
