// The tree view control (SysTreeView32) with its label editor, and CTreeCtrl.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/ui/ctl_util.h"

namespace platform::ui {
namespace {

// Nodes are owned through the raw pointers in children and are freed by Free or Delete. The
// address of a node doubles as its HTREEITEM. The parent is null for the built-in root alone, and
// the code that climbs the tree stops there.
struct TreeNode {
  std::u16string text;
  int image = 0, selImage = 0;
  LPARAM param = 0;
  UINT state = 0;
  // Counts only while children is empty. Once there are real children, the value reported to
  // callers is 1.
  int cChildren = 0;  // the item says it has children (I_CHILDRENCALLBACK not used)
  TreeNode* parent = nullptr;
  std::vector<TreeNode*> children;
};

class LabelEditWnd;

// Handles from outside are turned into nodes by N. A notification can run code in the parent that
// deletes items or the window itself, so IsWindow and N are asked again at many points after one;
// keep that in mind when adding a step behind NotifyParent.
class TreeViewProc : public ClassProc {
 public:
  TreeViewProc() { root_.state = TVIS_EXPANDED; }
  ~TreeViewProc() override { Free(&root_); }

  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override;
  void EndEdit(HWND w, bool cancel);
  // The labels of the rows in view, as far as they show left of the scroll
  // bar (id 1 marks the selected one), and the scroll bar's halves that turn
  // a page up and down ("ScrollPage", "up" and "down") when it is shown.
  std::vector<ShownPart> Parts(HWND w) const override {
    std::vector<ShownPart> parts;
    const std::vector<TreeNode*> rows = Rows();
    const RECT client = Client(w);
    // Counts whole rows, so a row cut off at the bottom edge yields no parts although Paint draws
    // it. In a client area lower than one row the count is 0 and the list has no rows at all.
    const int page = client.bottom / RowH(w);
    const int sw = static_cast<int>(rows.size()) > std::max(1, page) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    for (int i = std::max(0, top_); i < static_cast<int>(rows.size()) && i < top_ + page; ++i) {
      TreeNode* n = rows[static_cast<size_t>(i)];
      RECT label = ItemRect(w, n, true);
      label.right = std::min(label.right, client.right - sw);
      if (label.right <= label.left) continue;  // the row's label lies beyond the view
      parts.push_back({"TreeItem", n == sel_ ? 1u : 0u, label, n->text});
      // The button that opens or closes a row with children (id 1: open).
      if ((State(w) && (State(w)->style & TVS_HASBUTTONS)) && (!n->children.empty() || n->cChildren)) {
        // The button column is the 16 pixels from the indent on, the same span in which Hit
        // reports TVHT_ONITEMBUTTON.
        const int x0 = Indent(w, n);
        parts.push_back({"TreeButton", (n->state & TVIS_EXPANDED) ? 1u : 0u, RECT{x0, label.top, x0 + 16, label.bottom},
                         n->text});
      }
    }
    if (sw) {
      // The two halves follow the split at client.bottom / 2 by which WM_LBUTTONDOWN chooses the
      // direction; change both together.
      parts.push_back({"ScrollPage", 0, RECT{client.right - sw, 0, client.right, client.bottom / 2}, u"up"});
      parts.push_back({"ScrollPage", 0, RECT{client.right - sw, client.bottom / 2, client.right, client.bottom}, u"down"});
    }
    return parts;
  }

