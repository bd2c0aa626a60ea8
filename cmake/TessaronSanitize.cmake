# Checking builds, each in a build directory of its own (scripts/test.sh):
#   TESSARON_SANITIZE=address,undefined  or  thread   instruments the whole tree;
#   TESSARON_FUZZ=ON (clang) adds the libFuzzer targets of fuzz/.
# Such a build leaves out what its checks do not run: the kernel rig, whose
# guest runs in a bare initramfs, and the install checks.
set(TESSARON_SANITIZE "" CACHE STRING "Sanitizers for a checking build: address,undefined or thread; empty for none")
option(TESSARON_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

if(TESSARON_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TESSARON_FUZZ needs clang (for example CXX=clang++-14)")
endif()
if(TESSARON_SANITIZE)
  # Line tables (-g1) are all a sanitizer report needs for its stack traces,
  # inlined frames included; the full debug info of RelWithDebInfo made each
  # compile of these trees about a third slower for nothing they show.
  add_compile_options(-fsanitize=${TESSARON_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all
    $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  add_link_options(-fsanitize=${TESSARON_SANITIZE})
endif()
if(TESSARON_FUZZ)
  # Coverage for everything the fuzz targets link; only they get the driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
