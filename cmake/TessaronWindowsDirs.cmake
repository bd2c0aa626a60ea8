# Cross (mingw-w64) build: the Windows programs, the portable pieces they share
# and their wine smoke tests. Unit tests of the portable pieces run natively.
include(TessaronWindows)

set(_tessaron_windows_dirs
  simframe
  windows/core
  windows/platform
  windows/ui
  windows/launcher
  windows/tool)
foreach(dir IN LISTS _tessaron_windows_dirs)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()

# tests/wine_*: fixtures and smoke tests that run the real .exe files under wine.
file(GLOB _wine_test_dirs LIST_DIRECTORIES true RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests/wine_*")
list(SORT _wine_test_dirs)
foreach(dir IN LISTS _wine_test_dirs)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()
