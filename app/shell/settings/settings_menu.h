// The settings menu: the main window's settings page, a tree of big picture
// buttons. The top level shows six groups; a group shows up to nine items;
// an item opens its settings page or dialog and the menu returns to the same
// group. Back climbs one level.
#pragma once

#include <memory>

#include "app/shell/plotmark_view.h"
#include "foundation/ui/image_button.h"

class CSettingsMenuWnd;

// One node of the menu: a group (with children) or an item (with a handler).
class CSettingsMenuNode {
 public:
  static constexpr int kMaxChildren = 9;
  using Handler = void (*)(CSettingsMenuWnd& menu);

  CSettingsMenuNode() = default;
  virtual ~CSettingsMenuNode() = default;

  void SetLabel(const CString& label, int image = 0);
  void SetItem(const CString& label, Handler handler, int image);
  void AddChild(CSettingsMenuNode* child);
  // Empties the child list, children's lists first.
  void ClearChildren();
  void CopyFrom(const CSettingsMenuNode& other);

  CString m_label;
  CSettingsMenuNode* m_parent = nullptr;
  CSettingsMenuNode* m_children[kMaxChildren] = {};
  Handler m_handler = nullptr;
  int m_childCount = 0;
  int m_image = 0;
};

class CSettingsMenuWnd : public CShellPage {
 public:
  static constexpr UINT kWindowId = 906;
  static constexpr UINT kFirstButton = 101;
  static constexpr UINT kBackButton = 110;

  CSettingsMenuWnd();
  ~CSettingsMenuWnd() override;

  BOOL Create(CWnd* parent) override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  void BuildTree();
  void ShowRoot();
  void ShowNode();
  void GoBack();
  const CSettingsMenuNode& GetCurrentNode() const { return m_current; }
  CImageButton& GetButton(int index) { return m_buttons[index]; }
  // Lays the buttons out in the client area.
  void Layout();

 protected:
  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  void CreateButtons();

  CImageButton m_buttons[10];
  CSettingsMenuNode m_root;
  CSettingsMenuNode m_groups[6];
  CSettingsMenuNode m_items[6][CSettingsMenuNode::kMaxChildren];
  CSettingsMenuNode m_current;
  bool m_created = false;
};

// The factory the main window uses for its settings page.
CShellPage* CreateSettingsMenu();
