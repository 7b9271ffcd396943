/*
 * Implements the toolkit's window tree and the container that keeps its capture, focus and frame
 * handlers. InitFromXml applies attributes, sends WM_CREATE and builds the children; layout then
 * runs from the parent down, turning pos items into rectangles. Messages go straight to
 * ProcessSwndMessage without a queue, while events climb from owner to owner and end at the
 * container. The order of children_ is both the drawing order and the order that relative
 * positions refer to. The tree holds one reference per child, taken in InsertChild.
 */
#include "soui/SWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <cwchar>
#include <cwctype>

#include "GLog.h"
#include "soui/SApp.h"
#include "soui/SFactory.h"

namespace SOUI {

// ---------------------------------------------------------------- container

BOOL SwndContainerImpl::OnFireEvent(EventArgs& evt) { return onEvent ? onEvent(evt) : FALSE; }

SWindow* SwndContainerImpl::OnSetSwndCapture(SWindow* wnd) {
  SWindow* old = capture_;
  capture_ = wnd;
  return old;
}

BOOL SwndContainerImpl::OnReleaseSwndCapture() {
  capture_ = nullptr;
  return TRUE;
}

void SwndContainerImpl::OnSetSwndFocus(SWindow* wnd) {
  SWindow* old = focus_;
  if (old == wnd) return;
  // focus_ already names the new window while the old one handles WM_KILLFOCUS. Each message
  // carries the other window, null when there is none.
  focus_ = wnd;
  if (old) old->SSendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(wnd));
  if (wnd) wnd->SSendMessage(WM_SETFOCUS, reinterpret_cast<WPARAM>(old));
}

BOOL SwndContainerImpl::RegisterTimelineHandler(ITimelineHandler* handler) {
  if (!handler) return FALSE;
  if (std::find(timelines_.begin(), timelines_.end(), handler) != timelines_.end()) return FALSE;
  timelines_.push_back(handler);
  return TRUE;
}

BOOL SwndContainerImpl::UnregisterTimelineHandler(ITimelineHandler* handler) {
  auto it = std::find(timelines_.begin(), timelines_.end(), handler);
  if (it == timelines_.end()) return FALSE;
  timelines_.erase(it);
  return TRUE;
}

void SwndContainerImpl::RunTimelineFrame() {
  auto copy = timelines_;  // a handler may unregister itself
  for (ITimelineHandler* h : copy) {
    // A handler removed by an earlier one in the same frame is skipped. One added during the frame
    // is not in the copy and waits for the next.
    if (std::find(timelines_.begin(), timelines_.end(), h) != timelines_.end()) h->OnNextFrame();
  }
}

void SwndContainerImpl::OnSwndDestroyed(SWindow* wnd) {
  if (capture_ == wnd) capture_ = nullptr;
  if (focus_ == wnd) focus_ = nullptr;
}

void LogFindMiss(const SStringW& key, const wchar_t* cls) {
  GLog::ErrorLogFmt("window %s of class %s not found", ToUtf8(key).c_str(), ToUtf8(cls).c_str());
}

// ---------------------------------------------------------------- window

SWindow::SWindow() = default;

SWindow::~SWindow() {
  // The timer table keeps bare window pointers, so timers set after DestroyTree, or on a window
  // that never went through it, must go here.
  KillAllTimers();
  for (SWindow* c : children_) {
    // Someone else may hold a reference and keep the child alive, so its parent pointer must not
    // lead to this freed window.
    c->parent_ = nullptr;
    c->Release();
  }
  children_.clear();
}

