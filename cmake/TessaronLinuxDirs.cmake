# Native (Linux) build: each folder is one target; tests/ holds one test or
# benchmark target per sub-folder. Folders are added once they exist.
set(_tessaron_native_dirs
  simframe
  linux/link
  linux/config
  linux/dialogs
  linux/app
  linux/demo
  windows/core
  tests
  rig/gadget
  rig/guest
  rig)
foreach(dir IN LISTS _tessaron_native_dirs)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()
