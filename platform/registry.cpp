/*
 * Keeps the registry in memory as four trees of keys, one for each root, and serves the Reg calls
 * on them. A call takes g_regMutex, turns its handle into a tree node through Resolve, follows the
 * parts of the path and then reads or changes that node's values or children. A handle shares
 * ownership of its node, so a key deleted while open stays in memory but no longer resolves.
 * Changes raise g_changeCount, and the helpers at the end wrap the calls for single values or copy
 * out the whole tree.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct RegValue {
  CString name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A parent owns its children; the way back up is a plain pointer, since shared ownership in both
// directions would keep a removed subtree alive for good.
struct RegKey {
  CString name;
  RegKey* parent = nullptr;
  // Set once the key has left the tree; Resolve then refuses handles still open on it.
  bool deleted = false;
  std::vector<std::shared_ptr<RegKey>> children;
  std::vector<RegValue> values;
};

// What a handle other than the four root constants points to.
struct OpenKey {
  std::shared_ptr<RegKey> key;
};

std::recursive_mutex g_regMutex;
// Every change (key created or deleted, value set or deleted) counts one.
std::uint64_t g_changeCount = 0;

struct Roots {
  std::shared_ptr<RegKey> hkcr = std::make_shared<RegKey>();
  std::shared_ptr<RegKey> hkcu = std::make_shared<RegKey>();
  std::shared_ptr<RegKey> hklm = std::make_shared<RegKey>();
  std::shared_ptr<RegKey> hku = std::make_shared<RegKey>();
  Roots() {
    hkcr->name = u"HKEY_CLASSES_ROOT";
    hkcu->name = u"HKEY_CURRENT_USER";
    hklm->name = u"HKEY_LOCAL_MACHINE";
    hku->name = u"HKEY_USERS";
  }
};

Roots& GetRoots() {
  static Roots roots;
  return roots;
}

// Gives the node behind a handle, or null for a null handle or a deleted key. The root constants
// are compared first because they are plain numbers, not addresses, and must not be dereferenced.
std::shared_ptr<RegKey> Resolve(HKEY key) {
  Roots& r = GetRoots();
  if (key == HKEY_CLASSES_ROOT) return r.hkcr;
  if (key == HKEY_CURRENT_USER) return r.hkcu;
  if (key == HKEY_LOCAL_MACHINE) return r.hklm;
  if (key == HKEY_USERS) return r.hku;
  if (!key) return nullptr;
  auto* open = reinterpret_cast<OpenKey*>(key);
  if (!open->key || open->key->deleted) return nullptr;
  return open->key;
}

std::shared_ptr<RegKey> FindChild(const std::shared_ptr<RegKey>& k, std::u16string_view name) {
  for (auto& c : k->children)
    if (platform::EqualsNoCase(c->name.view(), name)) return c;
  return nullptr;
}

// Appends the non-empty parts of a path, so leading, trailing and doubled backslashes do not
// matter: "\A\\B\" gives A and B, and an empty path gives none.
bool SplitKeyPath(std::u16string_view path, std::vector<std::u16string>& parts) {
  std::u16string cur;
  for (char16_t c : path) {
    if (c == u'\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return true;
}

// The pointer goes into the values vector and holds only until a value is added or removed.
RegValue* FindValue(RegKey& k, std::u16string_view name) {
  for (auto& v : k.values)
    if (platform::EqualsNoCase(v.name.view(), name)) return &v;
  return nullptr;
}

// Names may not hold control characters: a line break in a name could not be
// kept in the hive file's text.
bool HasControlCharacter(std::u16string_view name) {
  return std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; });
}

// The handle is a heap object that RegCloseKey deletes.
HKEY MakeHandle(const std::shared_ptr<RegKey>& k) { return reinterpret_cast<HKEY>(new OpenKey{k}); }

bool IsRootHandle(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS;
}

// Goes through the whole subtree, so handles open on keys further down stop resolving too.
void MarkDeleted(RegKey& k) {
  k.deleted = true;
  for (auto& c : k.children) MarkDeleted(*c);
}

// Puts one ancestor after another in front: "01" becomes "Active\01", then "Drivers\Active\01",
// then the same with the root's name. The parents must still exist, so call it only for keys in
// the tree.
CString FullPath(const RegKey& k) {
  CString p = k.name;
  for (const RegKey* a = k.parent; a; a = a->parent) p = a->name + u"\\" + p;
  return p;
}

// Lists a key before its children, depth first; the first entry is the starting key itself.
void Walk(const std::shared_ptr<RegKey>& k, std::vector<std::shared_ptr<RegKey>>& out) {
  out.push_back(k);
  for (auto& c : k->children) Walk(c, out);
}

}  // namespace

// Walks down the path and adds each part that is missing. The disposition says "created" when at
// least one part was new, and each new key counts as a change. An empty path gives a second handle
// on the same key.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, DWORD, void*, HKEY* result, DWORD* disposition) {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  auto k = Resolve(key);
  if (!k || !result) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> parts;
  SplitKeyPath(subKey ? subKey : u"", parts);
  // All names are checked before the first key is made, so a refused path leaves nothing half
  // built.
  for (auto& p : parts)
    if (HasControlCharacter(p)) return ERROR_INVALID_NAME;
  bool created = false;
  for (auto& p : parts) {
    auto c = FindChild(k, p);
    if (!c) {
      c = std::make_shared<RegKey>();
      c->name = CString(p);
      c->parent = k.get();
      k->children.push_back(c);
      created = true;
      ++g_changeCount;
    }
    k = c;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = MakeHandle(k);
  return ERROR_SUCCESS;
}

// Follows the path as RegCreateKeyExW does but stops with an error at the first missing part.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD, HKEY* result) {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  auto k = Resolve(key);
  if (!k || !result) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> parts;
  SplitKeyPath(subKey ? subKey : u"", parts);
  for (auto& p : parts) {
    k = FindChild(k, p);
    if (!k) return ERROR_FILE_NOT_FOUND;
  }
  *result = MakeHandle(k);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Root handles were never allocated, so they must return before the delete.
  if (IsRootHandle(key)) return ERROR_SUCCESS;
  if (!key) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  delete reinterpret_cast<OpenKey*>(key);
  return ERROR_SUCCESS;
}

// With null data only type and size are reported. A buffer that is too small gets no bytes, but
// *size then holds the number needed and the type is already filled in.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  auto k = Resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  RegValue* v = FindValue(*k, name ? name : u"");
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  DWORD need = static_cast<DWORD>(v->data.size());
  if (data) {
    if (!size || *size < need) {
      if (size) *size = need;
      return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(data, v->data.data(), need);
  }
  if (size) *size = need;
  return ERROR_SUCCESS;
}

// Creates or replaces a value; a null name means the one with the empty name. The change is
// counted even when the new data equals the old.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  auto k = Resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (size && !data) return ERROR_INVALID_PARAMETER;
  if (HasControlCharacter(name ? name : u"")) return ERROR_INVALID_PARAMETER;
  ++g_changeCount;
  RegValue* v = FindValue(*k, name ? name : u"");
  if (!v) {
    k->values.push_back(RegValue{CString(name ? name : u""), type, {}});
    // Fetched after push_back, which may have moved the vector's elements.
    v = &k->values.back();
  }
  v->type = type;
  v->data.assign(data, data + size);
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  auto k = Resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  auto it = std::find_if(k->values.begin(), k->values.end(),
                         [&](const RegValue& v) { return platform::EqualsNoCase(v.name.view(), name ? name : u""); });
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  k->values.erase(it);
  ++g_changeCount;
  return ERROR_SUCCESS;
}

// Removes the key with everything below it as a single change. The path must name at least one
// part, so a key cannot be deleted through its own handle and the roots stay.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  auto k = Resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> parts;
  SplitKeyPath(subKey ? subKey : u"", parts);
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  // Stops one part short: the last part is looked up among the children of the key reached here.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    k = FindChild(k, parts[i]);
    if (!k) return ERROR_FILE_NOT_FOUND;
  }
  auto it = std::find_if(k->children.begin(), k->children.end(),
                         [&](const std::shared_ptr<RegKey>& c) { return platform::EqualsNoCase(c->name.view(), parts.back()); });
  if (it == k->children.end()) return ERROR_FILE_NOT_FOUND;
  // Marked before the erase, which may drop the last reference to the key.
  MarkDeleted(**it);
  k->children.erase(it);
  ++g_changeCount;
  return ERROR_SUCCESS;
}

// The index is a position among the children, so deleting one moves the later ones down.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD*, LPWSTR, DWORD*, FILETIME*) {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  auto k = Resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (index >= k->children.size()) return ERROR_NO_MORE_ITEMS;
  const CString& n = k->children[index]->name;
  // The length excludes the terminating zero but the buffer must hold it: "01" needs room for 3
  // characters, and a *nameLength of 2 is refused.
  if (!name || !nameLength || *nameLength <= static_cast<DWORD>(n.GetLength())) return ERROR_MORE_DATA;
  std::memcpy(name, n.GetString(), (static_cast<size_t>(n.GetLength()) + 1) * sizeof(char16_t));
  *nameLength = static_cast<DWORD>(n.GetLength());
  return ERROR_SUCCESS;
}

// Name and type are written before the data buffer is checked, so they are already filled in when
// the data does not fit.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                   DWORD* dataSize) {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  auto k = Resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& v = k->values[index];
  if (!name || !nameLength || *nameLength <= static_cast<DWORD>(v.name.GetLength())) return ERROR_MORE_DATA;
  std::memcpy(name, v.name.GetString(), (static_cast<size_t>(v.name.GetLength()) + 1) * sizeof(char16_t));
  *nameLength = static_cast<DWORD>(v.name.GetLength());
  if (type) *type = v.type;
  if (data) {
    if (!dataSize || *dataSize < v.data.size()) {
      if (dataSize) *dataSize = static_cast<DWORD>(v.data.size());
      return ERROR_MORE_DATA;
    }
    if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
  }
  if (dataSize) *dataSize = static_cast<DWORD>(v.data.size());
  return ERROR_SUCCESS;
}

namespace platform {

// Asks for the size first, then reads. Trailing zeros are dropped, and value is left alone on
// failure.
bool RegReadString(HKEY root, const CString& keyPath, const CString& name, CString& value) {
  HKEY k;
  if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::vector<BYTE> buf(size + 2, 0);
    if (RegQueryValueExW(k, name, nullptr, &type, buf.data(), &size) == ERROR_SUCCESS) {
      std::u16string s(size / 2, u'\0');
      std::memcpy(s.data(), buf.data(), s.size() * 2);
      while (!s.empty() && s.back() == 0) s.pop_back();
      value = CString(std::move(s));
      ok = true;
    }
  }
  RegCloseKey(k);
  return ok;
}

// A longer value fails in the query for lack of room; a shorter one or another type fails the
// checks after it.
bool RegReadDword(HKEY root, const CString& keyPath, const CString& name, DWORD& value) {
  HKEY k;
  if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, v = 0, size = sizeof v;
  bool ok = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof v;
  if (ok) value = v;
  RegCloseKey(k);
  return ok;
}

bool RegWriteString(HKEY root, const CString& keyPath, const CString& name, const CString& value) {
  HKEY k;
  if (RegCreateKeyExW(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS) return false;
  bool ok = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                           static_cast<DWORD>((value.GetLength() + 1) * 2)) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

bool RegWriteDword(HKEY root, const CString& keyPath, const CString& name, DWORD value) {
  HKEY k;
  if (RegCreateKeyExW(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS) return false;
  bool ok = RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

// The root nodes themselves stay, so root handles go on working, while handles on keys below them
// stop resolving. Counts as one change.
void RegClearAll() {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  Roots& r = GetRoots();
  for (auto* root : {&r.hkcr, &r.hkcu, &r.hklm, &r.hku}) {
    for (auto& c : (*root)->children) MarkDeleted(*c);
    (*root)->children.clear();
    (*root)->values.clear();
  }
  ++g_changeCount;
}

std::uint64_t RegChangeCount() {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  return g_changeCount;
}

// Copies the values out under the lock. A key without values leaves no entry here; RegKeyPaths
// lists it.
std::vector<RegValueSnapshot> RegSnapshot() {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  std::vector<RegValueSnapshot> out;
  Roots& r = GetRoots();
  for (auto* root : {&r.hkcr, &r.hkcu, &r.hklm, &r.hku}) {
    std::vector<std::shared_ptr<RegKey>> keys;
    Walk(*root, keys);
    for (auto& k : keys)
      for (auto& v : k->values) out.push_back({FullPath(*k), v.name, v.type, v.data});
  }
  return out;
}

std::vector<CString> RegKeyPaths() {
  std::lock_guard<std::recursive_mutex> lock(g_regMutex);
  std::vector<CString> out;
  Roots& r = GetRoots();
  for (auto* root : {&r.hkcr, &r.hkcu, &r.hklm, &r.hku}) {
    std::vector<std::shared_ptr<RegKey>> keys;
    Walk(*root, keys);
    // Starts at 1 because entry 0 is the root.
    for (size_t i = 1; i < keys.size(); ++i) out.push_back(FullPath(*keys[i]));
  }
  return out;
}

}  // namespace platform