namespace {
// One number sets all four sides, so "5" gives 5,5,5,5; four are left, top, right, bottom. With
// two or three, out keeps its old value.
bool ParseRect4(const SStringW& v, CRect& out) {
  int a[4] = {0, 0, 0, 0};
  int n = std::swscanf(v.c_str(), L"%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3]);
  if (n == 1) {
    out = CRect(a[0], a[0], a[0], a[0]);
    return true;
  }
  if (n == 4) {
    out = CRect(a[0], a[1], a[2], a[3]);
    return true;
  }
  return false;
}
bool IsTrue(const SStringW& v) { return ParseInt(v, 0) != 0 || NameEquals(v, L"true"); }
}  // namespace

HRESULT SWindow::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  attrs_[name] = value;
  HRESULT hr = S_OK;
  if (NameEquals(name, L"name")) {
    name_ = value;
    // An id already set is kept, and a later id attribute overwrites this one, so an explicit id
    // other than 0 wins in either order.
    if (id_ == 0) id_ = SResProviderMgr::NamedIds().IdOf(value);
  } else if (NameEquals(name, L"id")) {
    id_ = ParseInt(value, 0);
  } else if (NameEquals(name, L"pos")) {
    if (!ParsePos(value)) {
      GLog::ErrorLogFmt("bad pos \"%s\"", ToUtf8(value).c_str());
      hr = E_ATTR_INVALID;
    } else if (!loading) {
      // While loading this is not needed, because InitFromXml does the layout once the attributes
      // are in.
      RequestRelayout();
    }
  } else if (NameEquals(name, L"visible") || NameEquals(name, L"show")) {
    SetVisible(IsTrue(value) ? TRUE : FALSE);
  } else if (NameEquals(name, L"text")) {
    SetWindowText(value);
  } else if (NameEquals(name, L"tip")) {
    tip_ = SResProviderMgr::Strings().Resolve(value);
  } else if (NameEquals(name, L"skin")) {
    skin_ = value.empty() ? nullptr : GETSKIN(value, GetScale());
    if (!value.empty() && !skin_) GLog::ErrorLogFmt("skin %s not found", ToUtf8(value).c_str());
  } else if (NameEquals(name, L"class")) {
    ApplyStyleClass(value);
  } else if (NameEquals(name, L"padding")) {
    if (!ParseRect4(value, padding_)) hr = E_ATTR_INVALID;
  } else if (NameEquals(name, L"margin")) {
    if (!ParseRect4(value, margin_)) hr = E_ATTR_INVALID;
  } else if (NameEquals(name, L"margin-x")) {
    // Converted to pixels at the current scale, whereas margin and padding above take their
    // numbers as they are.
    margin_.left = margin_.right = SLayoutSize::fromString(value).toPixelSize(GetScale());
  } else if (NameEquals(name, L"margin-y")) {
    margin_.top = margin_.bottom = SLayoutSize::fromString(value).toPixelSize(GetScale());
  } else if (NameEquals(name, L"alpha")) {
    int a = ParseInt(value, 255);
    alpha_ = static_cast<BYTE>(a < 0 ? 0 : a > 255 ? 255 : a);
  } else if (NameEquals(name, L"colorBkgnd")) {
    colorBkgnd_ = SResProviderMgr::GetColor(value);
  } else if (NameEquals(name, L"colorText")) {
    colorText_ = SResProviderMgr::GetColor(value);
  } else if (NameEquals(name, L"colorBorder")) {
    colorBorder_ = SResProviderMgr::GetColor(value);
  } else if (NameEquals(name, L"font")) {
    SFontSpec font;
    if (!font.Parse(value)) {
      GLog::ErrorLogFmt("bad font \"%s\"", ToUtf8(value).c_str());
      hr = E_ATTR_INVALID;
    } else {
      font_ = font;
      // With two pos items the size comes from the text, so a new font can change this rectangle
      // and those of siblings placed after it.
      if (!loading && posCount_ == 2 && parent_ && created_) parent_->UpdateChildrenPosition();
    }
  } else if (NameEquals(name, L"align")) {
    align_ = NameEquals(value, L"center") ? kAlignCenter : NameEquals(value, L"right") ? kAlignRight : kAlignLeft;
  } else if (NameEquals(name, L"focusable")) {
    focusable_ = IsTrue(value);
  } else if (NameEquals(name, L"msgTransparent")) {
    msgTransparent_ = IsTrue(value);
  } else if (NameEquals(name, L"enable")) {
    EnableWindow(IsTrue(value) ? TRUE : FALSE);
  } else if (NameEquals(name, L"checked")) {
    SetCheck(IsTrue(value) ? TRUE : FALSE);
  } else if (NameEquals(name, L"data")) {
    userData_ = static_cast<ULONG_PTR>(std::wcstoull(value.c_str(), nullptr, 16));
  } else {
    hr = E_ATTR_NOT_HANDLED;
  }
  return AfterAttribute(name, value, loading, hr);
}

