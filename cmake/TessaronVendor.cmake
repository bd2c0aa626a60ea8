# The touch-frame family's USB vendor ID. This is the ONE place it is set:
# it feeds the hiddev search, the hot-plug match and the Windows device table.
# A distributor sets the real value with -DTESSARON_VENDOR_ID=0x....
set(TESSARON_VENDOR_ID "0x7E55" CACHE STRING
    "USB vendor ID of the touch-frame family (16-bit, e.g. 0x7E55)")
# Second vendor of the Windows device table (one product, 0x0002).
set(TESSARON_SECOND_VENDOR_ID "0x7E56" CACHE STRING
    "USB vendor ID of the second entry in the Windows device table (16-bit)")

foreach(var TESSARON_VENDOR_ID TESSARON_SECOND_VENDOR_ID)
  if(NOT ${var} MATCHES "^0[xX][0-9a-fA-F][0-9a-fA-F]?[0-9a-fA-F]?[0-9a-fA-F]?$")
    message(FATAL_ERROR "${var} must be a 16-bit hexadecimal number such as 0x7E55, not '${${var}}'")
  endif()
  string(TOUPPER "${${var}}" _upper)
  # wine's own virtual HID devices use 0x845E: a table that matched them
  # would "find" a frame on every wine prefix.
  if(_upper STREQUAL "0X845E")
    message(FATAL_ERROR "${var} must not be 0x845E (used by wine's virtual HID devices)")
  endif()
endforeach()
# The vendor as sysfs writes idVendor (the udev rule, the doctor's checks):
# four lower-case hex digits, no "0x".
string(SUBSTRING "${TESSARON_VENDOR_ID}" 2 -1 _hex)
string(TOLOWER "${_hex}" _hex)
string(LENGTH "${_hex}" _len)
while(_len LESS 4)
  string(PREPEND _hex "0")
  math(EXPR _len "${_len} + 1")
endwhile()
set(TESSARON_VENDOR_HEX "${_hex}")
unset(_hex)
unset(_len)
message(STATUS "Touch-frame vendor ID: ${TESSARON_VENDOR_ID} (second: ${TESSARON_SECOND_VENDOR_ID})")
