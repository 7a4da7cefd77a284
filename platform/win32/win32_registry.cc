#include "platform/win32/win32_registry.h"

#include <windows.h>

#include <vector>

#include "platform/win32/utf.h"

namespace tamblo {
namespace {

HKEY ToHkey(Registry::Key key) {
  // HKEY_LOCAL_MACHINE is a sign-extended LONG; map it by name rather than by number.
  if (key == Registry::kLocalMachine) return HKEY_LOCAL_MACHINE;
  return reinterpret_cast<HKEY>(key);
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Text data as the wide API stores it: UTF-16 units, a terminator given in the UTF-8 bytes
// included; an odd last byte of stored data is dropped.
std::string TextToUtf8(const std::vector<BYTE>& bytes) {
  std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
  if (!wide.empty()) memcpy(&wide[0], bytes.data(), wide.size() * sizeof(wchar_t));
  return ToUtf8(wide);
}

class Win32Registry : public Registry {
 public:
  int32_t CreateKeyEx(Key root, const std::string& path, uint32_t options, uint32_t access,
                      Key* result) override {
    HKEY key = nullptr;
    const LONG st = ::RegCreateKeyExW(ToHkey(root), ToWide(path).c_str(), 0, nullptr, options,
                                      access, nullptr, &key, nullptr);
    if (result) *result = st == ERROR_SUCCESS ? reinterpret_cast<Key>(key) : 0;
    return st;
  }

  int32_t OpenKeyEx(Key root, const std::string& path, uint32_t access, Key* result) override {
    HKEY key = nullptr;
    const LONG st = ::RegOpenKeyExW(ToHkey(root), ToWide(path).c_str(), 0, access, &key);
    if (result) *result = st == ERROR_SUCCESS ? reinterpret_cast<Key>(key) : 0;
    return st;
  }

  int32_t QueryValueEx(Key key, const std::string& name, uint32_t* type, std::string* data,
                       uint32_t* size) override {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    // The whole value is read each time: the size of a text in UTF-8 is known only from its
    // characters.
    DWORD stored_type = REG_NONE;
    std::vector<BYTE> bytes;
    const LONG st = ReadWhole(ToHkey(key), ToWide(name), &stored_type, &bytes);
    if (st != ERROR_SUCCESS) return st;
    std::string value = IsText(stored_type) ? TextToUtf8(bytes)
                                            : std::string(bytes.begin(), bytes.end());
    if (type) *type = stored_type;
    const uint32_t length = static_cast<uint32_t>(value.size());
    if (data) {
      if (length > *size) {
        *size = length;
        return ERROR_MORE_DATA;
      }
      *data = std::move(value);
    }
    if (size) *size = length;
    return ERROR_SUCCESS;
  }

  int32_t SetValueEx(Key key, const std::string& name, uint32_t type,
                     const std::string& data) override {
    const std::wstring wide_name = ToWide(name);
    if (IsText(type)) {
      const std::wstring wide = ToWide(data);
      return ::RegSetValueExW(ToHkey(key), wide_name.c_str(), 0, type,
                              reinterpret_cast<const BYTE*>(wide.data()),
                              static_cast<DWORD>(wide.size() * sizeof(wchar_t)));
    }
    return ::RegSetValueExW(ToHkey(key), wide_name.c_str(), 0, type,
                            reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()));
  }

  int32_t CloseKey(Key key) override { return ::RegCloseKey(ToHkey(key)); }

 private:
  static LONG ReadWhole(HKEY key, const std::wstring& name, DWORD* type,
                        std::vector<BYTE>* bytes) {
    DWORD size = 0;
    LONG st = ::RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
    if (st != ERROR_SUCCESS) return st;
    // Another program may make the value larger between the calls: try again with its size.
    for (int attempt = 0; attempt < 8; ++attempt) {
      bytes->resize(size);
      st = ::RegQueryValueExW(key, name.c_str(), nullptr, type,
                              bytes->empty() ? nullptr : bytes->data(), &size);
      if (st != ERROR_MORE_DATA) {
        if (st == ERROR_SUCCESS) bytes->resize(size);
        return st;
      }
    }
    return ERROR_MORE_DATA;
  }
};

}  // namespace

std::unique_ptr<Registry> MakeWin32Registry() { return std::make_unique<Win32Registry>(); }

}  // namespace tamblo