SStringW SWindow::GetAttribute(const SStringW& name) const {
  for (const auto& kv : attrs_) {
    if (NameEquals(kv.first, name)) return kv.second;
  }
  return SStringW();
}

// Feeds the entries through SetAttribute as if loading, so they overwrite earlier values and a pos
// among them starts no layout. Class entries are skipped, which keeps classes from applying each
// other without end.
void SWindow::ApplyStyleClass(const SStringW& cls) {
  const auto* attrs = SResProviderMgr::Styles().Get(cls);
  if (!attrs) {
    GLog::ErrorLogFmt("style class %s not found", ToUtf8(cls).c_str());
    return;
  }
  for (const auto& kv : *attrs) {
    if (!NameEquals(kv.first, L"class")) SetAttribute(kv.first, kv.second, TRUE);
  }
}

// Reads two items (left, top) or four (left, top, right, bottom), ignoring blanks. A first
// character may pick the type, and the rest is the value: in "0,0,-10,@30" the third item lies 10
// in from the parent's right edge and the fourth makes the window 30 high. An empty item or
// another count is refused.
bool SWindow::ParsePos(const SStringW& text) {
  std::vector<SStringW> parts;
  SStringW cur;
  for (wchar_t c : text) {
    if (c == L',') {
      parts.push_back(cur);
      cur.clear();
    } else if (!std::iswspace(c)) {
      cur += c;
    }
  }
  parts.push_back(cur);
  if (parts.size() != 2 && parts.size() != 4) return false;
  SPosItem items[4];
  for (size_t i = 0; i < parts.size(); ++i) {
    SStringW p = parts[i];
    if (p.empty()) return false;
    SPosItem it;
    switch (p[0]) {
      case L'-': it.type = SPosItem::Far; p = p.substr(1); break;
      case L'@': it.type = SPosItem::Size; p = p.substr(1); break;
      case L'[': it.type = SPosItem::PrevFar; p = p.substr(1); break;
      case L'{': it.type = SPosItem::PrevNear; p = p.substr(1); break;
      case L'|': it.type = SPosItem::Center; p = p.substr(1); break;
      default: break;
    }
    if (!it.value.parseString(p)) return false;
    items[i] = it;
  }
  // Nothing is stored until all items have parsed, so a bad text leaves the old position in force.
  // Clearing moved_ hands a window placed by Move back to the layout.
  posCount_ = static_cast<int>(parts.size());
  for (int i = 0; i < 4; ++i) pos_[i] = items[i];
  moved_ = false;
  return true;
}

BOOL SWindow::InitFromXml(pugi::xml_node node) {
  fromXml_ = true;
  // The class goes first wherever it stands in the element, so the element's own attributes
  // override it. The loop below only records its name.
  if (pugi::xml_attribute cls = node.attribute("class")) ApplyStyleClass(FromUtf8(cls.value()));
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (std::strcmp(a.name(), "class") == 0) {
      attrs_[L"class"] = FromUtf8(a.value());
      continue;
    }
    SetAttribute(FromUtf8(a.name()), FromUtf8(a.value()), TRUE);
  }
  DispatchGuard guard(this);
  // The handler sees the attributes set but no child from this node yet. On -1 created_ stays
  // false, and CreateChildren destroys a window it was building.
  if (SSendMessage(WM_CREATE) == -1) return FALSE;
  created_ = true;
  CreateChildren(node);
  if (parent_) parent_->UpdateChildrenPosition();
  else UpdateChildrenPosition();
  OnInitFinished(node);
  return TRUE;
}

