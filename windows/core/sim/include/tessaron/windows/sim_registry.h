// An in-memory registry for the Linux tests, with the real store's rules:
// values keep their type and raw bytes (texts as UTF-16LE with terminator),
// key and value names compare case-insensitively, a read of a missing key or
// value or of a text that does not fit the 100-byte buffer yields the default,
// a DWORD read takes whatever 4 bytes are stored, and only a newly created
// key becomes volatile.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tessaron/windows/registry.h"

namespace tessaron::win {

// Registry value types, numbered as Windows numbers them.
enum class RegType : std::uint32_t { None = 0, Sz = 1, Binary = 3, Dword = 4 };

struct RegValue {
  RegType type = RegType::None;
  std::vector<std::uint8_t> data;
};

class SimRegistry : public RegistryStore {
 public:
  std::uint32_t ReadRegDword(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                             std::uint32_t def) override;
  bool WriteRegDword(RegRoot root, std::wstring_view subkey, std::wstring_view name, std::uint32_t value) override;
  std::wstring ReadRegString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                             std::wstring_view def) override;
  bool WriteRegString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                      std::wstring_view text) override;
  bool WriteRegVolatileString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                              std::wstring_view text) override;
  void DeleteRegValue(RegRoot root, std::wstring_view subkey, std::wstring_view name) override;

  // ---- the test's side ------------------------------------------------------
  // Stores raw bytes of any type, creating the key (non-volatile) if needed.
  void PutValue(std::wstring_view subkey, std::wstring_view name, RegValue value);
  void PutText(std::wstring_view subkey, std::wstring_view name, std::wstring_view text);
  void CreateKey(std::wstring_view subkey, bool isVolatile = false);
  std::optional<RegValue> Value(std::wstring_view subkey, std::wstring_view name) const;
  std::optional<std::wstring> Text(std::wstring_view subkey, std::wstring_view name) const;  // REG_SZ only
  std::optional<std::uint32_t> Dword(std::wstring_view subkey, std::wstring_view name) const;  // REG_DWORD only
  bool KeyExists(std::wstring_view subkey) const;
  bool KeyIsVolatile(std::wstring_view subkey) const;
  // A denied key cannot be opened or created (as with missing rights).
  void SetDenied(std::wstring_view subkey, bool denied);
  // Number of successful writes and deletions, to show that nothing was written.
  int Changes() const;

  // UTF-16LE bytes of a text with its terminator, and back (up to the first 0).
  static std::vector<std::uint8_t> Utf16Bytes(std::wstring_view text);
  static std::wstring FromUtf16Bytes(const std::uint8_t* data, std::size_t size);

 private:
  struct Key {
    bool isVolatile = false;
    std::map<std::wstring, RegValue> values;  // by lower-cased name
  };
  static std::wstring Fold(std::wstring_view s);
  bool WriteValue(std::wstring_view subkey, std::wstring_view name, RegValue value, bool volatileIfNew);

  mutable std::mutex mutex_;
  std::map<std::wstring, Key> keys_;  // by lower-cased path
  std::set<std::wstring> denied_;
  int changes_ = 0;
};

}  // namespace tessaron::win
