// Window trees made from layout XML inside a root of any size and scale, laid
// out, then one "pos" text from the input set on every window and laid out
// again. Input: three bytes (width, height, scale), the "pos" text up to a
// line end, then the XML.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "soui/SApp.h"
#include "support/FuzzSupport.h"

using namespace SOUI;

namespace {

// Every window below root, without recursion of our own.
std::vector<SWindow*> Collect(SWindow* root) {
  std::vector<SWindow*> out = root->Children();
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (SWindow* child : out[i]->Children()) out.push_back(child);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SApplication app(nullptr, nullptr, L"SOUIHOST");
  fuzz::Reader in(data, size);
  const int width = in.Byte() * 4;
  const int height = in.Byte() * 4;
  const int scale = 100 + (in.Byte() % 9) * 25;
  const std::string pos = in.Until('\n');
  const std::string xml = in.Rest();

  SwndContainerImpl host;
  host.SetScale(scale);
  SAutoRefPtr<SWindow> root;
  root.Attach(new SWindow());
  root->SetContainer(&host);
  root->Move(0, 0, width, height);
  root->CreateChildren(xml.c_str());
  root->Move(0, 0, height, width);

  const std::vector<SWindow*> windows = Collect(root);
  const SStringW posText = FromUtf8(pos);
  for (SWindow* wnd : windows) wnd->SetAttribute(L"pos", posText, FALSE);
  root->Move(0, 0, width + 1, height + 1);
  for (SWindow* wnd : windows) wnd->GetWindowRect();
  root->DestroyWindow();
  return 0;
}
