/*
 * Finds resources by type and name and turns the XML ones into strings, styles, skins and colours.
 * Providers fill entries_ from a packed block or a folder tree, and SResProviderMgr asks them in
 * turn, the last added first. LoadUiDef reads one definition document and feeds its parts into the
 * tables in the shared MgrState and into SSkinPool. Providers must therefore be added before
 * LoadUiDef runs, and colours loaded before anything that refers to them by name.
 */
#include "soui/SResProvider.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GLog.h"
#include "soui/SSkinPool.h"

#if __has_include("win32/library.h")
#include "win32/library.h"
#define KORVEL_HAVE_LIBRARY 1
#endif

namespace SOUI {

namespace {
std::string Upper(const SStringW& s) {
  std::string out = ToUtf8(s);
  // The cast matters because toupper is undefined for negative values, which UTF-8 bytes above 127
  // would be where char is signed.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

// Storing and looking up both go through this key, which makes lookups ignore ASCII case: "xml"
// and "Main" give "XML:MAIN".
std::string SResProviderPack::Key(const SStringW& type, const SStringW& name) {
  return Upper(type) + ":" + Upper(name);
}

BOOL SResProviderPack::Init(WPARAM module, LPARAM) {
#ifdef KORVEL_HAVE_LIBRARY
  using DataFn = const unsigned char* (*)(size_t*);
  // The module must export a function that returns the pack's address and writes its size.
  // InitFromMemory copies the entries out, so the block is not needed afterwards.
  auto fn = reinterpret_cast<DataFn>(GetProcAddress(reinterpret_cast<HMODULE>(module), "KorvelResData"));
  if (!fn) return FALSE;
  size_t size = 0;
  const unsigned char* data = fn(&size);
  return InitFromMemory(data, size) ? TRUE : FALSE;
#else
  (void)module;
  return FALSE;
#endif
}

// The pack is an 8-byte mark followed by records of type, name and body, each stored as a 4-byte
// little-endian length and that many bytes. A pack with only the mark is valid and empty.
bool SResProviderPack::InitFromMemory(const void* data, size_t size) {
  static const char kMagic[] = "KRVRES1\n";
  const auto* p = static_cast<const unsigned char*>(data);
  if (!p || size < 8 || std::memcmp(p, kMagic, 8) != 0) return false;
  size_t pos = 8;
  auto read = [&](std::string& out) {
    // pos never exceeds size, so the subtraction cannot wrap. Comparing the remainder with n,
    // rather than pos + n with size, also holds for huge lengths.
    if (size - pos < 4) return false;
    // Bytes 05 01 00 00 give 5 + 256 = 261. The top byte is widened to unsigned first, since
    // shifting 128 or more by 24 does not fit an int.
    std::uint32_t n = p[pos] | (p[pos + 1] << 8) | (p[pos + 2] << 16) | (static_cast<std::uint32_t>(p[pos + 3]) << 24);
    pos += 4;
    if (size - pos < n) return false;
    out.assign(reinterpret_cast<const char*>(p + pos), n);
    pos += n;
    return true;
  };
  // Records go into a local map that replaces entries_ only after the last one is read, so a
  // truncated pack leaves the earlier entries intact.
  std::map<std::string, std::string> entries;
  while (pos < size) {
    std::string type, name, body;
    if (!read(type) || !read(name) || !read(body)) return false;
    // When a key occurs twice, the later record wins.
    entries[Key(FromUtf8(type), FromUtf8(name))] = std::move(body);
  }
  entries_ = std::move(entries);
  return true;
}

bool SResProviderPack::InitFromFile(const std::string& path) {
  // Binary mode keeps newline translation from altering the mark and the lengths.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  return InitFromMemory(data.data(), data.size());
}

BOOL SResProviderPack::HasResource(const SStringW& type, const SStringW& name) const {
  return entries_.count(Key(type, name)) ? TRUE : FALSE;
}

bool SResProviderPack::GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) const {
  auto it = entries_.find(Key(type, name));
  // On a miss, out is left untouched.
  if (it == entries_.end()) return false;
  out = it->second;
  return true;
}

BOOL SResProviderFiles::Init(WPARAM, LPARAM param) {
  // Here param carries a pointer to a narrow, null-terminated folder path.
  const char* folder = reinterpret_cast<const char*>(param);
  return folder && InitFolder(folder) ? TRUE : FALSE;
}

// Expects one subfolder per type with the files directly inside; anything deeper is ignored.
// Unlike InitFromMemory it adds to the existing entries, and it succeeds even if no file is found.
bool SResProviderFiles::InitFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  for (const auto& typeDir : fs::directory_iterator(folder, ec)) {
    if (!typeDir.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(typeDir.path(), ec)) {
      if (!f.is_regular_file()) continue;
      std::ifstream in(f.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      // The extension is dropped: xml/main.xml becomes "XML:MAIN". Files in one subfolder that
      // differ only in extension share a key, and the one visited last stays.
      entries_[Key(FromUtf8(typeDir.path().filename().string()), FromUtf8(f.path().stem().string()))] = ss.str();
    }
  }
  return true;
}

// The provider comes back empty and still needs its Init. An unknown kind leaves *out unchanged.
BOOL CreateResProvider(int kind, IObjRef** out) {
  if (!out) return FALSE;
  if (kind == RES_PE) *out = new SResProviderPack();
  else if (kind == RES_FILE) *out = new SResProviderFiles();
  else return FALSE;
  return TRUE;
}

void ParseResID(const SStringW& id, SStringW& type, SStringW& name, const wchar_t* defType) {
  // Only the first colon splits: "a:b:c" gives type "a" and name "b:c".
  auto colon = id.find(L':');
  if (colon == SStringW::npos) {
    type = defType;
    name = id;
  } else {
    type = id.substr(0, colon);
    name = id.substr(colon + 1);
  }
}

// ---------------------------------------------------------------- strings

SStringW SStringTable::Get(const SStringW& id) const {
  auto it = table_.find(id);
  // An unknown id is returned as its own text, so a missing string shows up as its id.
  return it == table_.end() ? id : it->second;
}

SStringW SStringTable::Resolve(const SStringW& text) const {
  static const SStringW kPrefix = L"@string/";
  // Only text that begins with the prefix is looked up; a reference in the middle of a text stays
  // literal. "@string/ok" with no entry yields "ok".
  if (text.compare(0, kPrefix.size(), kPrefix) != 0) return text;
  return Get(text.substr(kPrefix.size()));
}

void SStringTable::LoadXml(pugi::xml_node node) {
  for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling()) {
    if (item.type() != pugi::node_element) continue;
    SStringW name = FromUtf8(item.attribute("name").value());
    if (name.empty()) continue;
    pugi::xml_attribute v = item.attribute("value");
    // A value attribute wins over the element's text even when it is empty. A repeated name
    // overwrites the earlier string.
    table_[name] = FromUtf8(v ? v.value() : item.text().get());
  }
}

// ---------------------------------------------------------------- named ids

void SNamedIdMap::Init(const SNamedID* table, int count, BOOL sorted) {
  rows_.clear();
  if (table && count > 0) rows_.assign(table, table + count);
  sorted_ = sorted != FALSE;
  // A caller passing sorted vouches for wcscmp order. IdOf searches by halves, so a wrongly
  // ordered table would make it miss names that are present.
  if (!sorted_) {
    std::sort(rows_.begin(), rows_.end(),
              [](const SNamedID& a, const SNamedID& b) { return std::wcscmp(a.strName, b.strName) < 0; });
    sorted_ = true;
  }
}

int SNamedIdMap::IdOf(const SStringW& name) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), name,
                             [](const SNamedID& r, const SStringW& n) { return std::wcscmp(r.strName, n.c_str()) < 0; });
  // lower_bound returns the first row not less than name, which may be a different name, hence the
  // equality test. Zero means not found, so a row with id 0 looks the same as a missing one.
  if (it != rows_.end() && name == it->strName) return it->nID;
  return 0;
}

