# Native (Linux) build: each folder is one target (or a few); tests/ holds one
# test or benchmark target per sub-folder. Every listed folder must exist.
include(TessaronDirs)
include(TessaronMachineCache)
# Folders of the program trees that only the cross build adds.
set(TESSARON_OTHER_BUILD_DIRS
  windows/platform
  windows/ui
  windows/launcher
  windows/tool
  windows/dist)
set(_dirs
  simframe
  linux/link
  linux/config
  linux/doctor
  linux/cli
  linux/dialogs
  linux/app
  linux/demo
  linux/install
  windows/core
  tests
  rig/gadget
  rig/guest
  rig)
# A checking build (cmake/TessaronSanitize.cmake) has no rig, no install
# checks and no demo: nothing its tests run.
if(TESSARON_SANITIZE OR TESSARON_FUZZ)
  list(REMOVE_ITEM _dirs linux/demo linux/install rig/gadget rig/guest rig)
  list(APPEND TESSARON_OTHER_BUILD_DIRS linux/demo linux/install)
endif()
# CI's plain tree builds no test folders (tests/CMakeLists.txt): its checks
# are the rig, the install checks and the benchmarks, none of which needs the
# Windows tool's portable core.
option(TESSARON_UNIT_TESTS "Build the test folders of tests/ (off: only the bench_* folders)" ON)
if(NOT TESSARON_UNIT_TESTS)
  list(REMOVE_ITEM _dirs windows/core)
  list(APPEND TESSARON_OTHER_BUILD_DIRS windows/core)
endif()
if(TESSARON_FUZZ)
  list(APPEND _dirs fuzz)
endif()
tessaron_add_dirs(${_dirs})
