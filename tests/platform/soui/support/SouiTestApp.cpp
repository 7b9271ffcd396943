/*
 * Turns a map of resources into one length-prefixed byte string, loads it through a pack provider
 * and hands that to the test's application. The fixture owns the application, the container and
 * the root window; tests replace the application before adding resources or building windows, and
 * teardown destroys the window before the application.
 */
#include "support/SouiTestApp.h"

namespace soui_testing {

namespace {
void Put32(std::string& out, size_t n) {
  // Writes the lowest byte first whatever the host's byte order: 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}
}  // namespace

std::string MakePack(const std::map<std::pair<std::string, std::string>, std::string>& entries) {
  std::string out = "KRVRES1\n";
  for (const auto& [key, body] : entries) {
    Put32(out, key.first.size());
    out += key.first;
    Put32(out, key.second.size());
    out += key.second;
    Put32(out, body.size());
    out += body;
  }
  return out;
}

SOUI::SResProviderPack* MakeProvider(const std::map<std::pair<std::string, std::string>, std::string>& entries) {
  auto* p = new SOUI::SResProviderPack();
  std::string data = MakePack(entries);
  EXPECT_TRUE(p->InitFromMemory(data.data(), data.size()));
  return p;
}

void SouiTest::SetUp() {
  app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
  host_.SetScale(100);
}

void SouiTest::TearDown() {
  if (root_) root_->DestroyWindow();
  root_ = nullptr;
  app_.reset();
}

void SouiTest::UseRenderFactory(SOUI::IRenderFactory* factory) {
  // Without this the new application would be constructed while the old one still exists, since
  // the assignment destroys the old one only afterwards.
  app_.reset();
  app_ = std::make_unique<SOUI::SApplication>(factory, nullptr, L"SOUIHOST");
}

void SouiTest::AddResources(const std::map<std::pair<std::string, std::string>, std::string>& entries) {
  SOUI::SResProviderPack* p = MakeProvider(entries);
  bool hasUidef = entries.count({"uidef", "xml_init"}) != 0;
  app_->AddResProvider(p, hasUidef ? L"uidef:xml_init" : L"");
  p->Release();
}

SOUI::SWindow* SouiTest::MakeRoot(int w, int h) {
  // Attach takes over the reference the new window starts with.
  root_.Attach(new SOUI::SWindow());
  root_->SetContainer(&host_);
  root_->Move(0, 0, w, h);
  return root_;
}

}  // namespace soui_testing
