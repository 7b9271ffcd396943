// Events: arguments, per-object event sets with subscriptions and muting.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "soui/SObject.h"

namespace SOUI {

class SWindow;

enum : int {
  EVT_CMD = 10000,
  EVT_OFPANEL = 10006,
  EVT_LB_SELCHANGING = 12000,
  EVT_LB_SELCHANGED = 12001,
  EVT_TAB_SELCHANGED = 13001,
  EVT_TC_SELCHANGED = 15101,
  EVT_SLIDER_POS = 17000,
  EVT_CB_SELCHANGE = 19000,
  EVT_EXTERNAL_BEGIN = 10000000,
};

struct EventArgs {
  explicit EventArgs(SObject* s = nullptr);
  virtual ~EventArgs() = default;
  virtual int GetID() const = 0;
  virtual const wchar_t* GetName() const = 0;

  SObject* sender = nullptr;  // the window that raised it
  int idFrom = 0;             // sender's id
  SStringW nameFrom;          // sender's name
  int handled = 0;            // subscribers that handled it
  bool bubbleUp = true;       // pass on to owners and the host when unhandled
};

#define SOUI_EVENT_ID(cls, id_, name_)                       \
  enum { EventID = id_ };                                    \
  static const wchar_t* EventName() { return name_; }        \
  int GetID() const override { return EventID; }             \
  const wchar_t* GetName() const override { return EventName(); }

// A click on a button (or anything raising a command).
struct EventCmd : EventArgs {
  using EventArgs::EventArgs;
  SOUI_EVENT_ID(EventCmd, EVT_CMD, L"on_command")
};

// An event raised inside an item panel, carried to the panel's container.
struct EventOfPanel : EventArgs {
  EventOfPanel(SObject* s, SObject* panel, EventArgs* origin) : EventArgs(s), pPanel(panel), pOrgEvt(origin) {}
  SOUI_EVENT_ID(EventOfPanel, EVT_OFPANEL, L"on_event_of_panel")
  SObject* pPanel;
  EventArgs* pOrgEvt;
};

struct EventLBSelChanging : EventArgs {
  using EventArgs::EventArgs;
  SOUI_EVENT_ID(EventLBSelChanging, EVT_LB_SELCHANGING, L"on_listbox_sel_changing")
  int nOldSel = -1;
  int nNewSel = -1;
  bool bCancel = false;
};

struct EventLBSelChanged : EventArgs {
  using EventArgs::EventArgs;
  SOUI_EVENT_ID(EventLBSelChanged, EVT_LB_SELCHANGED, L"on_listbox_sel_changed")
  int nOldSel = -1;
  int nNewSel = -1;
};

struct EventCBSelChange : EventArgs {
  explicit EventCBSelChange(SObject* s, int sel = -1) : EventArgs(s), nCurSel(sel) {}
  SOUI_EVENT_ID(EventCBSelChange, EVT_CB_SELCHANGE, L"on_combobox_sel_change")
  int nCurSel;
};

struct EventSliderPos : EventArgs {
  explicit EventSliderPos(SObject* s, int pos = 0) : EventArgs(s), nPos(pos) {}
  SOUI_EVENT_ID(EventSliderPos, EVT_SLIDER_POS, L"on_slider_pos")
  int nPos;
};

struct EventTCSelChanged : EventArgs {
  using EventArgs::EventArgs;
  SOUI_EVENT_ID(EventTCSelChanged, EVT_TC_SELCHANGED, L"on_tileview_sel_changed")
  int nOldSel = -1;
  int nNewSel = -1;
};

// Any event by id, for ids that have no class of their own.
struct EventById : EventArgs {
  EventById(SObject* s, int id, const wchar_t* name = L"") : EventArgs(s), id_(id), name_(name) {}
  int GetID() const override { return id_; }
  const wchar_t* GetName() const override { return name_; }
  int id_;
  const wchar_t* name_;
};

using EventHandler = std::function<bool(EventArgs*)>;

// Events an object offers, their subscribers and mute state. Owned by its
// object; UI thread only.
class SEventSet {
 public:
  void addEvent(int id, const wchar_t* name = L"");
  void removeEvent(int id);
  bool isEventPresent(int id) const;
  // Subscribes; false when the event is not offered. Returns an id for unsubscribing.
  bool subscribeEvent(int id, EventHandler handler, int* cookie = nullptr);
  template <class Evt>
  bool subscribeEvent(EventHandler handler, int* cookie = nullptr) { return subscribeEvent(Evt::EventID, std::move(handler), cookie); }
  bool unsubscribeEvent(int id, int cookie);
  void setMutedState(bool muted) { muted_ = muted; }
  bool isMuted() const { return muted_; }
  // Calls the subscribers in order; each that returns true counts as handled.
  // With stopWhenHandled the first that handles it is the last called.
  void FireEvent(EventArgs& args, bool stopWhenHandled = false);
  int SubscriberCount(int id) const;

 private:
  struct Event {
    SStringW name;
    std::vector<std::pair<int, EventHandler>> handlers;
  };
  std::map<int, Event> events_;
  int nextCookie_ = 1;
  bool muted_ = false;
};

}  // namespace SOUI
