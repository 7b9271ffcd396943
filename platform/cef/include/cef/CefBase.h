// Basic types of the browser engine: intrusive reference counting, engine
// text (UTF-16), rectangles, and the enumerations callers switch on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include <windows.h>

// Reference-counted base. Handlers derive from it virtually, so an object that
// implements many handler interfaces has one count.
class CefBaseRefCounted {
 public:
  // Relaxed order is enough, because taking a further reference publishes no data to other
  // threads.
  void AddRef() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Returns true when this call released the last reference.
  bool Release() const {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier writes to the object visible before
    // it is deleted.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
      return true;
    }
    return false;
  }
  // The answer holds only for the moment of the load unless the caller owns that one reference and
  // nobody else can copy it.
  bool HasOneRef() const { return refs_.load(std::memory_order_acquire) == 1; }
  bool HasAtLeastOneRef() const { return refs_.load(std::memory_order_acquire) >= 1; }

  // A copy would need a count of its own, so objects are shared by reference and not copied.
  CefBaseRefCounted(const CefBaseRefCounted&) = delete;
  CefBaseRefCounted& operator=(const CefBaseRefCounted&) = delete;

 protected:
  CefBaseRefCounted() = default;
  // Virtual, so Release destroys the whole derived object; protected, so outside code cannot
  // delete through this base.
  virtual ~CefBaseRefCounted() = default;

 private:
  // Starts at zero: the first CefRefPtr made from a new object raises it to 1. Mutable, so that
  // const objects can be counted too.
  mutable std::atomic<int> refs_{0};
};

// Owning pointer that holds one reference for as long as it points at an object. The count lives
// in the object, so several CefRefPtr made from the same raw pointer share it correctly.
template <class T>
class CefRefPtr {
 public:
  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  // Adds a reference rather than taking over one the caller already holds.
  CefRefPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  CefRefPtr(const CefRefPtr& o) : CefRefPtr(o.p_) {}
  // Moves the reference across and leaves the source null, so the count is not touched.
  CefRefPtr(CefRefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Converts between related types, for example from a handler class to its interface; it compiles
  // only where U* converts to T*.
  template <class U>
  CefRefPtr(const CefRefPtr<U>& o) : CefRefPtr(o.get()) {}
  ~CefRefPtr() {
    if (p_) p_->Release();
  }
  // The parameter is taken by value, so the new reference is held before the old one is dropped.
  // After the swap the old object is released with o, which also makes self-assignment harmless.
  CefRefPtr& operator=(CefRefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* get() const { return p_; }
  // There is no null check here or in operator*; test the pointer first.
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  operator T*() const { return p_; }
  // The member is already null when the temporary releases the old object, so a destructor that
  // looks back at this pointer finds it empty.
  void reset() { CefRefPtr().swap(*this); }
  void swap(CefRefPtr& o) noexcept { std::swap(p_, o.p_); }

 private:
  T* p_ = nullptr;
};

// Engine text: UTF-16 code units, converted from and to the program's wide
// text (UTF-32 here) and UTF-8.
class CefString {
 public:
  CefString() = default;
  CefString(const std::u16string& s) : s_(s) {}
  // A null pointer becomes empty text, since std::u16string must not be built from null.
  CefString(const char16_t* s) : s_(s ? s : u"") {}
  CefString(const std::wstring& s);
  CefString(const wchar_t* s);
  CefString(const std::string& s);
  CefString(const char* s);

  std::wstring ToWString() const;
  std::string ToString() const;
  const std::u16string& ToString16() const { return s_; }
  // The pointer is valid only until this string is changed or destroyed.
  const char16_t* c_str() const { return s_.c_str(); }
  bool empty() const { return s_.empty(); }
  // Counts code units, not characters: one outside the basic plane, such as an emoji, counts as 2.
  size_t length() const { return s_.length(); }
  size_t size() const { return s_.size(); }
  void clear() { s_.clear(); }

  friend bool operator==(const CefString& a, const CefString& b) { return a.s_ == b.s_; }
  friend bool operator!=(const CefString& a, const CefString& b) { return a.s_ != b.s_; }
  // Orders by code unit value, without regard to language, which is enough for use as a map key.
  friend bool operator<(const CefString& a, const CefString& b) { return a.s_ < b.s_; }

 private:
  std::u16string s_;
};

// Stored as origin and size, unlike the edges of a Windows RECT: left 10 and right 30 become x 10
// and width 20.
struct CefRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  CefRect() = default;
  CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
  void Set(int x_, int y_, int w, int h) { x = x_, y = y_, width = w, height = h; }
  // A negative size counts as empty too, as does a rectangle with only one side at zero.
  bool IsEmpty() const { return width <= 0 || height <= 0; }
};

struct CefPoint {
  int x = 0;
  int y = 0;
  CefPoint() = default;
  CefPoint(int x_, int y_) : x(x_), y(y_) {}
};

using CefWindowHandle = HWND;
using CefCursorHandle = HCURSOR;

enum cef_thread_id_t { TID_UI = 0, TID_FILE_BACKGROUND, TID_IO, TID_RENDERER };
enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER };
using CefProcessId = cef_process_id_t;
using CefThreadId = cef_thread_id_t;

