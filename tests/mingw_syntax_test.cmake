# Windows-only files are never built on Linux; a test compiles them (syntax only) with mingw-w64 so they
# cannot rot unnoticed. A missing cross compiler fails the test loudly.
include_guard(GLOBAL)

find_program(MARVILO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)

# marvilo_mingw_syntax_test(<test name> <source>...): the sources are checked together against src/.
function(marvilo_mingw_syntax_test name)
  if(MARVILO_MINGW_CXX)
    add_test(NAME ${name}
      COMMAND "${MARVILO_MINGW_CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror
              "-I${CMAKE_SOURCE_DIR}/src"
              ${ARGN})
  else()
    add_test(NAME ${name}
      COMMAND "${CMAKE_COMMAND}" -E false)
    set_tests_properties(${name} PROPERTIES
      FAIL_REGULAR_EXPRESSION ".*"
      ENVIRONMENT "REASON=x86_64-w64-mingw32-g++ not found: run scripts/setup")
  endif()
endfunction()
