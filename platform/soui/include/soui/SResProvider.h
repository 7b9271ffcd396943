// Resource providers, the resource manager, the string table, named ids and
// style classes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "soui/SLayoutSize.h"
#include "soui/SObject.h"

namespace SOUI {

enum { RES_PE = 0, RES_FILE = 1 };

// A set of resources addressed by (type, name), both compared without case.
class IResProvider : public TObjRefImpl<IObjRef> {
 public:
  // Initialises from a module (the pack library loaded with LoadLibraryW) or,
  // for the folder kind, from a folder path in param.
  virtual BOOL Init(WPARAM module, LPARAM param) = 0;
  virtual BOOL HasResource(const SStringW& type, const SStringW& name) const = 0;
  // Raw bytes of a resource; false when there is none.
  virtual bool GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) const = 0;
};

// Resources held in memory, read from the pack format:
//   "KRVRES1\n" then entries of (u32 length, type) (u32 length, name) (u32 length, data),
// lengths little-endian. The pack library exports "KorvelResData" returning
// the bytes and their size.
class SResProviderPack : public IResProvider {
 public:
  BOOL Init(WPARAM module, LPARAM param) override;
  // Loads a pack from bytes; false (and nothing loaded) when the data is malformed.
  bool InitFromMemory(const void* data, size_t size);
  bool InitFromFile(const std::string& path);
  BOOL HasResource(const SStringW& type, const SStringW& name) const override;
  bool GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) const override;
  size_t Count() const { return entries_.size(); }

 protected:
  static std::string Key(const SStringW& type, const SStringW& name);
  std::map<std::string, std::string> entries_;
};

// Resources in a folder: <folder>/<TYPE>/<name>.<any extension>.
class SResProviderFiles : public SResProviderPack {
 public:
  // param: a const wchar_t* or const char* folder path is given through InitFolder.
  BOOL Init(WPARAM module, LPARAM param) override;
  bool InitFolder(const std::string& folder);
};

// Makes a provider of the given kind; the caller owns the reference.
BOOL CreateResProvider(int kind, IObjRef** out);

// Splits "LAYOUT:XML_MAINWND" into type and name; a text without ":" is a name of defType.
void ParseResID(const SStringW& id, SStringW& type, SStringW& name, const wchar_t* defType = L"LAYOUT");

// String table: "@string/<id>" references resolved wherever a text is set.
class SStringTable {
 public:
  void Set(const SStringW& id, const SStringW& text) { table_[id] = text; }
  bool Has(const SStringW& id) const { return table_.count(id) != 0; }
  // Text of the id; a missing id answers the id itself.
  SStringW Get(const SStringW& id) const;
  // "@string/x" → the text of x; any other text is returned unchanged.
  SStringW Resolve(const SStringW& text) const;
  // Reads <string><item name="x" value="..."/>...</string> (or name="x">text</...>).
  void LoadXml(pugi::xml_node node);
  void Clear() { table_.clear(); }
  size_t Size() const { return table_.size(); }

 private:
  std::map<SStringW, SStringW> table_;
};

// Name → id table for layouts ("name" attributes give ids).
struct SNamedID {
  wchar_t strName[52];
  int nID;
};

class SNamedIdMap {
 public:
  void Init(const SNamedID* table, int count, BOOL sorted);
  // Id of a name; 0 when unknown.
  int IdOf(const SStringW& name) const;
  SStringW NameOf(int id) const;
  int Count() const { return static_cast<int>(rows_.size()); }

 private:
  std::vector<SNamedID> rows_;
  bool sorted_ = false;
};

// Style classes: named sets of attributes applied by the "class" attribute.
class SStylePool {
 public:
  void LoadXml(pugi::xml_node node);  // <style><class name="x" attr="..."/>...</style>
  // Attributes of a class, in markup order; null when there is no such class.
  const std::vector<std::pair<SStringW, SStringW>>* Get(const SStringW& name) const;
  void Set(const SStringW& name, std::vector<std::pair<SStringW, SStringW>> attrs) { styles_[name] = std::move(attrs); }
  void Clear() { styles_.clear(); }

 private:
  std::map<SStringW, std::vector<std::pair<SStringW, SStringW>>> styles_;
};

// The process's resource manager: providers (searched newest first), the
// string table, named ids, style classes and named colours. UI thread only.
class SResProviderMgr {
 public:
  static void AddResProvider(IResProvider* provider);
  static void RemoveAll();
  static bool HasResource(const SStringW& type, const SStringW& name);
  static bool GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out);
  // Parses a resource as XML; false when it is missing or malformed.
  static bool LoadXmlDoc(pugi::xml_document& doc, const SStringW& type, const SStringW& name);
  // "TYPE:name" form.
  static bool LoadXmlDoc(pugi::xml_document& doc, const SStringW& resId);

  // "#RRGGBB", "#RRGGBBAA", "rgb(r,g,b)", "rgba(r,g,b,a)" or "@color/x";
  // CR_INVALID for empty or unreadable text.
  static COLORREF GetColor(const SStringW& text);
  static SLayoutSize GetLayoutSize(const SStringW& text);

  static SStringTable& Strings();
  static SNamedIdMap& NamedIds();
  static SStylePool& Styles();
  static std::map<SStringW, COLORREF>& Colors();
  // Reads a UI definition: children "string", "skin", "style", "color",
  // each inline or naming a resource with src="TYPE:name".
  static bool LoadUiDef(const SStringW& resId);
};

}  // namespace SOUI
