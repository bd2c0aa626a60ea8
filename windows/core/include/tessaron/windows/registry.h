// The Windows tool's settings store: every registry access goes through the
// functions of RegistryStore, whose real side lives in windows/platform and
// whose simulated side (SimRegistry) serves the Linux tests.
//
// Texts are UTF-16 in the registry; here they are std::wstring. Strings are
// read through a 100-byte buffer: a stored text of more than 49 characters
// does not fit and reads as the caller's default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaron::win {

// The predefined key every access starts from; the tool only uses the
// current user's hive.
enum class RegRoot { CurrentUser };

// Room for a string read: 100 bytes, that is 49 UTF-16 units and the terminator.
inline constexpr std::size_t kRegStringBufferBytes = 100;
inline constexpr std::size_t kRegStringMaxChars = kRegStringBufferBytes / 2 - 1;

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // Opens the key for reading and reads 4 bytes; `def` when the key cannot be
  // opened or the read fails. The stored type is not checked.
  virtual std::uint32_t ReadRegDword(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                                     std::uint32_t def) = 0;
  // Creates or opens the key (non-volatile, full access) and writes a REG_DWORD.
  virtual bool WriteRegDword(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                             std::uint32_t value) = 0;
  // Reads through the 100-byte buffer; `def` when the key cannot be opened or
  // the read fails (also when the text does not fit).
  virtual std::wstring ReadRegString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                                     std::wstring_view def) = 0;
  // Creates or opens the key as WriteRegDword does and writes a REG_SZ.
  virtual bool WriteRegString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                              std::wstring_view text) = 0;
  // As WriteRegString, but a key that has to be created is volatile; an
  // existing key keeps its kind.
  virtual bool WriteRegVolatileString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                                      std::wstring_view text) = 0;
  // Opens the key for writing and deletes one value; a missing key or value
  // is not an error worth reporting, so nothing is returned.
  virtual void DeleteRegValue(RegRoot root, std::wstring_view subkey, std::wstring_view name) = 0;
};

// Keys and values of the tool, all under the current user.
namespace reg {
inline constexpr std::wstring_view kServiceKey = L"Software\\Velmira\\Service";
inline constexpr std::wstring_view kSmoEn = L"smo_en";
inline constexpr std::wstring_view kSmoNum = L"smo_num";
inline constexpr std::wstring_view kAllEn = L"all_en";
inline constexpr std::wstring_view kAllEn2002 = L"all_en_2002";

inline constexpr std::wstring_view kMouseKey = L"Control Panel\\Mouse";
inline constexpr std::wstring_view kDoubleClickSpeed = L"DoubleClickSpeed";
inline constexpr std::wstring_view kDoubleClickHeight = L"DoubleClickHeight";
inline constexpr std::wstring_view kDoubleClickWidth = L"DoubleClickWidth";

inline constexpr std::wstring_view kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr std::wstring_view kRestartMarker = L"Velmira_restart";
inline constexpr std::wstring_view kRestartMarkerText = L"RunOnce";

inline constexpr std::wstring_view kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::wstring_view kObsoleteServiceRun = L"Velmira Service.exe";
inline constexpr std::wstring_view kObsoleteToolMenuRun = L"Velmira Tool Menu.exe";
}  // namespace reg

// Removes the two Run values older installations left behind; each name gets
// its own open and close, and a missing key or value is ignored.
void DeleteObsoleteRunValues(RegistryStore& store);

// The number a REG_SZ holds, as the tool reads the mouse settings: its
// leading decimal digits ("480" -> 480, "12px" -> 12, "" or "x" -> 0).
// Digits beyond what 32 bits hold saturate at 0xFFFFFFFF.
std::uint32_t LeadingDecimal(std::wstring_view text);

}  // namespace tessaron::win