namespace {

// Layouts come from the resource library, but a faulty one must not recurse
// for ever: an include of a layout already being included is refused, and so
// is nesting deeper than any real layout.
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxNesting = 256;
// Layouts being included at this moment, outermost first. A name is popped when its include ends,
// so a layout may appear twice side by side but not inside itself.
thread_local std::vector<SStringW> t_includeStack;
thread_local int t_nesting = 0;

bool IsBeingIncluded(const SStringW& src) {
  for (const auto& active : t_includeStack)
    if (NameEquals(active, src)) return true;
  return false;
}

}  // namespace

BOOL SWindow::CreateChildren(pugi::xml_node node) {
  // Tested before the increment, so this return leaves the counter balanced. An include uses up a
  // level too, because it re-enters this function.
  if (t_nesting >= kMaxNesting) {
    GLog::ErrorLogFmt("layout nested deeper than %d levels; the rest is left out", kMaxNesting);
    return FALSE;
  }
  ++t_nesting;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "include") == 0) {
      SStringW src = FromUtf8(child.attribute("src").value());
      if (IsBeingIncluded(src)) {
        GLog::ErrorLogFmt("include %s includes itself", ToUtf8(src).c_str());
        continue;
      }
      if (static_cast<int>(t_includeStack.size()) >= kMaxIncludeDepth) {
        GLog::ErrorLogFmt("include %s nested too deep", ToUtf8(src).c_str());
        continue;
      }
      pugi::xml_document doc;
      if (src.empty() || !SResProviderMgr::LoadXmlDoc(doc, src)) {
        GLog::ErrorLogFmt("include %s failed", ToUtf8(src).c_str());
        continue;
      }
      t_includeStack.push_back(src);
      // The root element of an included layout is only a wrapper: its children join this window,
      // and its own name and attributes are not read.
      CreateChildren(doc.document_element());
      t_includeStack.pop_back();
      continue;
    }
    IObject* obj = ObjectFactories().CreateObject(Window, FromUtf8(child.name()));
    if (!obj) {
      GLog::ErrorLogFmt("unknown window class %s", child.name());
      continue;
    }
    auto* wnd = static_cast<SWindow*>(obj);
    // Inserted before InitFromXml, so the parent and the container's scale are known when
    // attributes such as skin and margin-x are read.
    InsertChild(wnd);
    wnd->Release();  // the tree holds it now
    if (!wnd->InitFromXml(child)) DestroyChild(wnd);
  }
  --t_nesting;
  return TRUE;
}

SWindow* SWindow::CreateChildren(const char* xml) {
  if (!xml) return nullptr;
  std::string wrapped = std::string("<__children__>") + xml + "</__children__>";
  pugi::xml_document doc;
  if (!doc.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_default, pugi::encoding_utf8)) {
    GLog::ErrorLog("CreateChildren: XML text does not parse");
    return nullptr;
  }
  // New windows are appended, so the first one kept stands at the old count. The returned pointer
  // is borrowed; the tree holds the reference.
  size_t before = children_.size();
  CreateChildren(doc.document_element());
  return children_.size() > before ? children_[before] : nullptr;
}

SWindow* SWindow::CreateChildren(const wchar_t* xml) { return xml ? CreateChildren(ToUtf8(xml).c_str()) : nullptr; }

// ---------------------------------------------------------------- tree

SWindow* SWindow::GetRoot() {
  SWindow* w = this;
  while (w->parent_) w = w->parent_;
  return w;
}

void SWindow::InsertChild(SWindow* child, SWindow* after) {
  if (!child || child->parent_) return;
  child->AddRef();
  child->parent_ = this;
  if (after == ICWND_FIRST) {
    children_.insert(children_.begin(), child);
  } else {
    // An after that is not a child here, null included, puts the child last, which is on top.
    auto it = std::find(children_.begin(), children_.end(), after);
    children_.insert(it == children_.end() ? children_.end() : it + 1, child);
  }
  child->SetContainer(container_);
}

