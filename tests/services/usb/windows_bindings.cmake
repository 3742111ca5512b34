# The Windows-only bindings of the printer transport, checked with mingw-w64.
include("${CMAKE_CURRENT_LIST_DIR}/../../mingw_syntax_test.cmake")
file(GLOB marvilo_usb_win_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/services/usb/*_win.cpp")
marvilo_mingw_syntax_test(usb_windows_bindings_compile
  ${marvilo_usb_win_sources}
  "${CMAKE_SOURCE_DIR}/src/platform/native/native_library.cpp")