SStringW SNamedIdMap::NameOf(int id) const {
  // Rows are ordered by name, so an id needs a full scan. If several names share it, the first in
  // name order is returned.
  for (const auto& r : rows_) {
    if (r.nID == id) return r.strName;
  }
  return SStringW();
}

// ---------------------------------------------------------------- styles

void SStylePool::LoadXml(pugi::xml_node node) {
  for (pugi::xml_node cls = node.first_child(); cls; cls = cls.next_sibling()) {
    if (cls.type() != pugi::node_element) continue;
    SStringW name = FromUtf8(cls.attribute("name").value());
    if (name.empty()) continue;
    std::vector<std::pair<SStringW, SStringW>> attrs;
    for (pugi::xml_attribute a = cls.first_attribute(); a; a = a.next_attribute()) {
      if (std::strcmp(a.name(), "name") == 0) continue;
      attrs.emplace_back(FromUtf8(a.name()), FromUtf8(a.value()));
    }
    // A repeated style name replaces the whole earlier list; attributes are not merged.
    styles_[name] = std::move(attrs);
  }
}

const std::vector<std::pair<SStringW, SStringW>>* SStylePool::Get(const SStringW& name) const {
  auto it = styles_.find(name);
  // The pointer reaches into styles_, so it must not be kept across Clear or a reload of the same
  // style.
  return it == styles_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- manager

namespace {
struct MgrState {
  std::vector<SAutoRefPtr<IResProvider>> providers;
  SStringTable strings;
  SNamedIdMap ids;
  SStylePool styles;
  std::map<SStringW, COLORREF> colors;
};
MgrState& State() {
  // Built on first use, so code running during static initialisation can already call the manager.
  static MgrState s;
  return s;
}
int Hex(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}
}  // namespace

void SResProviderMgr::AddResProvider(IResProvider* provider) {
  if (provider) State().providers.emplace_back(provider);
}

// The named ids stay, and so do the skins, which SSkinPool holds.
void SResProviderMgr::RemoveAll() {
  State().providers.clear();
  State().strings.Clear();
  State().styles.Clear();
  State().colors.clear();
}

bool SResProviderMgr::HasResource(const SStringW& type, const SStringW& name) {
  // Walking backwards lets a provider added later override the same resource in an earlier one.
  for (auto it = State().providers.rbegin(); it != State().providers.rend(); ++it) {
    if ((*it)->HasResource(type, name)) return true;
  }
  return false;
}

bool SResProviderMgr::GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) {
  for (auto it = State().providers.rbegin(); it != State().providers.rend(); ++it) {
    if ((*it)->GetRawBuffer(type, name, out)) return true;
  }
  return false;
}

