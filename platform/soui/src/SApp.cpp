/*
 * Holds the application object that ties the toolkit together: it registers window and skin
 * classes, creates them by name and passes resource calls on to the shared provider manager. The
 * constructor publishes the object through a global pointer, which the rest of the toolkit uses to
 * reach it and its render factory. The destructor empties the shared pools before it withdraws
 * that pointer.
 */
#include "soui/SApp.h"

#include "GLog.h"

namespace SOUI {

namespace {
SApplication* g_app = nullptr;
}

SApplication::SApplication(IRenderFactory* renderFactory, HINSTANCE instance, const wchar_t* hostClassName,
                           const SObjectDefaultRegister& reg)
    : renderFactory_(renderFactory), instance_(instance), hostClass_(hostClassName ? hostClassName : L"SOUIHOST") {
  g_app = this;
  uiThread_ = GetCurrentThreadId();
  reg.RegisterWindows(ObjectFactories());
  reg.RegisterSkins(ObjectFactories());
  msgLoopFactory_.Attach(new SDefMsgLoopFactory());
}

SApplication::~SApplication() {
  realWndHandler_ = nullptr;
  msgLoopFactory_ = nullptr;
  SSkinPool::Instance().RemoveAll();
  SResProviderMgr::RemoveAll();
  // Cleared last, so that code run by the releases above still finds the application. The test
  // leaves a newer application in place.
  if (g_app == this) g_app = nullptr;
}

SApplication* SApplication::getSingletonPtr() { return g_app; }

// Works without an application too: the fallback is made on first use and kept for the life of the
// process.
IRenderFactory* CurrentRenderFactory() {
  if (g_app && g_app->GetRenderFactory()) return g_app->GetRenderFactory();
  static IRenderFactory* recorder = new SRenderFactory();  // never released
  return recorder;
}

// Takes just the string table, and returns TRUE even if the provider has no such definitions.
BOOL SApplication::LoadSystemNamedResource(IResProvider* provider) {
  if (!provider) return FALSE;
  // Copy the toolkit's own definitions now: the provider's module goes right after.
  std::string buf;
  if (provider->GetRawBuffer(L"uidef", L"sys_init", buf)) {
    pugi::xml_document doc;
    if (doc.load_buffer(buf.data(), buf.size())) {
      if (pugi::xml_node s = doc.document_element().child("string")) SResProviderMgr::Strings().LoadXml(s);
    }
  }
  return TRUE;
}

void SApplication::InitXmlNamedID(const SNamedID* table, int count, BOOL sorted) {
  SResProviderMgr::NamedIds().Init(table, count, sorted);
}

void SApplication::AddResProvider(IResProvider* provider, const wchar_t* uidef) {
  if (!provider) return;
  // Added first, so that the definition loaded next can come from this provider.
  SResProviderMgr::AddResProvider(provider);
  if (uidef && *uidef) {
    if (!SResProviderMgr::LoadUiDef(uidef)) GLog::ErrorLogFmt("UI definition %s not loaded", ToUtf8(uidef).c_str());
  }
}

BOOL SApplication::LoadXmlDocment(pugi::xml_document& doc, const SStringW& name, const SStringW& type) {
  return SResProviderMgr::LoadXmlDoc(doc, type, name) ? TRUE : FALSE;
}

BOOL SApplication::SetMsgTemplate(pugi::xml_node node) {
  if (!node) return FALSE;
  // Replaces the earlier template with a copy, so the caller's document may go away afterwards.
  msgTemplate_.reset();
  msgTemplate_.append_copy(node);
  return TRUE;
}

void SApplication::SetRealWndHandler(IRealWndHandler* handler) { realWndHandler_ = handler; }

void SApplication::SetMsgLoopFactory(IMsgLoopFactory* factory) {
  // Null keeps the current factory.
  if (factory) msgLoopFactory_ = factory;
}

SWindow* SApplication::CreateWindowByName(const SStringW& name) const {
  return static_cast<SWindow*>(ObjectFactories().CreateObject(Window, name));
}

ISkinObj* SApplication::CreateSkinByName(const SStringW& name) const {
  return static_cast<ISkinObj*>(ObjectFactories().CreateObject(Skin, name));
}

SRicheditMenuDef& SRicheditMenuDef::getSingleton() {
  static SRicheditMenuDef def;
  return def;
}

void SRicheditMenuDef::SetMenuXml(pugi::xml_node node) {
  doc_.reset();
  if (node) doc_.append_copy(node);
}

}  // namespace SOUI