 private:
  static HTREEITEM H(TreeNode* n) { return reinterpret_cast<HTREEITEM>(n); }
  // Checks a handle by looking for its address in the whole tree, so a stale handle is compared
  // but not dereferenced. Null and TVI_ROOT give null as well, so a caller that accepts the root
  // must test for it before calling. The cost grows with the number of items.
  TreeNode* N(HTREEITEM h) {
    if (!h || h == TVI_ROOT) return nullptr;
    auto* n = reinterpret_cast<TreeNode*>(h);
    return Known(&root_, n) ? n : nullptr;
  }
  static bool Known(TreeNode* at, TreeNode* n) {
    for (TreeNode* c : at->children)
      if (c == n || Known(c, n)) return true;
    return false;
  }
  // Deletes the descendants but not n itself, since the outermost call gets root_, which is a
  // member. No notifications are sent, unlike in Delete.
  static void Free(TreeNode* n) {
    for (TreeNode* c : n->children) {
      Free(c);
      delete c;
    }
    n->children.clear();
  }
  // Walks depth first, with a parent ahead of its children. If A is open with A1 and A2, and B
  // follows it, the result is A, A1, A2, B, and the position in it is the row number.
  void Visible(TreeNode* n, std::vector<TreeNode*>& out) const {
    for (TreeNode* c : n->children) {
      out.push_back(c);
      if (c->state & TVIS_EXPANDED) Visible(c, out);
    }
  }
  // Built anew on each call, so opening, sorting or deleting needs no cache to be updated. The
  // pointers in the result last only as long as the nodes do, so fetch the rows again after a
  // notification.
  std::vector<TreeNode*> Rows() const {
    std::vector<TreeNode*> out;
    Visible(const_cast<TreeNode*>(&root_), out);
    return out;
  }
  static int Level(TreeNode* n) {
    int l = 0;
    // Stops below the root: an item at the top has root_ as its parent, which has none itself, and
    // gets 0; its child gets 1.
    for (TreeNode* p = n->parent; p && p->parent; p = p->parent) ++l;
    return l;
  }
  int RowH(HWND w) const {
    int h = LineHeight(w) + 2;
    // The taller of text and image decides. With a line height of 13 and images of 16 the values
    // are 15 and 18, so rows are 18 high.
    if (list_) h = std::max(h, list_->cy + 2);
    return h;
  }
  // Gives the left edge of the button column; image and label follow 16 pixels further on. An item
  // at level 2 starts at 32, or at 48 with TVS_LINESATROOT.
  int Indent(HWND w, TreeNode* n) const {
    WindowState* s = State(w);
    int x = Level(n) * 16;
    if (s->style & TVS_LINESATROOT) x += 16;
    return x;
  }
  void FillItem(TreeNode* n, TVITEMW& it) const {
    it.hItem = H(n);
    it.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE | TVIF_HANDLE | TVIF_CHILDREN;
    // Points into the node's own string without copying it, so the filled item is good only while
    // the node lives and its text is unchanged.
    it.pszText = const_cast<LPWSTR>(n->text.c_str());
    it.cchTextMax = static_cast<int>(n->text.size());
    it.iImage = n->image;
    it.iSelectedImage = n->selImage;
    it.lParam = n->param;
    it.state = n->state;
    it.stateMask = 0xffff;
    it.cChildren = n->children.empty() ? n->cChildren : 1;
  }
  // Any code other than TVE_EXPAND and TVE_COLLAPSE toggles. A node already in the wanted state
  // counts as success and sends nothing. Otherwise the parent is asked first and can refuse with a
  // nonzero answer, and it is told again once the state has changed.
  bool Expand(HWND w, TreeNode* n, UINT code, UINT action) {
    if (!n) return false;
    bool expanded = (n->state & TVIS_EXPANDED) != 0;
    bool want = code == TVE_EXPAND ? true : code == TVE_COLLAPSE ? false : !expanded;
    if (want == expanded) return true;
    NMTREEVIEW nm{};
    nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
    (void)action;
    FillItem(n, nm.itemNew);
    if (NotifyParent(w, &nm.hdr, TVN_ITEMEXPANDING)) return false;
    // The handler of TVN_ITEMEXPANDING may have deleted this item or destroyed the window, so both
    // are looked up again before the node is written to.
    if (!IsWindow(w) || !N(H(n))) return false;
    if (want) n->state |= TVIS_EXPANDED;
    else n->state &= ~TVIS_EXPANDED;
    // Collapsing shortens the list of rows, which can leave top_ too far down.
    ClampTop(w);
    // A collapsed branch cannot hold the selection.
    if (!want && sel_ && sel_ != n) {
      // Climbs from the selected item; meeting n on the way means that the selection is about to
      // be hidden, and it moves to n. If the parent refuses that change, the branch stays
      // collapsed all the same.
      for (TreeNode* p = sel_->parent; p; p = p->parent)
        if (p == n) {
          Select(w, n, TVC_UNKNOWN);
          break;
        }
    }
    NMTREEVIEW done{};
    done.action = nm.action;
    FillItem(n, done.itemNew);
    NotifyParent(w, &done.hdr, TVN_ITEMEXPANDED);
    if (IsWindow(w)) InvalidateRect(w, nullptr, TRUE);
    return true;
  }
  // A null n clears the selection. The order is TVN_SELCHANGING, which can refuse, then the change
  // of state, then TVN_SELCHANGED. Selecting the current item again succeeds without either
  // notification.
  bool Select(HWND w, TreeNode* n, UINT action) {
    if (n == sel_) return true;
    NMTREEVIEW nm{};
    nm.action = action;
    if (sel_) FillItem(sel_, nm.itemOld);
    if (n) FillItem(n, nm.itemNew);
    if (NotifyParent(w, &nm.hdr, TVN_SELCHANGING)) return false;
    if (!IsWindow(w)) return false;
    // Read again after the notification: if the handler deleted the selected item, Delete has set
    // sel_ to null and there is no old node to touch.
    if (sel_) sel_->state &= ~TVIS_SELECTED;
    TreeNode* old = sel_;
    sel_ = n;
    if (n) n->state |= TVIS_SELECTED;
    NMTREEVIEW done{};
    done.action = action;
    if (old && N(H(old))) FillItem(old, done.itemOld);
    if (n) FillItem(n, done.itemNew);
    NotifyParent(w, &done.hdr, TVN_SELCHANGED);
    if (IsWindow(w)) InvalidateRect(w, nullptr, TRUE);
    return true;
  }
  void EnsureVisible(HWND w, TreeNode* n) {
    std::vector<TreeNode*> chain;
    for (TreeNode* p = n->parent; p && p->parent; p = p->parent) chain.push_back(p);
    // The chain was gathered from the nearest ancestor upwards and is walked backwards, so the
    // outermost branch opens first. The parent may refuse one of them; the item is then missing
    // from the rows and the view does not scroll.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) Expand(w, *it, TVE_EXPAND, TVC_UNKNOWN);
    auto rows = Rows();
    auto at = std::find(rows.begin(), rows.end(), n);
    if (at == rows.end()) return;
    int i = static_cast<int>(at - rows.begin());
    int page = std::max(1, Client(w).bottom / RowH(w));
    // Scrolls by the least amount that shows the row. With a page of 10 and top_ at 0, row 14
    // gives 14 - 10 + 1 = 5, so rows 5 to 14 are in view.
    if (i < top_) top_ = i;
    if (i >= top_ + page) top_ = i - page + 1;
    InvalidateRect(w, nullptr, TRUE);
  }
  // The view starts no lower than where its last row fills it: no rows are
  // hidden above a view that has room for them, out of the scroll bar's reach
  // (the bar shows only when the rows do not all fit).
  void ClampTop(HWND w) {
    const int page = std::max(1, Client(w).bottom / RowH(w));
    // With 12 rows and a page of 10, a top_ of 5 becomes 2. With 4 rows the limit would be -6, and
    // the outer max makes it 0.
    top_ = std::max(0, std::min(top_, static_cast<int>(Rows().size()) - page));
  }
  // An item under a collapsed branch has no row and gets an empty rectangle, which TVM_GETITEMRECT
  // turns into failure. Rows above the view get negative coordinates. With top_ at 5 and rows 18
  // high, row 7 spans 36 to 54.
  RECT ItemRect(HWND w, TreeNode* n, bool textOnly) const {
    auto rows = Rows();
    auto at = std::find(rows.begin(), rows.end(), n);
    if (at == rows.end()) return RECT{0, 0, 0, 0};
    int row = static_cast<int>(at - rows.begin()) - top_;
    int h = RowH(w);
    RECT r{0, row * h, Client(w).right, (row + 1) * h};
    if (textOnly) {
      // Skips the button column, then the image and a gap of 2. At an indent of 16 with images 16
      // wide, the label starts at 16 + 16 + 18 = 50. Paint places its text box by the same sum.
      int x = Indent(w, n) + 16 + (list_ ? list_->cx + 2 : 0);
      r.left = x;
      r.right = x + TextWidth(w, n->text) + 4;
    }
    return r;
  }
  // Finds the item by the row alone, so a point left or right of the label still returns it, and
  // only the flags tell where it lies. Everything to the right of the image, even past the end of
  // the text, counts as the label.
  TreeNode* Hit(HWND w, POINT p, UINT* flags) const {
    auto rows = Rows();
    int i = top_ + p.y / RowH(w);
    // The test of p.y is needed because integer division rounds towards zero: -5 / 18 is 0, which
    // would hit the top row.
    if (p.y < 0 || i < 0 || i >= static_cast<int>(rows.size())) {
      if (flags) *flags = TVHT_NOWHERE;
      return nullptr;
    }
    TreeNode* n = rows[static_cast<size_t>(i)];
    int x0 = Indent(w, n);
    if (flags) {
      if (p.x >= x0 && p.x < x0 + 16) *flags = TVHT_ONITEMBUTTON;
      else if (list_ && p.x >= x0 + 16 && p.x < x0 + 16 + list_->cx) *flags = TVHT_ONITEMICON;
      else if (p.x >= x0 + 16) *flags = TVHT_ONITEMLABEL;
      else *flags = TVHT_NOWHERE;
    }
    return n;
  }
  void Delete(HWND w, TreeNode* n) {
    // Goes through a copy because each nested call erases its node from n->children. Descendants
    // go first, so the parent window hears of a child before the item that holds it.
    for (TreeNode* c : std::vector<TreeNode*>(n->children)) Delete(w, c);
    // For the root only the descendants are deleted, which is how the whole tree is emptied.
    if (n == &root_) return;
    NMTREEVIEW nm{};
    FillItem(n, nm.itemOld);
    // Sent while the node is still in the tree, so the handler can read the item and release what
    // its lParam refers to.
    NotifyParent(w, &nm.hdr, TVN_DELETEITEM);
    // Drops the references before the node is freed. No TVN_SELCHANGED is sent for a selection
    // lost this way, and a label editor still open stays until EndEdit, which then finds no item
    // to rename.
    if (sel_ == n) sel_ = nullptr;
    if (editing_ == n) editing_ = nullptr;
    std::erase(n->parent->children, n);
    delete n;
  }
  void Paint(HWND w, WindowState* s);

