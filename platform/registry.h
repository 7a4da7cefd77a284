// The registry functions that the settings layer calls, with their Windows meaning:
// handles of 0 are "not obtained", results are Windows error codes (0 = success).
// Texts are UTF-8; a REG_SZ value's data is its text and one terminating NUL byte.
#pragma once

#include <cstdint>
#include <string>

namespace tamblo {

class Registry {
 public:
  using Key = uintptr_t;
  static constexpr Key kLocalMachine = 0x80000002u;
  static constexpr uint32_t kTypeSz = 1;
  static constexpr uint32_t kTypeDword = 4;
  static constexpr uint32_t kOptionNonVolatile = 0;
  static constexpr int32_t kErrorFileNotFound = 2;
  static constexpr int32_t kErrorAccessDenied = 5;
  static constexpr int32_t kErrorInvalidHandle = 6;
  static constexpr int32_t kErrorMoreData = 234;

  virtual ~Registry() = default;

  /// RegCreateKeyEx: creates or opens `path` below `root`, parents included.
  virtual int32_t CreateKeyEx(Key root, const std::string& path, uint32_t options,
                              uint32_t access, Key* result) = 0;
  /// RegOpenKeyEx: opens an existing key; leaves *result at 0 on failure.
  virtual int32_t OpenKeyEx(Key root, const std::string& path, uint32_t access,
                            Key* result) = 0;
  /// RegQueryValueEx. With data == nullptr only the type and the size are given.
  /// With data, *size is the buffer's size in and the data's size out; data is resized
  /// to *size bytes. Sizes of REG_SZ data count the UTF-8 bytes and the terminator.
  virtual int32_t QueryValueEx(Key key, const std::string& name, uint32_t* type,
                               std::string* data, uint32_t* size) = 0;
  /// RegSetValueEx with the data as bytes (REG_SZ data includes its terminating NUL).
  virtual int32_t SetValueEx(Key key, const std::string& name, uint32_t type,
                             const std::string& data) = 0;
  virtual int32_t CloseKey(Key key) = 0;
};

}  // namespace tamblo
