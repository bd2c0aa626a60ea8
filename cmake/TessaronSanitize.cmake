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
  # The checking trees are compiled for their reports, not their speed: at
  # -O2 UndefinedBehaviorSanitizer's checks more than doubled each compile
  # (the largest test file took 50 s), and -O0 halves the CPU time of -O1
  # again (mainwindow_test.cpp: 14 s against 28 s) while the suite runs
  # mostly on timers and waits. ThreadSanitizer keeps -O1: its runtime slows
  # down most without optimisation, and its tests race real threads. The
  # fuzz targets keep the build type's level: their runs are timed, so each
  # execution counts.
  if(TESSARON_FUZZ)
    set(_sanitize_opt_default "")
  elseif(TESSARON_SANITIZE MATCHES "thread")
    set(_sanitize_opt_default "-O1")
  else()
    set(_sanitize_opt_default "-O0")
  endif()
  set(TESSARON_SANITIZE_OPT "${_sanitize_opt_default}" CACHE STRING
      "Optimisation of a checking build (-O0, -O1 ...); empty for the build type's own")
  if(TESSARON_SANITIZE_OPT)
    # Given after the build type's flags, so it is the one the compiler keeps.
    add_compile_options(${TESSARON_SANITIZE_OPT})
  endif()
endif()
if(TESSARON_FUZZ)
  # Coverage for everything the fuzz targets link; only they get the driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