  TreeNode root_;
  TreeNode* sel_ = nullptr;
  TreeNode* editing_ = nullptr;
  // Set while a label is being edited. It is cleared before the editor is destroyed, because the
  // loss of focus calls EndEdit again.
  HWND edit_ = nullptr;
  HIMAGELIST list_ = nullptr;
  // The index in Rows() of the first row shown; the view scrolls by whole rows.
  int top_ = 0;
};

// The label editor: an edit control that ends the edit on Enter, Escape or focus loss.
class LabelEditWnd : public CEdit {
 public:
  // Must be set before the editor is created, since End finds the tree's TreeViewProc through it.
  HWND tree = nullptr;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    // Claims all keys, so that a dialog's keyboard handling leaves Enter and Escape to the editor.
    if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    if (msg == WM_CHAR && (wp == 13 || wp == 27)) {
      End(wp == 27);
      return 0;
    }
    if (msg == WM_KILLFOCUS) {
      // The base class runs first and its result is kept in a local, because End can destroy this
      // window and with it the object. No member may be used after End.
      LRESULT r = CWnd::WindowProc(msg, wp, lp);
      End(false);
      return r;
    }
    return CWnd::WindowProc(msg, wp, lp);
  }
  void End(bool cancel) {
    WindowState* ts = State(tree);
    if (!ts) return;
    if (auto* p = dynamic_cast<TreeViewProc*>(ts->proc.get())) p->EndEdit(tree, cancel);
  }

