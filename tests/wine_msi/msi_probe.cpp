// What the installer tests ask Windows itself, one UTF-8 line per result:
//   shortcut <file.lnk>        "target=<path>", "arguments=<text>", "workdir=<dir>"
//                              as the shell resolves the link
//   products <upgrade code>    "<product code> <version>" for each installed product
//                              that carries this upgrade code
// Exit code 0 when the command could act, 1 otherwise.
#include <windows.h>

#include <msi.h>
#include <objbase.h>
#include <shlobj.h>

#include <iterator>
#include <string>

#include "../wine_support/probe_output.h"

namespace {

int ShowShortcut(const wchar_t* file) {
  if (FAILED(CoInitialize(nullptr))) return 1;
  int rc = 1;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(file, STGM_READ))) {
        wchar_t text[1024];
        if (link->GetPath(text, int(std::size(text)), nullptr, SLGP_RAWPATH) == S_OK) {
          PrintLine(std::wstring(L"target=") + text);
        }
        if (SUCCEEDED(link->GetArguments(text, int(std::size(text))))) PrintLine(std::wstring(L"arguments=") + text);
        if (SUCCEEDED(link->GetWorkingDirectory(text, int(std::size(text))))) {
          PrintLine(std::wstring(L"workdir=") + text);
        }
        rc = 0;
      }
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return rc;
}

int ShowProducts(const wchar_t* upgradeCode) {
  wchar_t product[39];
  for (DWORD index = 0; MsiEnumRelatedProductsW(upgradeCode, 0, index, product) == ERROR_SUCCESS; ++index) {
    wchar_t version[64] = L"";
    DWORD size = DWORD(std::size(version));
    MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &size);
    PrintLine(std::wstring(product) + L" " + version);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  if (command == L"shortcut") return ShowShortcut(argv[2]);
  if (command == L"products") return ShowProducts(argv[2]);
  return 2;
}