// Unlinks the child without releasing it: the reference taken by InsertChild passes to the caller,
// and DestroyChild releases it. No WM_DESTROY is sent.
BOOL SWindow::RemoveChild(SWindow* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return FALSE;
  children_.erase(it);
  child->parent_ = nullptr;
  if (container_) container_->OnSwndDestroyed(child);
  return TRUE;
}

void SWindow::DestroyTree() {
  if (destroyed_) return;
  // Set first, so a WM_DESTROY handler that destroys the window again does not cause a second
  // message.
  destroyed_ = true;
  DispatchGuard guard(this);
  KillAllTimers();
  SSendMessage(WM_DESTROY);
  while (!children_.empty()) DestroyChild(children_.back());
  if (container_) container_->OnSwndDestroyed(this);
}

BOOL SWindow::DestroyChild(SWindow* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return FALSE;
  DispatchGuard guard(child);
  child->DestroyTree();
  // A handler may have removed the child during DestroyTree; RemoveChild then fails and the tree's
  // reference is not released twice.
  if (RemoveChild(child)) child->Release();
  return TRUE;
}

BOOL SWindow::DestroyWindow() {
  if (parent_) return parent_->DestroyChild(this);
  // No tree holds a reference to a window without a parent, so nothing is released here.
  DestroyTree();
  return TRUE;
}

SWindow* SWindow::GetChild(int index) const {
  return index >= 0 && index < static_cast<int>(children_.size()) ? children_[index] : nullptr;
}

SWindow* SWindow::GetPrevSibling() const {
  if (!parent_) return nullptr;
  auto& sib = parent_->children_;
  auto it = std::find(sib.begin(), sib.end(), this);
  return it == sib.begin() || it == sib.end() ? nullptr : *(it - 1);
}

// Searches a child, then everything below it, then the next child. A depth of 1 covers direct
// children only; a negative one never reaches 0 and so sets no limit.
SWindow* SWindow::FindChildByName(const SStringW& name, int depth) {
  if (depth == 0 || name.empty()) return nullptr;
  for (SWindow* c : children_) {
    if (c->name_ == name) return c;
    if (SWindow* r = c->FindChildByName(name, depth - 1)) return r;
  }
  return nullptr;
}

SWindow* SWindow::FindChildByID(int id, int depth) {
  if (depth == 0) return nullptr;
  for (SWindow* c : children_) {
    if (c->id_ == id) return c;
    if (SWindow* r = c->FindChildByID(id, depth - 1)) return r;
  }
  return nullptr;
}

void SWindow::BringWindowToTop() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  auto it = std::find(sib.begin(), sib.end(), this);
  if (it == sib.end()) return;
  // The last child is drawn last and hit first. The move also changes which sibling comes before
  // it, so an item such as "[5" resolves differently at the next layout.
  sib.erase(it);
  sib.push_back(this);
}

void SWindow::SetContainer(ISwndContainer* container) {
  container_ = container;
  for (SWindow* c : children_) c->SetContainer(container);
}

// ---------------------------------------------------------------- text, state

void SWindow::SetWindowText(const SStringW& text) {
  rawText_ = text;
  text_ = SResProviderMgr::Strings().Resolve(text);
  Invalidate();
  if (posCount_ == 2 && parent_ && created_) parent_->UpdateChildrenPosition();
}

SStringW SWindow::GetWindowText(BOOL raw) const { return raw ? rawText_ : text_; }

void SWindow::SetVisible(BOOL visible, BOOL redraw) {
  bool was = (state_ & WndState_Invisible) == 0;
  if (visible) state_ &= ~WndState_Invisible;
  else state_ |= WndState_Invisible;
  if (was != (visible != FALSE)) {
    SSendMessage(WM_SHOWWINDOW, visible ? 1 : 0);
    NotifyVisibilityBelow(this);
    if (redraw) Invalidate();
  }
}

// Tells every descendant, even one hidden by its own flag. It walks the live list, so
// OnParentVisibilityChanged must not add or remove children of w.
void SWindow::NotifyVisibilityBelow(SWindow* w) {
  for (SWindow* c : w->children_) {
    c->OnParentVisibilityChanged();
    NotifyVisibilityBelow(c);
  }
}

