# tessaron_warnings(<target>): the project's warning set.
function(tessaron_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local)
  endif()
endfunction()