bool SResProviderMgr::LoadXmlDoc(pugi::xml_document& doc, const SStringW& type, const SStringW& name) {
  std::string buf;
  if (!GetRawBuffer(type, name, buf)) {
    GLog::ErrorLogFmt("resource %s:%s not found", ToUtf8(type).c_str(), ToUtf8(name).c_str());
    return false;
  }
  // load_buffer parses its own copy, so doc stays valid after buf is gone.
  pugi::xml_parse_result r = doc.load_buffer(buf.data(), buf.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) {
    GLog::ErrorLogFmt("resource %s:%s is not well-formed XML: %s", ToUtf8(type).c_str(), ToUtf8(name).c_str(),
                      r.description());
    return false;
  }
  return true;
}

bool SResProviderMgr::LoadXmlDoc(pugi::xml_document& doc, const SStringW& resId) {
  SStringW type, name;
  ParseResID(resId, type, name);
  return LoadXmlDoc(doc, type, name);
}

COLORREF SResProviderMgr::GetColor(const SStringW& text) {
  SStringW t;
  for (wchar_t c : text) {
    // Dropping all white space first lets "rgb( 1, 2, 3 )" match the strict patterns below.
    if (!std::iswspace(c)) t += c;
  }
  if (t.empty()) return CR_INVALID;
  if (t.compare(0, 7, L"@color/") == 0) {
    auto it = State().colors.find(t.substr(7));
    return it == State().colors.end() ? CR_INVALID : it->second;
  }
  if (t[0] == L'#') {
    SStringW h = t.substr(1);
    // Six or eight digits make three or four pairs, which keeps the index within v. Without a
    // fourth pair alpha stays 0xFF: "#FF8000" gives 255, 128, 0, 255.
    if (h.size() != 6 && h.size() != 8) return CR_INVALID;
    int v[4] = {0, 0, 0, 0xFF};
    for (size_t i = 0; i < h.size() / 2; ++i) {
      int hi = Hex(h[2 * i]), lo = Hex(h[2 * i + 1]);
      if (hi < 0 || lo < 0) return CR_INVALID;
      v[i] = hi * 16 + lo;
    }
    return RGBA(static_cast<BYTE>(v[0]), static_cast<BYTE>(v[1]), static_cast<BYTE>(v[2]), static_cast<BYTE>(v[3]));
  }
  int r = 0, g = 0, b = 0, a = 255;
  // For "rgb(1,2,3)" the first pattern fails at the letter a before storing anything, so alpha is
  // still 255 when the second matches. Alpha runs from 0 to 255, and clamping turns
  // rgba(300,-5,0,128) into 255, 0, 0, 128.
  if (std::swscanf(t.c_str(), L"rgba(%d,%d,%d,%d)", &r, &g, &b, &a) == 4 ||
      std::swscanf(t.c_str(), L"rgb(%d,%d,%d)", &r, &g, &b) == 3) {
    auto clamp = [](int x) { return static_cast<BYTE>(x < 0 ? 0 : x > 255 ? 255 : x); };
    return RGBA(clamp(r), clamp(g), clamp(b), clamp(a));
  }
  return CR_INVALID;
}

