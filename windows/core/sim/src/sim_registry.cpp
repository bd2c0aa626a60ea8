/*
 * Keys live in one map under the case-folded subkey path, whatever the root; every RegRoot
 * argument is ignored. API reads and writes honour denied keys, while the test's Put, Value and
 * Text helpers bypass them. Only API writes and deletions count as changes. Each call takes the
 * mutex.
 */
#include "tessaron/windows/sim_registry.h"

#include <algorithm>
#include <cstring>

namespace tessaron::win {

// Folds only ASCII capitals; other letters compare exactly.
std::wstring SimRegistry::Fold(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) {
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  }
  return out;
}

// "ab" gives the six bytes 61 00 62 00 00 00.
std::vector<std::uint8_t> SimRegistry::Utf16Bytes(std::wstring_view text) {
  std::vector<std::uint8_t> out;
  auto put = [&out](std::uint32_t unit) {
    out.push_back(std::uint8_t(unit & 0xFF));
    out.push_back(std::uint8_t(unit >> 8));
  };
  for (wchar_t wc : text) {
    const auto c = std::uint32_t(wc);
    if (c > 0xFFFF) {  // only where wchar_t is 32 bits wide
      const std::uint32_t v = c - 0x10000;
      put(0xD800 + (v >> 10));
      put(0xDC00 + (v & 0x3FF));
    } else {
      put(c);
    }
  }
  put(0);
  return out;
}

// A trailing odd byte is dropped, and an unpaired high surrogate is kept as a lone unit.
std::wstring SimRegistry::FromUtf16Bytes(const std::uint8_t* data, std::size_t size) {
  std::wstring out;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    std::uint32_t unit = std::uint32_t(data[i]) | (std::uint32_t(data[i + 1]) << 8);
    if (unit == 0) break;
    if (sizeof(wchar_t) == 4 && unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
      const std::uint32_t low = std::uint32_t(data[i + 2]) | (std::uint32_t(data[i + 3]) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    out.push_back(wchar_t(unit));
  }
  return out;
}

// The stored type is not checked. Data shorter than 4 bytes is zero-filled: the two bytes 34 12
// read as 0x1234, and an empty value reads as 0.
std::uint32_t SimRegistry::ReadRegDword(RegRoot, std::wstring_view subkey, std::wstring_view name,
                                        std::uint32_t def) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto path = Fold(subkey);
  if (denied_.count(path)) return def;
  auto key = keys_.find(path);
  if (key == keys_.end()) return def;
  auto it = key->second.values.find(Fold(name));
  // A value larger than the 4-byte buffer fails the read (more data).
  if (it == key->second.values.end() || it->second.data.size() > 4) return def;
  std::uint8_t buf[4] = {0, 0, 0, 0};
  std::copy(it->second.data.begin(), it->second.data.end(), buf);
  return std::uint32_t(buf[0]) | (std::uint32_t(buf[1]) << 8) | (std::uint32_t(buf[2]) << 16) |
         (std::uint32_t(buf[3]) << 24);
}

// The stored type is not checked. Decoding stops two bytes short of the buffer's end, so a value
// filling the whole buffer without its own terminator loses its last unit.
std::wstring SimRegistry::ReadRegString(RegRoot, std::wstring_view subkey, std::wstring_view name,
                                        std::wstring_view def) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto path = Fold(subkey);
  if (denied_.count(path)) return std::wstring(def);
  auto key = keys_.find(path);
  if (key == keys_.end()) return std::wstring(def);
  auto it = key->second.values.find(Fold(name));
  if (it == key->second.values.end() || it->second.data.size() > kRegStringBufferBytes) return std::wstring(def);
  // The buffer's last unit stays the terminator, whatever was stored.
  std::uint8_t buf[kRegStringBufferBytes] = {};
  std::copy(it->second.data.begin(), it->second.data.end(), buf);
  return FromUtf16Bytes(buf, kRegStringBufferBytes - 2);
}

