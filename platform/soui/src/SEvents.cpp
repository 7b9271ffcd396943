/*
 * Keeps the events a window offers, each with its subscribers, and calls them when one is fired.
 * An id must be added before it can be subscribed to or fired; firing an unknown one does nothing.
 */
#include "soui/SEvents.h"

#include "soui/SWindow.h"

namespace SOUI {

EventArgs::EventArgs(SObject* s) : sender(s) {
  if (s) {
    idFrom = s->GetID();
    nameFrom = s->GetName();
  }
}

void SEventSet::addEvent(int id, const wchar_t* name) {
  // Adding an id again keeps its first name and its subscribers.
  if (!events_.count(id)) events_[id].name = name ? name : L"";
}

void SEventSet::removeEvent(int id) { events_.erase(id); }

bool SEventSet::isEventPresent(int id) const { return events_.count(id) != 0; }

bool SEventSet::subscribeEvent(int id, EventHandler handler, int* cookie) {
  auto it = events_.find(id);
  if (it == events_.end() || !handler) return false;
  // Cookies are not reused, so an old one cannot remove a later subscriber.
  int c = nextCookie_++;
  it->second.handlers.emplace_back(c, std::move(handler));
  if (cookie) *cookie = c;
  return true;
}

bool SEventSet::unsubscribeEvent(int id, int cookie) {
  auto it = events_.find(id);
  if (it == events_.end()) return false;
  auto& hs = it->second.handlers;
  for (auto h = hs.begin(); h != hs.end(); ++h) {
    if (h->first == cookie) {
      hs.erase(h);
      return true;
    }
  }
  return false;
}

void SEventSet::FireEvent(EventArgs& args, bool stopWhenHandled) {
  if (muted_) return;
  auto it = events_.find(args.GetID());
  if (it == events_.end()) return;
  // A copy: a subscriber may unsubscribe (or destroy the window) while it runs.
  auto handlers = it->second.handlers;
  for (auto& h : handlers) {
    // Counts the subscribers that handled the event. With stopWhenHandled the loop also ends after
    // the first one if the event arrived already handled.
    if (h.second(&args)) ++args.handled;
    if (stopWhenHandled && args.handled) break;
  }
}

int SEventSet::SubscriberCount(int id) const {
  auto it = events_.find(id);
  return it == events_.end() ? 0 : static_cast<int>(it->second.handlers.size());
}

}  // namespace SOUI