enum cef_log_severity_t {
  LOGSEVERITY_DEFAULT = 0,
  LOGSEVERITY_VERBOSE = 1,
  LOGSEVERITY_INFO = 2,
  LOGSEVERITY_WARNING = 3,
  LOGSEVERITY_ERROR = 4,
  LOGSEVERITY_FATAL = 5,
  LOGSEVERITY_DISABLE = 99,
};

enum cef_window_open_disposition_t {
  WOD_UNKNOWN = 0,
  WOD_CURRENT_TAB = 1,
  WOD_SINGLETON_TAB = 2,
  WOD_NEW_FOREGROUND_TAB = 3,
  WOD_NEW_BACKGROUND_TAB = 4,
  WOD_NEW_POPUP = 5,
  WOD_NEW_WINDOW = 6,
  WOD_SAVE_TO_DISK = 7,
  WOD_OFF_THE_RECORD = 8,
  WOD_IGNORE_ACTION = 9,
};

enum cef_paint_element_type_t { PET_VIEW = 0, PET_POPUP };
enum cef_mouse_button_type_t { MBT_LEFT = 0, MBT_MIDDLE, MBT_RIGHT };
enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };
enum cef_focus_source_t { FOCUS_SOURCE_NAVIGATION = 0, FOCUS_SOURCE_SYSTEM };
enum cef_termination_status_t {
  TS_ABNORMAL_TERMINATION = 0,
  TS_PROCESS_WAS_KILLED,
  TS_PROCESS_CRASHED,
  TS_PROCESS_OOM,
};
enum cef_jsdialog_type_t { JSDIALOGTYPE_ALERT = 0, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT };
enum cef_return_value_t { RV_CANCEL = 0, RV_CONTINUE, RV_CONTINUE_ASYNC };
enum cef_transition_type_t { TT_LINK = 0, TT_EXPLICIT = 1, TT_RELOAD = 8 };
// Single bits, to be combined with |: read-only plus don't-delete is 1 | 4 = 5.
enum cef_v8_propertyattribute_t {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};
// Zero is the invalid type, so a zero-initialised value does not pass for a null or a bool.
enum cef_value_type_t { VTYPE_INVALID = 0, VTYPE_NULL, VTYPE_BOOL, VTYPE_INT, VTYPE_DOUBLE, VTYPE_STRING };

// One bit per key or button state, combined into an event's modifiers: shift with the left mouse
// button is 2 | 16 = 18. Test a state with &, not ==, because several can be set at once.
enum cef_event_flags_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
  EVENTFLAG_NUM_LOCK_ON = 1 << 8,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
  EVENTFLAG_IS_LEFT = 1 << 10,
  EVENTFLAG_IS_RIGHT = 1 << 11,
};

// Network error codes reported to load handlers (always negative).
enum cef_errorcode_t {
  // The one value that is not negative; it stands for no error.
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_INVALID_ARGUMENT = -4,
  ERR_FILE_NOT_FOUND = -6,
  ERR_TIMED_OUT = -7,
  ERR_FILE_TOO_BIG = -8,
  ERR_ACCESS_DENIED = -10,
  ERR_CONNECTION_CLOSED = -100,
  ERR_CONNECTION_RESET = -101,
  ERR_CONNECTION_REFUSED = -102,
  ERR_CONNECTION_FAILED = -104,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_SSL_PROTOCOL_ERROR = -107,
  ERR_ADDRESS_UNREACHABLE = -109,
  ERR_CERT_COMMON_NAME_INVALID = -200,
  ERR_CERT_DATE_INVALID = -201,
  ERR_CERT_AUTHORITY_INVALID = -202,
  ERR_INVALID_URL = -300,
  ERR_DISALLOWED_URL_SCHEME = -301,
  ERR_UNKNOWN_URL_SCHEME = -302,
  ERR_TOO_MANY_REDIRECTS = -310,
  ERR_INVALID_RESPONSE = -320,
  ERR_EMPTY_RESPONSE = -324,
};