// A denied key fails with no change made. Volatility is set only when the key is created, so a
// later volatile write to an existing key leaves it as it was.
bool SimRegistry::WriteValue(std::wstring_view subkey, std::wstring_view name, RegValue value,
                             bool volatileIfNew) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto path = Fold(subkey);
  if (denied_.count(path)) return false;
  auto key = keys_.find(path);
  if (key == keys_.end()) {
    key = keys_.emplace(path, Key{}).first;
    key->second.isVolatile = volatileIfNew;
  }
  key->second.values[Fold(name)] = std::move(value);
  ++changes_;
  return true;
}

// Stored little-endian: 0x12345678 becomes 78 56 34 12.
bool SimRegistry::WriteRegDword(RegRoot, std::wstring_view subkey, std::wstring_view name, std::uint32_t value) {
  RegValue v{RegType::Dword, {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                              std::uint8_t(value >> 24)}};
  return WriteValue(subkey, name, std::move(v), false);
}

bool SimRegistry::WriteRegString(RegRoot, std::wstring_view subkey, std::wstring_view name,
                                 std::wstring_view text) {
  return WriteValue(subkey, name, RegValue{RegType::Sz, Utf16Bytes(text)}, false);
}

bool SimRegistry::WriteRegVolatileString(RegRoot, std::wstring_view subkey, std::wstring_view name,
                                         std::wstring_view text) {
  return WriteValue(subkey, name, RegValue{RegType::Sz, Utf16Bytes(text)}, true);
}

// Deleting a missing value, or deleting from a missing or denied key, counts no change.
void SimRegistry::DeleteRegValue(RegRoot, std::wstring_view subkey, std::wstring_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto path = Fold(subkey);
  if (denied_.count(path)) return;
  auto key = keys_.find(path);
  if (key == keys_.end()) return;
  if (key->second.values.erase(Fold(name)) > 0) ++changes_;
}

// A test helper that ignores denied keys and counts no change; a key it creates is non-volatile.
void SimRegistry::PutValue(std::wstring_view subkey, std::wstring_view name, RegValue value) {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_[Fold(subkey)].values[Fold(name)] = std::move(value);
}

void SimRegistry::PutText(std::wstring_view subkey, std::wstring_view name, std::wstring_view text) {
  PutValue(subkey, name, RegValue{RegType::Sz, Utf16Bytes(text)});
}

// An existing key keeps its volatility.
void SimRegistry::CreateKey(std::wstring_view subkey, bool isVolatile) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, created] = keys_.emplace(Fold(subkey), Key{});
  if (created) it->second.isVolatile = isVolatile;
}

std::optional<RegValue> SimRegistry::Value(std::wstring_view subkey, std::wstring_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto key = keys_.find(Fold(subkey));
  if (key == keys_.end()) return std::nullopt;
  auto it = key->second.values.find(Fold(name));
  if (it == key->second.values.end()) return std::nullopt;
  return it->second;
}

// Decodes all the stored bytes, without the read buffer's size limit.
std::optional<std::wstring> SimRegistry::Text(std::wstring_view subkey, std::wstring_view name) const {
  auto v = Value(subkey, name);
  if (!v || v->type != RegType::Sz) return std::nullopt;
  return FromUtf16Bytes(v->data.data(), v->data.size());
}

std::optional<std::uint32_t> SimRegistry::Dword(std::wstring_view subkey, std::wstring_view name) const {
  auto v = Value(subkey, name);
  // A REG_DWORD of any other length gives nullopt here, though ReadRegDword would still read one
  // of 1 to 3 bytes.
  if (!v || v->type != RegType::Dword || v->data.size() != 4) return std::nullopt;
  return std::uint32_t(v->data[0]) | (std::uint32_t(v->data[1]) << 8) | (std::uint32_t(v->data[2]) << 16) |
         (std::uint32_t(v->data[3]) << 24);
}

bool SimRegistry::KeyExists(std::wstring_view subkey) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_.count(Fold(subkey)) > 0;
}

bool SimRegistry::KeyIsVolatile(std::wstring_view subkey) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto key = keys_.find(Fold(subkey));
  return key != keys_.end() && key->second.isVolatile;
}

void SimRegistry::SetDenied(std::wstring_view subkey, bool denied) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (denied) {
    denied_.insert(Fold(subkey));
  } else {
    denied_.erase(Fold(subkey));
  }
}

int SimRegistry::Changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

}  // namespace tessaron::win
