// The application object: one per program. Holds the factory registry's
// stock classes, resources, named ids, the message-box template, the
// real-window handler and the message-loop factory. UI thread only.
#pragma once

#include "soui/SControls.h"
#include "soui/SFactory.h"
#include "soui/SMessageLoop.h"
#include "soui/SRender.h"
#include "soui/SResProvider.h"

namespace SOUI {

class SApplication {
 public:
  SApplication(IRenderFactory* renderFactory, HINSTANCE instance, const wchar_t* hostClassName = L"SOUIHOST",
               const SObjectDefaultRegister& reg = SObjectDefaultRegister());
  virtual ~SApplication();
  SApplication(const SApplication&) = delete;
  SApplication& operator=(const SApplication&) = delete;

  static SApplication* getSingletonPtr();
  static SApplication& getSingleton() { return *getSingletonPtr(); }

  void SetDefaultScale(int percent) { defaultScale_ = percent; }
  int GetDefaultScale() const { return defaultScale_; }
  // The toolkit's own named resources; the provider may go right after: what
  // is needed (its UI definition, if any) is copied.
  BOOL LoadSystemNamedResource(IResProvider* provider);
  void InitXmlNamedID(const SNamedID* table, int count, BOOL sorted);
  // The provider that serves layouts, skins, styles and strings; its UI
  // definition is read from the given resource.
  void AddResProvider(IResProvider* provider, const wchar_t* uidef = L"uidef:xml_init");
  BOOL LoadXmlDocment(pugi::xml_document& doc, const SStringW& name, const SStringW& type);
  BOOL SetMsgTemplate(pugi::xml_node node);
  pugi::xml_node GetMsgTemplate() const { return msgTemplate_.first_child(); }
  void SetRealWndHandler(IRealWndHandler* handler);
  IRealWndHandler* GetRealWndHandler() const { return realWndHandler_; }
  void SetMsgLoopFactory(IMsgLoopFactory* factory);
  IMsgLoopFactory* GetMsgLoopFactory() const { return msgLoopFactory_; }
  // Runs the main loop (from the factory) until that window destroyed its native window.
  int Run(HWND mainWnd);
  SMessageLoop* GetMsgLoop() const { return mainLoop_; }
  // A host window's native window went: the main loop ends when it is Run's window.
  void NotifyHostDestroyed(HWND hwnd);

  template <class T>
  BOOL RegisterWindowClass() {
    if (T::GetClassType() != Window) return FALSE;
    return ObjectFactories().RegisterFactory(TplSObjectFactory<T>(), false) ? TRUE : FALSE;
  }
  template <class T>
  BOOL RegisterSkinClass() {
    if (T::GetClassType() != Skin) return FALSE;
    return ObjectFactories().RegisterFactory(TplSObjectFactory<T>(), false) ? TRUE : FALSE;
  }
  // A new window (one reference) or null.
  SWindow* CreateWindowByName(const SStringW& name) const;
  ISkinObj* CreateSkinByName(const SStringW& name) const;

  IRenderFactory* GetRenderFactory() const { return renderFactory_; }
  HINSTANCE GetInstance() const { return instance_; }
  // The thread that made the application: the only one that may make windows.
  DWORD GetUiThreadId() const { return uiThread_; }
  const SStringW& GetHostClassName() const { return hostClass_; }

 private:
  SAutoRefPtr<IRenderFactory> renderFactory_;
  HINSTANCE instance_;
  SStringW hostClass_;
  int defaultScale_ = 100;
  pugi::xml_document msgTemplate_;
  SAutoRefPtr<IRealWndHandler> realWndHandler_;
  SAutoRefPtr<IMsgLoopFactory> msgLoopFactory_;
  SMessageLoop* mainLoop_ = nullptr;
  HWND mainHwnd_ = nullptr;
  DWORD uiThread_ = 0;
};

// The application's render factory; the recorder's while there is no
// application or it was given none.
IRenderFactory* CurrentRenderFactory();

// Places a native window over an element's rectangle (client coordinates of
// host) and shows or hides it.
void PlaceNativeWindow(HWND hwnd, HWND host, const CRect& rc, bool visible);

// Rich-edit context menu markup (stored only).
class SRicheditMenuDef {
 public:
  static SRicheditMenuDef& getSingleton();
  void SetMenuXml(pugi::xml_node node);
  pugi::xml_node GetMenuXml() const { return doc_.first_child(); }

 private:
  pugi::xml_document doc_;
};

}  // namespace SOUI
