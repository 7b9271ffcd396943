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

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Layouts that include each other in a circle are cut at a fixed depth, but
// a circle with more than one include per layout still multiplies the work
// at every level (a known fault); such packs are left out so fuzzing reaches
// the rest. Erring on the side of leaving out: an entry may include another
// when its text says "include" and holds that name.
bool MayIncludeInCircle(const std::uint8_t* p, std::size_t size) {
  std::vector<std::pair<std::string, std::string>> entries;  // upper-case name, upper-case body
  std::size_t pos = 8;
  auto read = [&](std::string& out) {
    if (size - pos < 4) return false;
    const std::uint32_t n = p[pos] | (p[pos + 1] << 8) | (p[pos + 2] << 16) | (std::uint32_t(p[pos + 3]) << 24);
    pos += 4;
    if (size - pos < n) return false;
    out.assign(reinterpret_cast<const char*>(p + pos), n);
    pos += n;
    return true;
  };
  while (pos < size) {
    std::string type, name, body;
    if (!read(type) || !read(name) || !read(body)) break;
    entries.emplace_back(Upper(name), Upper(body));
  }
  const std::size_t n = entries.size();
  std::vector<std::vector<std::size_t>> edges(n);
  for (std::size_t a = 0; a < n; ++a) {
    if (entries[a].second.find("INCLUDE") == std::string::npos) continue;
    for (std::size_t b = 0; b < n; ++b) {
      if (entries[a].second.find(entries[b].first) != std::string::npos) edges[a].push_back(b);
    }
  }
  // Depth-first search for a back edge, without recursion.
  std::vector<int> state(n, 0);  // 0 new, 1 on the path, 2 done
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start]) continue;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
    state[start] = 1;
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next == edges[node].size()) {
        state[node] = 2;
        stack.pop_back();
        continue;
      }
      const std::size_t to = edges[node][next++];
      if (state[to] == 1) return true;
      if (state[to] == 0) {
        state[to] = 1;
        stack.emplace_back(to, 0);
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SAutoRefPtr<SResProviderPack> pack;
  pack.Attach(new SResProviderPack());
  if (!pack->InitFromMemory(data, size) || MayIncludeInCircle(data, size)) return 0;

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
