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

# The Qt-facing Windows file needs Qt for Windows, which is not here. Checking its syntax against this
# machine's Qt headers (configured for Linux, so dllimport notes are silenced) still catches most rot.
if(MARVILO_MINGW_CXX)
  # Only Qt's own header folders: the system folder that comes with them would shadow mingw's headers.
  set(marvilo_qt_includes)
  foreach(module IN ITEMS Core Gui Widgets)
    get_target_property(marvilo_qt_dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS marvilo_qt_dirs)
      if(dir MATCHES "/(Qt${module}|qt6)$")
        list(APPEND marvilo_qt_includes "-I${dir}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES marvilo_qt_includes)
  add_test(NAME host_windows_qt_glue_syntax
    COMMAND "${MARVILO_MINGW_CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wno-attributes
            -DQT_NO_KEYWORDS "-I${CMAKE_SOURCE_DIR}/src" ${marvilo_qt_includes}
            "${CMAKE_SOURCE_DIR}/src/host/host_platform_win.cpp")
endif()
