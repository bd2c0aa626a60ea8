# Cross (mingw-w64) build: the Windows programs, the portable pieces they share
# and their wine smoke tests. Unit tests of the portable pieces run natively.
# Every listed folder must exist.
include(TessaronWindows)
include(TessaronDirs)
# Folders of the program trees that only the native build adds.
set(TESSARON_OTHER_BUILD_DIRS
  linux/link
  linux/config
  linux/doctor
  linux/cli
  linux/dialogs
  linux/app
  linux/demo
  linux/install)
tessaron_add_dirs(
  simframe
  windows/core
  windows/platform
  windows/ui
  windows/launcher
  windows/tool
  windows/dist)

# tests/wine_*: fixtures and smoke tests that run the real .exe files under wine.
file(GLOB _wine_test_dirs LIST_DIRECTORIES true RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests/wine_*")
list(SORT _wine_test_dirs)
foreach(dir IN LISTS _wine_test_dirs)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()