BOOL SWindow::IsVisible(BOOL checkParent) const {
  if (state_ & WndState_Invisible) return FALSE;
  if (checkParent && parent_) return parent_->IsVisible(TRUE);
  return TRUE;
}

DWORD SWindow::ModifyState(DWORD add, DWORD remove, BOOL redraw) {
  DWORD old = state_;
  // Removal comes first, so a bit in both masks ends up set.
  state_ = (state_ & ~remove) | add;
  if (redraw && old != state_) Invalidate();
  return old;
}

void SWindow::EnableWindow(BOOL enable, BOOL redraw) {
  ModifyState(enable ? 0u : DWORD{WndState_Disable}, enable ? DWORD{WndState_Disable} : 0u, redraw);
}

BOOL SWindow::IsDisabled(BOOL checkParent) const {
  if (state_ & WndState_Disable) return TRUE;
  if (checkParent && parent_) return parent_->IsDisabled(TRUE);
  return FALSE;
}

void SWindow::SetCheck(BOOL check) { ModifyState(check ? DWORD{WndState_Check} : 0u, check ? 0u : DWORD{WndState_Check}, TRUE); }

void SWindow::Invalidate() {
  ++invalidates_;
  if (container_) container_->OnRedraw(this);
}

// ---------------------------------------------------------------- focus, capture

void SWindow::SetFocus() {
  if (container_) container_->OnSetSwndFocus(this);
}

void SWindow::KillFocus() {
  if (container_ && container_->GetFocus() == this) container_->OnSetSwndFocus(nullptr);
}

BOOL SWindow::IsFocused() const { return container_ && container_->GetFocus() == this; }

SWindow* SWindow::SetCapture() { return container_ ? container_->OnSetSwndCapture(this) : nullptr; }

BOOL SWindow::ReleaseCapture() { return container_ ? container_->OnReleaseSwndCapture() : FALSE; }

BOOL SWindow::IsCaptured() const { return container_ && container_->GetCapture() == this; }

// ---------------------------------------------------------------- geometry

void SWindow::GetClientRect(LPRECT rc) const {
  // The result stays in the coordinates of rect_: 0,0,100,50 with margins of 2 gives 2,2,98,48.
  // Padding is still inside it.
  CRect r = rect_;
  r.DeflateRect(margin_.left, margin_.top, margin_.right, margin_.bottom);
  *rc = r;
}

int SWindow::GetScale() const { return container_ ? container_->GetScale() : 100; }

SIZE SWindow::GetDesiredSize(int, int) {
  int scale = GetScale();
  SIZE sz{0, 0};
  // The skin counts only when there is no text. Text of 60 by 16 with padding 4 and margin 1 on
  // all sides gives 70 by 26.
  if (!text_.empty()) {
    sz = CurrentRenderFactory()->MeasureTextInFont(text_, font_, scale);
  } else if (skin_) {
    sz = skin_->GetSkinSize();
  }
  sz.cx += padding_.left + padding_.right + margin_.left + margin_.right;
  sz.cy += padding_.top + padding_.bottom + margin_.top + margin_.bottom;
  return sz;
}

CRect SWindow::ComputeChildRect(SWindow* child, const CRect& pc, const CRect* prev) {
  if (child->posCount_ == 0) return pc;
  int scale = child->GetScale();
  // Turns one item into a coordinate. With a parent area from 0 to 200 and a value of 10, Far
  // gives 190 and Center 110, while PrevFar after a sibling ending at 80 gives 90. Size adds to
  // first, so the right edge needs left worked out before it.
  auto coord = [&](const SPosItem& it, bool horz, int first) -> int {
    int v = it.value.toPixelSize(scale);
    int nearE = horz ? pc.left : pc.top;
    int farE = horz ? pc.right : pc.bottom;
    switch (it.type) {
      case SPosItem::Normal: return nearE + v;
      case SPosItem::Far: return farE - v;
      case SPosItem::Size: return first + v;
      case SPosItem::PrevFar: return (prev ? (horz ? prev->right : prev->bottom) : nearE) + v;
      case SPosItem::PrevNear: return (prev ? (horz ? prev->left : prev->top) : nearE) + v;
      case SPosItem::Center: return (nearE + farE) / 2 + v;
    }
    return nearE;
  };
  CRect rc;
  rc.left = coord(child->pos_[0], true, pc.left);
  rc.top = coord(child->pos_[1], false, pc.top);
  if (child->posCount_ == 4) {
    rc.right = coord(child->pos_[2], true, rc.left);
    rc.bottom = coord(child->pos_[3], false, rc.top);
  } else {
    SIZE sz = child->GetDesiredSize();
    rc.right = rc.left + sz.cx;
    rc.bottom = rc.top + sz.cy;
  }
  return rc;
}

