/*
 * Reads, writes and deletes DWORD and string values in the registry. Each call opens or creates
 * its key, does one operation and closes the key before returning. Every RegRoot resolves to
 * HKEY_CURRENT_USER. Reads fall back to the caller's default on any failure. Writes return false
 * and log the failing call with its error code, while a missing key on open or a missing value on
 * delete is not logged.
 */
#include "tessaron/windows/platform/win32_registry.h"

#include <windows.h>

#include "tessaron/windows/platform/win32_log.h"

namespace tessaron::win {

namespace {

// The RegRoot argument is ignored, so every root maps to HKEY_CURRENT_USER.
HKEY RootKey(RegRoot) { return HKEY_CURRENT_USER; }

// Creates or opens a key for writing; only a newly created key gets `options`.
HKEY CreateKey(RegRoot root, std::wstring_view subkey, DWORD options) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LONG rc = RegCreateKeyExW(RootKey(root), std::wstring(subkey).c_str(), 0, nullptr, options, KEY_ALL_ACCESS,
                                  nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) {
    // The nullptr return is what the write functions test to stop before RegSetValueExW.
    LogFailure(L"RegCreateKeyExW " + std::wstring(subkey), DWORD(rc));
    return nullptr;
  }
  return key;
}

bool WriteText(RegRoot root, std::wstring_view subkey, std::wstring_view name, std::wstring_view text,
               DWORD options) {
  HKEY key = CreateKey(root, subkey, options);
  if (!key) return false;
  const std::wstring value(text);
  // The byte count includes the terminator: "abc" gives (3 + 1) * 2 = 8 bytes.
  const auto bytes = DWORD((value.size() + 1) * sizeof(wchar_t));
  const LONG rc = RegSetValueExW(key, std::wstring(name).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  // The key is closed before rc is checked, so it is released on both the success and the failure
  // path.
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) LogFailure(L"RegSetValueExW " + std::wstring(name), DWORD(rc));
  return rc == ERROR_SUCCESS;
}

// RegOpenKeyExW; a key that does not exist is usual, anything else is logged.
bool OpenKey(RegRoot root, std::wstring_view subkey, REGSAM access, HKEY* key) {
  const LONG rc = RegOpenKeyExW(RootKey(root), std::wstring(subkey).c_str(), 0, access, key);
  // A missing key still returns false, so readers take their default and DeleteRegValue does
  // nothing, but no line is logged.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) LogFailure(L"RegOpenKeyExW " + std::wstring(subkey), DWORD(rc));
  return rc == ERROR_SUCCESS;
}

}  // namespace

std::uint32_t Win32RegistryStore::ReadRegDword(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                                               std::uint32_t def) {
  HKEY key = nullptr;
  if (!OpenKey(root, subkey, KEY_READ, &key)) return def;
  DWORD value = 0;
  // This is an in/out size. A stored value longer than four bytes makes the query fail with
  // ERROR_MORE_DATA, and def is returned.
  DWORD size = sizeof value;
  const LONG rc = RegQueryValueExW(key, std::wstring(name).c_str(), nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? value : def;
}

bool Win32RegistryStore::WriteRegDword(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                                       std::uint32_t value) {
  HKEY key = CreateKey(root, subkey, REG_OPTION_NON_VOLATILE);
  if (!key) return false;
  const DWORD data = value;
  const LONG rc = RegSetValueExW(key, std::wstring(name).c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&data), sizeof data);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) LogFailure(L"RegSetValueExW " + std::wstring(name), DWORD(rc));
  return rc == ERROR_SUCCESS;
}

std::wstring Win32RegistryStore::ReadRegString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                                               std::wstring_view def) {
  HKEY key = nullptr;
  if (!OpenKey(root, subkey, KEY_READ, &key)) {
    return std::wstring(def);
  }
  // The buffer is zero-filled, and size starts at its full byte count. A value that does not fit
  // fails the query and yields def.
  wchar_t buffer[kRegStringBufferBytes / sizeof(wchar_t)] = {};
  DWORD size = sizeof buffer;
  const LONG rc = RegQueryValueExW(key, std::wstring(name).c_str(), nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::wstring(def);
  // A text stored without its terminator still ends inside the buffer.
  const std::size_t last = sizeof buffer / sizeof buffer[0] - 1;
  // size is in bytes. A 6-byte value puts the terminator at index 3. A value that fills the whole
  // buffer gets it at the last index, replacing that character.
  buffer[size / sizeof(wchar_t) < last ? size / sizeof(wchar_t) : last] = L'\0';
  return buffer;
}

bool Win32RegistryStore::WriteRegString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                                        std::wstring_view text) {
  return WriteText(root, subkey, name, text, REG_OPTION_NON_VOLATILE);
}

bool Win32RegistryStore::WriteRegVolatileString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                                                std::wstring_view text) {
  // A newly created volatile key disappears when the system restarts. An already existing key
  // keeps whatever kind it had.
  return WriteText(root, subkey, name, text, REG_OPTION_VOLATILE);
}

void Win32RegistryStore::DeleteRegValue(RegRoot root, std::wstring_view subkey, std::wstring_view name) {
  HKEY key = nullptr;
  // KEY_WRITE is enough for RegDeleteValueW. An absent key means there is nothing to delete, and
  // the call returns quietly.
  if (!OpenKey(root, subkey, KEY_WRITE, &key)) return;
  const LONG rc = RegDeleteValueW(key, std::wstring(name).c_str());
  // A value that is already gone counts as deleted and is not logged.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) LogFailure(L"RegDeleteValueW " + std::wstring(name), DWORD(rc));
  RegCloseKey(key);
}

}  // namespace tessaron::win
