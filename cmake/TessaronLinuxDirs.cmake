# Native (Linux) build: each folder is one target (or a few); tests/ holds one
# test or benchmark target per sub-folder. Every listed folder must exist.
include(TessaronDirs)
# Folders of the program trees that only the cross build adds.
set(TESSARON_OTHER_BUILD_DIRS
  windows/platform
  windows/ui
  windows/launcher
  windows/tool
  windows/dist)
tessaron_add_dirs(
  simframe
  linux/link
  linux/config
  linux/dialogs
  linux/app
  linux/demo
  linux/install
  windows/core
  tests
  rig/gadget
  rig/guest
  rig)