 protected:
  // The object lives as long as its window and must come from new.
  void PostNcDestroy() override { delete this; }
};

LRESULT TreeViewProc::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  WindowState* s = State(w);
  switch (msg) {
    case TVM_INSERTITEM: {
      auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lp);
      if (!ins) return 0;
      // No parent and TVI_ROOT both mean the top level, while an unknown handle makes the
      // insertion fail.
      TreeNode* parent = ins->hParent == TVI_ROOT || !ins->hParent ? &root_ : N(ins->hParent);
      if (!parent) return 0;
      auto* n = new TreeNode;
      const TVITEMW& it = ins->item;
      if (it.mask & TVIF_TEXT) n->text = TextOf(it.pszText);
      if (it.mask & TVIF_IMAGE) n->image = it.iImage;
      // An item inserted without a selected image shows its normal one when selected.
      n->selImage = (it.mask & TVIF_SELECTEDIMAGE) ? it.iSelectedImage : n->image;
      if (it.mask & TVIF_PARAM) n->param = it.lParam;
      // The selected bit is dropped because sel_ says which item is selected, and Select changes
      // the two together.
      if (it.mask & TVIF_STATE) n->state = it.state & it.stateMask & ~TVIS_SELECTED;
      if (it.mask & TVIF_CHILDREN) n->cChildren = it.cChildren;
      n->parent = parent;
      auto& kids = parent->children;
      if (ins->hInsertAfter == TVI_FIRST) {
        kids.insert(kids.begin(), n);
      } else if (ins->hInsertAfter == TVI_SORT) {
        // Places the item before the first sibling that compares greater, so after equal ones. The
        // result is in order only if the siblings already were.
        auto at = std::find_if(kids.begin(), kids.end(), [&](TreeNode* c) { return CompareText(c->text, n->text) > 0; });
        kids.insert(at, n);
      } else {
        // TVI_LAST and handles that are not among these siblings are not found, and the item goes
        // to the end. With A, B, C and B given, it lands between B and C.
        auto at = std::find(kids.begin(), kids.end(), reinterpret_cast<TreeNode*>(ins->hInsertAfter));
        kids.insert(at == kids.end() ? kids.end() : at + 1, n);
      }
      InvalidateRect(w, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(H(n));
    }
    case TVM_DELETEITEM: {
      auto h = reinterpret_cast<HTREEITEM>(lp);
      if (h == TVI_ROOT || !h) {
        Delete(w, &root_);
        top_ = 0;
      } else if (TreeNode* n = N(h)) {
        Delete(w, n);
        ClampTop(w);
      } else {
        return FALSE;
      }
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    }
    // The mask keeps the basic action and drops modifier bits such as TVE_COLLAPSERESET, so
    // collapsing keeps the children in the tree.
    case TVM_EXPAND: return Expand(w, N(reinterpret_cast<HTREEITEM>(lp)), static_cast<UINT>(wp) & 3, TVC_UNKNOWN) ? TRUE : FALSE;
    case TVM_GETNEXTITEM: {
      TreeNode* n = N(reinterpret_cast<HTREEITEM>(lp));
      TreeNode* r = nullptr;
      switch (wp) {
        case TVGN_ROOT: r = root_.children.empty() ? nullptr : root_.children.front(); break;
        case TVGN_CHILD: {
          TreeNode* p = n ? n : &root_;
          r = p->children.empty() ? nullptr : p->children.front();
          break;
        }
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
          if (!n) break;
          auto& sib = n->parent->children;
          auto at = std::find(sib.begin(), sib.end(), n);
          if (wp == TVGN_NEXT && at + 1 != sib.end()) r = *(at + 1);
          if (wp == TVGN_PREVIOUS && at != sib.begin()) r = *(at - 1);
          break;
        }
        // An item at the top level reports no parent, so the internal root is never handed out
        // here.
        case TVGN_PARENT: r = n && n->parent != &root_ ? n->parent : nullptr; break;
        case TVGN_CARET: r = sel_; break;
        case TVGN_FIRSTVISIBLE: {
          auto rows = Rows();
          r = top_ < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(top_)] : nullptr;
          break;
        }
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
          // Visible here means not hidden by a collapsed branch; the neighbour may still lie
          // outside the scrolled view.
          auto rows = Rows();
          auto at = std::find(rows.begin(), rows.end(), n);
          if (at == rows.end()) break;
          if (wp == TVGN_NEXTVISIBLE && at + 1 != rows.end()) r = *(at + 1);
          if (wp == TVGN_PREVIOUSVISIBLE && at != rows.begin()) r = *(at - 1);
          break;
        }
        default: break;
      }
      return reinterpret_cast<LRESULT>(r ? H(r) : nullptr);
    }
    case TVM_SELECTITEM: {
      TreeNode* n = N(reinterpret_cast<HTREEITEM>(lp));
      if (wp == TVGN_FIRSTVISIBLE) {
        if (!n) return FALSE;
        EnsureVisible(w, n);
        auto rows = Rows();
        auto at = std::find(rows.begin(), rows.end(), n);
        // Puts the item in the top row as far as ClampTop allows: with 12 rows and a page of 10,
        // asking for row 8 ends with top_ at 2.
        if (at != rows.end()) top_ = static_cast<int>(at - rows.begin());
        ClampTop(w);
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      // A null handle clears the selection, but a handle that is not in the tree must not do so.
      if (lp && !n) return FALSE;
      // The item the program selects is shown: the branches above it open
      // and the view scrolls to it, as the system's tree does.
      if (n) {
        EnsureVisible(w, n);
        if (!IsWindow(w) || !N(H(n))) return FALSE;
      }
      return Select(w, n, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_GETITEM:
    case TVM_SETITEM: {
      auto* it = reinterpret_cast<TVITEMW*>(lp);
      if (!it) return FALSE;
      TreeNode* n = N(it->hItem);
      if (!n) return FALSE;
      if (msg == TVM_GETITEM) {
        if (it->mask & TVIF_TEXT) CopyOut(n->text, it->pszText, it->cchTextMax);
        if (it->mask & TVIF_IMAGE) it->iImage = n->image;
        if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selImage;
        if (it->mask & TVIF_PARAM) it->lParam = n->param;
        // An empty stateMask reads as a request for the low 16 bits.
        if (it->mask & TVIF_STATE) it->state = n->state & (it->stateMask ? it->stateMask : 0xffff);
        if (it->mask & TVIF_CHILDREN) it->cChildren = n->children.empty() ? n->cChildren : 1;
        return TRUE;
      }
      if (it->mask & TVIF_TEXT) n->text = TextOf(it->pszText);
      if (it->mask & TVIF_IMAGE) n->image = it->iImage;
      if (it->mask & TVIF_SELECTEDIMAGE) n->selImage = it->iSelectedImage;
      if (it->mask & TVIF_PARAM) n->param = it->lParam;
      if (it->mask & TVIF_CHILDREN) n->cChildren = it->cChildren;
      if (it->mask & TVIF_STATE) {
        UINT keep = TVIS_SELECTED;
        // Bits outside the mask keep their old value and the others come from the caller, except
        // TVIS_SELECTED, which always stays as it was. Selecting an item takes TVM_SELECTITEM.
        n->state = (n->state & (~it->stateMask | keep)) | (it->state & it->stateMask & ~keep);
      }
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    }
    case TVM_GETCOUNT: {
      // Counts all descendants, those in collapsed branches too, but not the root. The lambda
      // calls itself, which is why it has a std::function to go by.
      std::function<int(TreeNode*)> count = [&](TreeNode* n) {
        int c = 0;
        for (TreeNode* k : n->children) c += 1 + count(k);
        return c;
      };
      return count(&root_);
    }
    case TVM_SETIMAGELIST: {
      HIMAGELIST old = list_;
      if (wp == TVSIL_NORMAL) list_ = reinterpret_cast<HIMAGELIST>(lp);
      InvalidateRect(w, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_ENSUREVISIBLE: {
      TreeNode* n = N(reinterpret_cast<HTREEITEM>(lp));
      if (!n) return FALSE;
      EnsureVisible(w, n);
      return TRUE;
    }
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
      TreeNode* p = &root_;
      std::function<bool(TreeNode*, TreeNode*)> less;
      if (msg == TVM_SORTCHILDREN) {
        HTREEITEM h = reinterpret_cast<HTREEITEM>(lp);
        if (h && h != TVI_ROOT) p = N(h);
        less = [](TreeNode* a, TreeNode* b) { return CompareText(a->text, b->text) < 0; };
      } else {
        auto* sc = reinterpret_cast<TVSORTCB*>(lp);
        if (!sc || !sc->lpfnCompare) return FALSE;
        if (sc->hParent && sc->hParent != TVI_ROOT) p = N(sc->hParent);
        PFNTVCOMPARE fn = sc->lpfnCompare;
        LPARAM data = sc->lParam;
        // The callback gets the lParam values of the two items, not their handles.
        less = [fn, data](TreeNode* a, TreeNode* b) { return fn(a->param, b->param, data) < 0; };
      }
      if (!p) return FALSE;
      // Sorts the direct children only, and items that compare equal keep their order.
      std::stable_sort(p->children.begin(), p->children.end(), less);
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    }
    case TVM_EDITLABEL: {
      TreeNode* n = N(reinterpret_cast<HTREEITEM>(lp));
      if (!n) return 0;
      // An edit in progress ends first, with its text offered to the parent and not cancelled.
      if (edit_) EndEdit(w, false);
      NMTVDISPINFO di{};
      FillItem(n, di.item);
      if (NotifyParent(w, &di.hdr, TVN_BEGINLABELEDIT)) return 0;
      if (!IsWindow(w) || !N(H(n))) return 0;
      EnsureVisible(w, n);
      RECT r = ItemRect(w, n, true);
      // Leaves room for typing: 20 pixels beyond the label and at least 60 in all. A label from 50
      // to 80 gets an editor from 50 to 110.
      r.right = std::max(r.right + 20, r.left + 60);
      auto* e = new LabelEditWnd;
      e->tree = w;
      if (!e->CreateEx(0, u"EDIT", n->text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left,
                       r.top, r.right - r.left, r.bottom - r.top, w, 1)) {
        delete e;
        return 0;
      }
      SendMessageW(e->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont(w)), 0);
      // Both fields are set before the editor takes the focus, so an EndEdit caused by losing it
      // finds the edit under way.
      editing_ = n;
      edit_ = e->m_hWnd;
      SetFocus(edit_);
      SendMessageW(edit_, EM_SETSEL, 0, -1);
      return reinterpret_cast<LRESULT>(edit_);
    }
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(edit_);
    case TVM_ENDEDITLABELNOW:
      if (!edit_) return FALSE;
      EndEdit(w, wp != 0);
      return TRUE;
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
      if (!info) return 0;
      TreeNode* n = Hit(w, info->pt, &info->flags);
      info->hItem = n ? H(n) : nullptr;
      return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return FALSE;
      // The caller passes the handle in the first bytes of the rectangle, so it must be read
      // before the result is written over it. On failure the rectangle is left unchanged.
      TreeNode* n = N(*reinterpret_cast<HTREEITEM*>(lp));
      if (!n) return FALSE;
      RECT ir = ItemRect(w, n, wp != 0);
      if (IsRectEmpty(&ir)) return FALSE;
      *r = ir;
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Taking the focus ends a label edit in progress before the click is handled, through the
      // editor's WM_KILLFOCUS.
      SetFocus(w);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT cr = Client(w);
      int page = std::max(1, cr.bottom / RowH(w));
      int total = static_cast<int>(Rows().size());
      int sw = total > page ? GetSystemMetrics(SM_CXVSCROLL) : 0;
      if (sw && p.x >= cr.right - sw) {
        // Turns a whole page and stops at total - page. With 25 rows and a page of 10, clicks in
        // the lower half take top_ from 0 to 10 and then to 15.
        top_ = p.y < cr.bottom / 2 ? std::max(0, top_ - page) : std::min(total - page, top_ + page);
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      }
      UINT flags = 0;
      TreeNode* n = Hit(w, p, &flags);
      if (msg == WM_LBUTTONDBLCLK) {
        NMHDR h{};
        // A nonzero answer to NM_DBLCLK suppresses the toggle. The item is looked up again because
        // the handler may have deleted it.
        if (!NotifyParent(w, &h, NM_DBLCLK) && n && IsWindow(w) && N(H(n))) Expand(w, n, TVE_TOGGLE, TVC_BYMOUSE);
        return 0;
      }
      // A click on the button of an item with children only toggles it: the selection stays and no
      // NM_CLICK is sent.
      if (n && flags == TVHT_ONITEMBUTTON && (!n->children.empty() || n->cChildren)) {
        Expand(w, n, TVE_TOGGLE, TVC_BYMOUSE);
        return 0;
      }
      if (n) Select(w, n, TVC_BYMOUSE);
      if (!IsWindow(w)) return 0;
      NMHDR h{};
      NotifyParent(w, &h, NM_CLICK);
      return 0;
    }
    case WM_KEYDOWN: {
      auto rows = Rows();
      if (rows.empty()) return 0;
      auto at = std::find(rows.begin(), rows.end(), sel_);
      // Without a selected row the index is -1, so Down gives 0, and Up gives max(0, -2) = 0:
      // either key selects the first row.
      int i = at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
      if (wp == VK_DOWN) i = std::min(static_cast<int>(rows.size()) - 1, i + 1);
      else if (wp == VK_UP) i = std::max(0, i - 1);
      else if (wp == VK_RIGHT && sel_) return Expand(w, sel_, TVE_EXPAND, TVC_BYKEYBOARD), 0;
      else if (wp == VK_LEFT && sel_) return Expand(w, sel_, TVE_COLLAPSE, TVC_BYKEYBOARD), 0;
      else return 0;
      Select(w, rows[static_cast<size_t>(std::max(0, i))], TVC_BYKEYBOARD);
      if (IsWindow(w) && sel_) EnsureVisible(w, sel_);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    // The colour of the selection depends on the focus, so both changes need a repaint.
    case WM_KILLFOCUS: InvalidateRect(w, nullptr, FALSE); return 0;
    // A taller window may have room for rows above top_, which ClampTop brings back into view.
    case WM_SIZE: ClampTop(w); return DefaultProc(w, msg, wp, lp);
    case WM_DESTROY:
      if (edit_) {
        HWND e = edit_;
        // Cleared first, so that the EndEdit set off when the editor loses the focus returns at
        // once and sends no TVN_ENDLABELEDIT.
        edit_ = nullptr;
        editing_ = nullptr;
        DestroyWindow(e);
      }
      // Each item still gets its TVN_DELETEITEM here; the destructor's Free would drop them
      // without one.
      Delete(w, &root_);
      return 0;
    // Paint fills the whole client area itself, so erasing beforehand would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(w, s); return 0;
    default: return DefaultProc(w, msg, wp, lp);
  }
}

void TreeViewProc::EndEdit(HWND w, bool cancel) {
  if (!edit_) return;
  HWND e = edit_;
  TreeNode* n = editing_;
  // Cleared before the focus moves and the window goes, since both can lead back here through the
  // editor's WM_KILLFOCUS. The text is read while the window still exists.
  edit_ = nullptr;
  editing_ = nullptr;
  std::u16string text = WindowText(e);
  if (GetFocus() == e) SetFocus(w);
  DestroyWindow(e);
  // The item may have been deleted during the edit; the editor is gone by now and there is nothing
  // to report.
  if (!n || !N(H(n))) return;
  NMTVDISPINFO di{};
  FillItem(n, di.item);
  di.item.mask = TVIF_TEXT | TVIF_HANDLE | TVIF_PARAM;
  // A null text tells the parent that the edit was cancelled.
  di.item.pszText = cancel ? nullptr : text.data();
  di.item.cchTextMax = static_cast<int>(text.size());
  LRESULT accept = NotifyParent(w, &di.hdr, TVN_ENDLABELEDIT);
  // The label changes only if the parent answered nonzero, and only if window and item outlived
  // the notification.
  if (!cancel && accept && IsWindow(w) && N(H(n))) {
    n->text = text;
    InvalidateRect(w, nullptr, TRUE);
  }
}

void TreeViewProc::Paint(HWND w, WindowState* s) {
  // The qualified name is needed because the member function Paint hides the helper class.
  platform::ui::Paint p(w);
  RECT r = Client(w);
  HBRUSH bk = ControlColors(w, p.dc, WM_CTLCOLOREDIT);
  FillRect(p.dc, &r, bk);
  auto rows = Rows();
  int h = RowH(w);
  int page = std::max(1, r.bottom / h);
  int sw = static_cast<int>(rows.size()) > page ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  bool focus = HasFocus(w);
  HPEN dotted = CreatePen(PS_DOT, 1, GetSysColor(COLOR_BTNSHADOW));
  // Runs until a row starts below the client area, so a partly visible last row is drawn too.
  for (int i = top_; i < static_cast<int>(rows.size()); ++i) {
    int y = (i - top_) * h;
    if (y >= r.bottom) break;
    TreeNode* n = rows[static_cast<size_t>(i)];
    int x = Indent(w, n);
    int cy = y + h / 2;
    bool hasKids = !n->children.empty() || n->cChildren;
    if (s->style & TVS_HASLINES) {
      HGDIOBJ old = SelectObject(p.dc, dotted);
      if (n->parent != &root_ || (s->style & TVS_LINESATROOT)) {
        MoveToEx(p.dc, x + 8, cy, nullptr);
        LineTo(p.dc, x + 16, cy);
        MoveToEx(p.dc, x + 8, y, nullptr);
        bool last = n->parent->children.back() == n;
        // The last child's line stops at mid-row and forms a corner; for the others it runs on to
        // the next sibling.
        LineTo(p.dc, x + 8, last ? cy : y + h);
      }
      SelectObject(p.dc, old);
    }
    if ((s->style & TVS_HASBUTTONS) && hasKids && (n->parent != &root_ || (s->style & TVS_LINESATROOT))) {
      // A box of 9 by 9 pixels around (x + 8, cy), the point where the dotted lines meet. The
      // horizontal stroke is always drawn, and the vertical one turns it into a plus while the
      // item is collapsed.
      RECT b{x + 4, cy - 4, x + 13, cy + 5};
      Fill(p.dc, b, RGB(255, 255, 255));
      Frame(p.dc, b, GetSysColor(COLOR_BTNSHADOW));
      RECT hl{x + 6, cy, x + 11, cy + 1};
      Fill(p.dc, hl, 0);
      if (!(n->state & TVIS_EXPANDED)) {
        RECT vl{x + 8, cy - 2, x + 9, cy + 3};
        Fill(p.dc, vl, 0);
      }
    }
    int tx = x + 16;
    if (list_) {
      int img = n == sel_ ? n->selImage : n->image;
      ImageList_Draw(list_, img, p.dc, tx, y + (h - list_->cy) / 2, ILD_TRANSPARENT);
      tx += list_->cx + 2;
    }
    int tw = TextWidth(w, n->text);
    RECT tr{tx, y, tx + tw + 4, y + h};
    COLORREF tc = GetSysColor(COLOR_WINDOWTEXT);
    // Without the focus the selection shows only with TVS_SHOWSELALWAYS, and then on the button
    // face colour with normal text.
    if (n == sel_ && (focus || (s->style & TVS_SHOWSELALWAYS))) {
      Fill(p.dc, tr, focus ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
      if (focus) tc = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    RECT ttr{tx + 2, y, tx + tw + 4, y + h};
    Text(p.dc, n->text, ttr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP, tc);
  }
  // The pen can be deleted because each row selects the old one back into the device context.
  DeleteObject(dotted);
  // Drawn last, so that it covers labels reaching under the scroll bar.
  if (sw) DrawScrollStrip(p.dc, RECT{r.right - sw, 0, r.right, r.bottom});
}

}  // namespace

void RegisterTreeView() { RegisterWindowClass(u"SysTreeView32", Make<TreeViewProc>()); }

}  // namespace platform::ui

// ---- wrappers ----

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
  // The text length stays 0 because TVM_INSERTITEM takes the text from the pointer alone.
  TVINSERTSTRUCTW ins{parent, after, TVITEMW{TVIF_TEXT, nullptr, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0, 0, 0}};
  return InsertItem(&ins);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTW ins{parent, after,
                      TVITEMW{TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, 0, 0, const_cast<LPWSTR>(text), 0,
                              image, selectedImage, 0, 0}};
  return InsertItem(&ins);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  // The buffer has room for 1024 characters, and the result ends at the first terminator in it.
  std::u16string buf(1024, u'\0');
  TVITEMW it{TVIF_TEXT | TVIF_HANDLE, item, 0, 0, buf.data(), static_cast<int>(buf.size()), 0, 0, 0, 0};
  if (!GetItem(&it)) return CString();
  return CString(buf.c_str());
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
  TVITEMW it{TVIF_TEXT | TVIF_HANDLE, item, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0, 0, 0};
  return SetItem(&it);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMW it{TVIF_PARAM | TVIF_HANDLE, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
  // The result is not checked: for an unknown item lParam keeps its initial 0, which looks the
  // same as an item whose data is 0.
  GetItem(&it);
  return static_cast<DWORD_PTR>(it.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMW it{TVIF_PARAM | TVIF_HANDLE, item, 0, 0, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data)};
  return SetItem(&it);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  TVITEMW it{TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
  // On failure both output arguments keep the caller's values.
  if (!GetItem(&it)) return FALSE;
  image = it.iImage;
  selectedImage = it.iSelectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  TVITEMW it{TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE, item, 0, 0, nullptr, 0, image, selectedImage, 0, 0};
  return SetItem(&it);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  TVITEMW it{TVIF_STATE | TVIF_HANDLE, item, 0, mask, nullptr, 0, 0, 0, 0, 0};
  GetItem(&it);
  // Masked again because the control reads an empty mask as all bits; with a mask of 0 the result
  // is 0.
  return it.state & mask;
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
  SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
  // The result is null whichever list was set before, so a caller that needs the previous one has
  // to keep it.
  return nullptr;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* r, BOOL textOnly) const {
  // The rectangle carries the handle in and the result out, so after a failure its contents are
  // not coordinates.
  if (!r) return FALSE;
  *reinterpret_cast<HTREEITEM*>(r) = item;
  return static_cast<BOOL>(Send(TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(r)));
}

HTREEITEM CTreeCtrl::HitTest(POINT p, UINT* flags) const {
  TVHITTESTINFO info{p, 0, nullptr};
  HTREEITEM h = reinterpret_cast<HTREEITEM>(Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  if (flags) *flags = info.flags;
  return h;
}
