// The registry store on the real registry (HKEY_CURRENT_USER).
#pragma once

#include "tessaron/windows/registry.h"

namespace tessaron::win {

// Implements every RegistryStore operation on a separate RegRoot, subkey and value-name triple.
class Win32RegistryStore : public RegistryStore {
 public:
  // Reads take a fallback, def, of the result's own type, as well as the root, subkey and name.
  std::uint32_t ReadRegDword(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                             std::uint32_t def) override;
  bool WriteRegDword(RegRoot root, std::wstring_view subkey, std::wstring_view name, std::uint32_t value) override;
  std::wstring ReadRegString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                             std::wstring_view def) override;
  bool WriteRegString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                      std::wstring_view text) override;
  // Takes the same arguments as WriteRegString and also reports success as a bool.
  bool WriteRegVolatileString(RegRoot root, std::wstring_view subkey, std::wstring_view name,
                              std::wstring_view text) override;
  // Unlike the writes, a delete reports no outcome to its caller.
  void DeleteRegValue(RegRoot root, std::wstring_view subkey, std::wstring_view name) override;
};

}  // namespace tessaron::win
