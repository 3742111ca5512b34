# The Windows-only bindings of the printer transport are never built on Linux; compile them (syntax
# only) with mingw-w64 so they cannot rot unnoticed. A missing cross compiler fails the test loudly.
find_program(MARVILO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
file(GLOB marvilo_usb_win_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/services/usb/*_win.cpp")
if(MARVILO_MINGW_CXX)
  add_test(NAME usb_windows_bindings_compile
    COMMAND "${MARVILO_MINGW_CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror
            "-I${CMAKE_SOURCE_DIR}/src"
            ${marvilo_usb_win_sources}
            "${CMAKE_SOURCE_DIR}/src/platform/native/native_library.cpp")
else()
  add_test(NAME usb_windows_bindings_compile
    COMMAND "${CMAKE_COMMAND}" -E false)
  set_tests_properties(usb_windows_bindings_compile PROPERTIES
    FAIL_REGULAR_EXPRESSION ".*"
    ENVIRONMENT "REASON=x86_64-w64-mingw32-g++ not found: run scripts/setup")
endif()