void SWindow::UpdateChildrenPosition() {
  CRect client = GetClientRect();
  client.DeflateRect(padding_.left, padding_.top, padding_.right, padding_.bottom);
  CRect prevRc;
  const CRect* prev = nullptr;
  auto kids = children_;
  for (SWindow* c : kids) {
    // A child placed by Move keeps its rectangle but still serves as the previous sibling for the
    // next one, and so does a hidden child.
    if (!c->moved_) c->OnRelayout(ComputeChildRect(c, client, prev));
    prevRc = c->rect_;
    prev = &prevRc;
  }
}

void SWindow::RequestRelayout() {
  if (parent_) parent_->UpdateChildrenPosition();
  else UpdateChildrenPosition();
}

void SWindow::OnRelayout(const CRect& rc) {
  bool sized = rc.Width() != rect_.Width() || rc.Height() != rect_.Height();
  rect_ = rc;
  if (sized) SSendMessage(WM_SIZE, 0, MAKELPARAM(rc.Width(), rc.Height()));
  // Needed even when only the place changed, because children's rectangles share the parent's
  // coordinates and are not relative to it.
  UpdateChildrenPosition();
}

void SWindow::Move(LPCRECT rc) {
  // From now on UpdateChildrenPosition leaves this rectangle alone, until a valid pos is set.
  moved_ = true;
  OnRelayout(CRect(*rc));
}

void SWindow::Move(int x, int y, int cx, int cy) {
  // A negative size keeps the current one: Move(10, 10, -1, -1) on a window of 100 by 50 gives
  // 10,10,110,60.
  if (cx < 0) cx = rect_.Width();
  if (cy < 0) cy = rect_.Height();
  CRect rc(x, y, x + cx, y + cy);
  Move(&rc);
}

// ---------------------------------------------------------------- messages

LRESULT SWindow::SSendMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL* handled) {
  DispatchGuard guard(this);
  // Stays 0 when the message is not handled, so a caller who must tell that from a handler's 0 has
  // to pass handled.
  LRESULT res = 0;
  BOOL h = ProcessSwndMessage(msg, wp, lp, res);
  if (handled) *handled = h;
  return res;
}

BOOL SWindow::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  switch (msg) {
    case WM_CREATE: res = OnCreate(reinterpret_cast<void*>(lp)); return TRUE;
    case WM_DESTROY: OnDestroy(); return TRUE;
    case WM_SIZE: OnSize(static_cast<UINT>(wp), CSize(LOWORD(lp), HIWORD(lp))); return TRUE;
    case WM_PAINT: OnPaint(reinterpret_cast<IRenderTarget*>(wp)); return TRUE;
    // The cast undoes the widening in TimerProc: id -1 arrives as 255 and becomes -1 again.
    case WM_TIMER: OnTimer(static_cast<char>(wp)); return TRUE;
    case WM_SHOWWINDOW: OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp)); return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); return TRUE;
    case WM_ERASEBKGND:
      if (auto* rt = reinterpret_cast<IRenderTarget*>(wp); rt && colorBkgnd_ != CR_INVALID) rt->FillSolidRect(&rect_, colorBkgnd_);
      return TRUE;
    case WM_NCCALCSIZE: return TRUE;
    case WM_LBUTTONDOWN:
      if (focusable_ || (style_ & SWS_FOCUS_ON_CLICK)) SetFocus();
      // Reported as unhandled although the focus may have moved, so the caller can still act on
      // the click.
      return FALSE;
    default: return FALSE;
  }
}

