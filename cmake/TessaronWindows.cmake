# Settings shared by every target of the cross build.
#
# Unicode throughout; Windows 7 is the oldest system the programs call into.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-municode>)
# Static runtime: the .exe files need nothing but the system's own DLLs;
# release builds are stripped.
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)

# tessaron_windows_program(<target> GUI|CONSOLE <sources...>): a Unicode .exe
# (wWinMain or wmain) named exactly as the target's OUTPUT_NAME says.
function(tessaron_windows_program target kind)
  add_executable(${target} ${ARGN})
  if(kind STREQUAL "GUI")
    target_link_options(${target} PRIVATE -municode -mwindows)
  else()
    target_link_options(${target} PRIVATE -municode)
  endif()
  # The .rc files are UTF-8 (#pragma code_page(65001)) and find the shared
  # manifest and icons here.
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/windows/ui/res")
  tessaron_warnings(${target})
endfunction()

# ---- Smoke tests of the real .exe files under wine ----------------------------
# Private wine slots for the whole test run, each with its own prefix, Xvfb
# and wine server (the prefixes are kept in the build tree, so later runs
# start warm); each test takes a free slot for its whole run, so the tests
# may run side by side (ctest -j); see scripts/wine-env.sh.
set(TESSARON_WINE_ENV "${CMAKE_SOURCE_DIR}/scripts/wine-env.sh")
set(TESSARON_WINE_STATE "${CMAKE_BINARY_DIR}/wine")
# add_test(COMMAND <exe target>) runs the program in a free slot.
set(CMAKE_CROSSCOMPILING_EMULATOR bash "${TESSARON_WINE_ENV}" "${TESSARON_WINE_STATE}" run)

add_test(NAME wine_session_setup COMMAND bash "${TESSARON_WINE_ENV}" "${TESSARON_WINE_STATE}" setup)
set_tests_properties(wine_session_setup PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 300)
add_test(NAME wine_session_cleanup COMMAND bash "${TESSARON_WINE_ENV}" "${TESSARON_WINE_STATE}" cleanup)
set_tests_properties(wine_session_cleanup PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 60)

# tessaron_wine_test(<name> <script> [args...]): a bash smoke script that runs
# inside the wine session (it sources scripts/wine-env.sh).
function(tessaron_wine_test name script)
  add_test(NAME ${name} COMMAND bash "${script}" ${ARGN})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine_session
    # A guard against a hang, not a speed check: on a busy machine one smoke
    # script has taken close to four minutes.
    TIMEOUT 600
    ENVIRONMENT "TESSARON_WINE_ENV=${TESSARON_WINE_ENV};TESSARON_WINE_STATE=${TESSARON_WINE_STATE}")
endfunction()

# tessaron_wine_probe_test(<name> <probe>.cpp): a console probe of the real
# Win32 side (windows/platform), tessaron_<probe>, run under wine by the
# calling folder's smoke.sh.
function(tessaron_wine_probe_test name source)
  get_filename_component(probe "${source}" NAME_WE)
  tessaron_windows_program(tessaron_${probe} CONSOLE ${source})
  target_link_libraries(tessaron_${probe} PRIVATE tessaron::windows_platform)
  tessaron_wine_test(${name} "${CMAKE_CURRENT_SOURCE_DIR}/smoke.sh" "$<TARGET_FILE:tessaron_${probe}>")
endfunction()