SLayoutSize SResProviderMgr::GetLayoutSize(const SStringW& text) { return SLayoutSize::fromString(text); }

SStringTable& SResProviderMgr::Strings() { return State().strings; }
SNamedIdMap& SResProviderMgr::NamedIds() { return State().ids; }
SStylePool& SResProviderMgr::Styles() { return State().styles; }
std::map<SStringW, COLORREF>& SResProviderMgr::Colors() { return State().colors; }

// Fails only if the main document cannot be loaded. A part whose src fails is skipped and the rest
// still load.
bool SResProviderMgr::LoadUiDef(const SStringW& resId) {
  pugi::xml_document doc;
  if (!LoadXmlDoc(doc, resId)) return false;
  pugi::xml_node root = doc.document_element();
  for (pugi::xml_node part = root.first_child(); part; part = part.next_sibling()) {
    if (part.type() != pugi::node_element) continue;
    // body is only a handle into a document's tree, so sub has to live until the part has been
    // processed.
    pugi::xml_document sub;
    pugi::xml_node body = part;
    if (const char* src = part.attribute("src").value(); *src) {
      if (!LoadXmlDoc(sub, FromUtf8(src))) continue;
      body = sub.document_element();
    }
    // The kind comes from the element in the main document, not from the root of the file it
    // points to.
    std::string kind = part.name();
    if (kind == "string") {
      State().strings.LoadXml(body);
    } else if (kind == "style") {
      State().styles.LoadXml(body);
    } else if (kind == "skin") {
      SSkinPool::Instance().LoadSkins(body);
    } else if (kind == "color") {
      for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling()) {
        SStringW n = FromUtf8(c.attribute("name").value());
        pugi::xml_attribute v = c.attribute("value");
        COLORREF cr = GetColor(FromUtf8(v ? v.value() : c.text().get()));
        // GetColor sees only colours stored so far, so an "@color/" alias must come after its
        // target. Entries without a name or a valid colour are dropped.
        if (!n.empty() && cr != CR_INVALID) State().colors[n] = cr;
      }
    }
  }
  return true;
}

}  // namespace SOUI
