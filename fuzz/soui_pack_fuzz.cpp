// A resource pack of any bytes: read, handed to a fresh application with its
// UI definition ("uidef:xml_init": strings, styles, skins, colours), then its
// "main" layout made into windows.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "soui/SApp.h"
#include "support/FuzzSupport.h"

using namespace SOUI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SAutoRefPtr<SResProviderPack> pack;
  pack.Attach(new SResProviderPack());
  if (!pack->InitFromMemory(data, size)) return 0;

  auto app = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
  app->AddResProvider(pack, L"uidef:xml_init");
  {
    SwndContainerImpl host;
    host.SetScale(100);
    SAutoRefPtr<SWindow> root;
    root.Attach(new SWindow());
    root->SetContainer(&host);
    root->Move(0, 0, 200, 100);
    root->CreateChildren("<include src=\"LAYOUT:main\"/>");
    root->DestroyWindow();
  }
  app.reset();
  return 0;
}
