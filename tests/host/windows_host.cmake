# The Qt-free Windows files of the host, checked with mingw-w64.
include("${CMAKE_CURRENT_LIST_DIR}/../mingw_syntax_test.cmake")
file(GLOB marvilo_winhost_win_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/winhost/*_win.cpp")
marvilo_mingw_syntax_test(host_windows_bindings_compile
  ${marvilo_winhost_win_sources}
  "${CMAKE_SOURCE_DIR}/src/platform/winhost/windows_host.cpp")

# The program's resources (icon, manifest, version block), compiled with the mingw-w64 resource compiler.
find_program(MARVILO_MINGW_WINDRES NAMES x86_64-w64-mingw32-windres)
set(marvilo_host_resources "${CMAKE_SOURCE_DIR}/src/host/resources")
if(MARVILO_MINGW_WINDRES)
  add_test(NAME host_windows_resources_compile
    COMMAND "${MARVILO_MINGW_WINDRES}" "--include-dir=${marvilo_host_resources}"
            "${marvilo_host_resources}/marvilo.rc" -O coff -o "${CMAKE_CURRENT_BINARY_DIR}/marvilo_resources.o")
else()
  add_test(NAME host_windows_resources_compile
    COMMAND "${CMAKE_COMMAND}" -E false)
  set_tests_properties(host_windows_resources_compile PROPERTIES
    FAIL_REGULAR_EXPRESSION ".*"
    ENVIRONMENT "REASON=x86_64-w64-mingw32-windres not found: run scripts/setup")
endif()

# The Qt-facing Windows file of the host.
marvilo_mingw_qt_syntax_test(host_windows_qt_glue_syntax
  TARGETS Qt6::Core Qt6::Gui Qt6::Widgets
  SOURCES "${CMAKE_SOURCE_DIR}/src/host/host_platform_win.cpp")
