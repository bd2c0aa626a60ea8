# Downloads and made roots (the rigs' kernel, the install check's Debian root)
# are kept per machine, outside the clone, since CI always starts from a fresh
# clone: in /var/cache/tessaron for root, else in the user's cache; the
# environment variable TESSARON_CACHE names another place.
if(DEFINED ENV{TESSARON_CACHE})
  set(TESSARON_MACHINE_CACHE "$ENV{TESSARON_CACHE}")
else()
  execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_uid STREQUAL "0")
    set(TESSARON_MACHINE_CACHE "/var/cache/tessaron")
  else()
    set(TESSARON_MACHINE_CACHE "$ENV{HOME}/.cache/tessaron")
  endif()
endif()