SWindow* SWindow::SwndFromPoint(CPoint pt, bool includeMsgTransparent) {
  if (!IsVisible() || !rect_.PtInRect(pt)) return nullptr;
  // Last child first, the reverse of painting, so the topmost window wins. A part of a child
  // outside this window is not hit, as the point was tested above.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (SWindow* w = (*it)->SwndFromPoint(pt, includeMsgTransparent)) return w;
  }
  // Tested after the children, so a transparent window lets the point through while its children
  // can still take it.
  if (msgTransparent_ && !includeMsgTransparent) return nullptr;
  return this;
}

// ---------------------------------------------------------------- painting

STextStyle SWindow::GetTextStyle() const {
  STextStyle style;
  style.font = font_;
  style.scale = GetScale();
  style.color = colorText_;
  style.align = align_;
  return style;
}

void SWindow::OnPaint(IRenderTarget* rt) {
  if (!rt) return;
  if (colorBkgnd_ != CR_INVALID) rt->FillSolidRect(&rect_, colorBkgnd_);
  if (skin_) {
    // A skin of four states shows the window's: normal, hover, pushed down
    // (or checked, as a selected tab), disabled.
    int index = 0;
    // Disabled wins over pushed or checked, and those win over hover. With fewer than four states
    // index 0 is drawn.
    if (skin_->GetStates() >= 4) {
      if (state_ & WndState_Disable) index = 3;
      else if (state_ & (WndState_PushDown | WndState_Check)) index = 2;
      else if (state_ & WndState_Hover) index = 1;
    }
    skin_->DrawByIndex(rt, &rect_, index, alpha_);
  }
  if (!text_.empty()) {
    CRect box = GetClientRect();
    box.DeflateRect(padding_.left, padding_.top, padding_.right, padding_.bottom);
    rt->SetTextStyle(GetTextStyle());
    rt->DrawText(text_, &box);
  }
  // The border is the margin around the client area.
  if (colorBorder_ != CR_INVALID) {
    const CRect& r = rect_;
    // The side strips stop short of the top and bottom ones, so corners are not filled twice,
    // which a translucent colour would show. With 0,0,100,50 and margins of 1 the left strip is
    // 0,1,1,49; margins of 0 give no border.
    const CRect strips[4] = {CRect(r.left, r.top, r.right, r.top + margin_.top),
                             CRect(r.left, r.bottom - margin_.bottom, r.right, r.bottom),
                             CRect(r.left, r.top + margin_.top, r.left + margin_.left, r.bottom - margin_.bottom),
                             CRect(r.right - margin_.right, r.top + margin_.top, r.right, r.bottom - margin_.bottom)};
    for (const CRect& strip : strips) {
      if (!strip.IsRectEmpty()) rt->FillSolidRect(&strip, colorBorder_);
    }
  }
}

void SWindow::PaintTree(IRenderTarget* rt) {
  // A hidden window takes its whole subtree with it, whatever the children's own flags say.
  if (!IsVisible()) return;
  DispatchGuard guard(this);
  SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(rt));
  auto kids = children_;
  for (SWindow* c : kids) c->PaintTree(rt);
}

// ---------------------------------------------------------------- events

BOOL SWindow::FireEvent(EventArgs& evt) {
  DispatchGuard guard(this);
  if (eventSet_.isMuted()) return FALSE;
  eventSet_.FireEvent(evt);
  if (evt.handled) return TRUE;
  if (!evt.bubbleUp) return FALSE;
  // The same event object climbs on, so an owner that sets handled or clears bubbleUp ends the
  // journey for those above.
  if (SWindow* owner = GetOwner()) return owner->FireEvent(evt);
  if (container_) return container_->OnFireEvent(evt);
  return FALSE;
}

BOOL SWindow::FireCommand() {
  EventCmd evt(this);
  return FireEvent(evt);
}

}  // namespace SOUI
