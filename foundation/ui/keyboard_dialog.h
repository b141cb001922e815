// The on-screen keyboard: a full-screen dialog with large keys on four pages
// (letters, accented letters, symbols, numbers), a shift toggle and a text
// box of its own; and the text box that opens it when the stylus lifts.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_layout.h"

constexpr UINT IDD_KEYBOARD = 29006;
constexpr int IDC_KEYBOARD_TEXT = 101;

class CKeyboardDialog : public CCeDialog {
 public:
  // text: in, the current text; out, the typed text (only on OK).
  CKeyboardDialog(CWnd* parent, CString& text, const CString& caption, UINT limit, bool password, bool numbersFirst);
  ~CKeyboardDialog() override = default;

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The state a test or a screenshot looks at.
  int GetPage() const { return m_page.page; }
  const CString& GetCaption() const { return m_caption; }
  // The caption is the label the box read before it (not one its dialog gave).
  void SetCaptionIsLabel(bool on) { m_captionIsLabel = on; }
  bool IsShiftOn() const { return m_shift; }
  const KeyboardPage& GetKeys() const { return m_page; }
  // The grid as it is laid out in the dialog's client area.
  KeyboardGrid GetGrid() const;
  CEdit& TextBox() { return m_text; }
  // The caption drawn at the top ("KeyboardCaption", id 1 when it is the
  // label read before the box, 0 when the box's dialog gave it) and the keys as the
  // list of shown windows gives them ("KeyboardKey", the index on the page,
  // the cell, the face: "a", "Spc", "123", "Shift" ...), so that a test on a
  // real display reads the caption and taps the keys where the screen shows
  // them.
  std::vector<ShownPart> GetShownParts() const override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void LoadPage(int page);
  void InvertPressedCell();
  void PressKey(const KeyboardKey& key);
  KeyboardGeometry Geometry() const;
  void DrawPicture(CDC& dc, const CBitmapImage& picture, const int cell[4], int dx, int dy);
  // The whole factor by which pictures are enlarged on large screens.
  int PictureScale() const;

  CString& m_result;
  CString m_caption;
  bool m_captionIsLabel = false;
  KeyboardPage m_page;
  CFont m_keyFont;
  CFont m_textFont;
  CFont m_labelFont;
  CFont m_symbolLabelFont;
  bool m_password;
  bool m_shift = false;
  UINT m_limit;
  CBitmapImage m_shiftPicture;
  CBitmapImage m_backspacePicture;
  CRect m_pressed;
  CEdit m_text;
  CImageButton m_okKey;
  CImageButton m_cancelKey;
};

// Runs the keyboard for a text with a caption; true (and the text replaced)
// when the user confirmed.
bool PromptKeyboardText(CWnd* parent, CString& text, const CString& caption, UINT limit = 255, bool password = false,
                        bool numbersFirst = false);

// A text box that opens the keyboard when the stylus lifts from it.
class CKeyboardEdit : public CEdit {
 public:
  CKeyboardEdit();
  ~CKeyboardEdit() override = default;

  void SetCaption(LPCWSTR caption) {
    m_caption = caption ? caption : u"";
    m_captionIsLabel = false;
  }
  const CString& GetCaption() const { return m_caption; }
  void SetNumbersFirst(bool on) { m_numbersFirst = on; }
  bool IsKeyboardOn() const { return m_keyboardOn; }
  void SetKeyboardOn(bool on) { m_keyboardOn = on; }

 protected:
  void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  bool m_keyboardOn;
  bool m_numbersFirst = false;
  CString m_caption;
  bool m_captionIsLabel = false;  // taken from the label before it at a tap
};

// A combo box whose edit part (a drop-down combo box's box left of its
// arrow) opens the keyboard when the stylus lifts from it, with the text
// shown; what is typed there becomes the box's text, as if typed into it
// (the parent hears CBN_EDITCHANGE). The arrow drops the list as before.
class CKeyboardComboBox : public CComboBox {
 public:
  CKeyboardComboBox();
  ~CKeyboardComboBox() override = default;

  void SetCaption(LPCWSTR caption) {
    m_caption = caption ? caption : u"";
    m_captionIsLabel = false;
  }
  const CString& GetCaption() const { return m_caption; }

 protected:
  void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  bool m_keyboardOn;
  CString m_caption;
  bool m_captionIsLabel = false;  // taken from the label before it at a tap
};
