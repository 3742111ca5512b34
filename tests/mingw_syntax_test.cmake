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

# marvilo_mingw_qt_syntax_test(<test name> TARGETS <imported library target>... SOURCES <source>...): files
# that need Qt (and QCoro) for Windows, which is not here, checked against this machine's headers of those
# libraries (configured for Linux, so dllimport notes are silenced). That still catches most rot.
function(marvilo_mingw_qt_syntax_test name)
  cmake_parse_arguments(ARG "" "" "TARGETS;SOURCES" ${ARGN})
  if(NOT MARVILO_MINGW_CXX)
    marvilo_mingw_syntax_test(${name})
    return()
  endif()
  set(includes)
  foreach(target IN LISTS ARG_TARGETS)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS dirs)
      # Only the libraries' own folders: the system folder that comes with them would shadow mingw's
      # headers, and Qt's Linux platform folder does not belong on Windows.
      if(NOT dir MATCHES "^/usr/include/?$" AND NOT dir MATCHES "/mkspecs/")
        list(APPEND includes "-I${dir}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES includes)
  add_test(NAME ${name}
    COMMAND "${MARVILO_MINGW_CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wno-attributes
            -DQT_NO_KEYWORDS "-I${CMAKE_SOURCE_DIR}/src" ${includes} ${ARG_SOURCES})
endfunction()
