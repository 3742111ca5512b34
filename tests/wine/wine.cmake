# The Windows roads executed: programs built with mingw-w64 from the Qt-free Windows sources, run under wine
# by Linux test programs that prepare what they need (a wine prefix, a private CUPS server) and check what
# the Windows programs report. Each Linux test program is one CTest test, so its wine prefix and wineserver
# serve all its cases. Without wine the tests are reported as skipped; without mingw-w64 they fail.
include("${CMAKE_CURRENT_LIST_DIR}/../mingw_syntax_test.cmake")

set(marvilo_wine_dir "${CMAKE_CURRENT_LIST_DIR}")
set(marvilo_wine_programs_dir "${CMAKE_CURRENT_BINARY_DIR}/wine")

# marvilo_mingw_program(<name> [GUI] SOURCES <source>... LIBS <library>...): <name>.exe, static, in
# ${marvilo_wine_programs_dir}. One object per source, each with its header dependencies.
function(marvilo_mingw_program name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  set(flags -std=c++20 -O1 -Wall -Wextra -Werror -Wno-missing-field-initializers -municode
            "-I${CMAKE_SOURCE_DIR}/src" "-I${marvilo_wine_dir}/windows")
  set(launcher)
  if(CCACHE_PROGRAM)
    set(launcher "${CCACHE_PROGRAM}")
  endif()
  set(objects)
  foreach(source IN LISTS ARG_SOURCES)
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${source}")
    string(MAKE_C_IDENTIFIER "${relative}" object_name)
    set(object "${marvilo_wine_programs_dir}/objects/${name}/${object_name}.o")
    add_custom_command(OUTPUT "${object}"
      COMMAND ${launcher} "${MARVILO_MINGW_CXX}" ${flags} -MD -MF "${object}.d" -c "${source}" -o "${object}"
      DEPENDS "${source}"
      DEPFILE "${object}.d"
      COMMENT "mingw-w64: ${relative}"
      VERBATIM)
    list(APPEND objects "${object}")
  endforeach()
  set(link_flags -municode -static -static-libgcc -static-libstdc++)
  if(ARG_GUI)
    list(APPEND link_flags -mwindows)
  endif()
  list(TRANSFORM ARG_LIBS PREPEND "-l" OUTPUT_VARIABLE libraries)
  set(program "${marvilo_wine_programs_dir}/${name}.exe")
  add_custom_command(OUTPUT "${program}"
    COMMAND "${MARVILO_MINGW_CXX}" ${link_flags} ${objects} -o "${program}" ${libraries}
    DEPENDS ${objects}
    COMMENT "mingw-w64: linking ${name}.exe"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY MARVILO_WINE_PROGRAMS "${program}")
endfunction()

if(MARVILO_MINGW_CXX)
  set(marvilo_winhost_sources
    "${CMAKE_SOURCE_DIR}/src/platform/winhost/windows_host.cpp"
    "${CMAKE_SOURCE_DIR}/src/platform/winhost/win32_host_api_win.cpp")
  set(marvilo_winhost_libraries ole32 shell32 advapi32 dwmapi user32)
  marvilo_mingw_program(spooler_jobs
    SOURCES "${marvilo_wine_dir}/windows/spooler_jobs.cpp"
            "${CMAKE_SOURCE_DIR}/src/services/usb/winspool_raw_job.cpp"
            "${CMAKE_SOURCE_DIR}/src/services/usb/winspool_api_win.cpp"
            "${CMAKE_SOURCE_DIR}/src/platform/native/native_library.cpp")
  marvilo_mingw_program(host_steps
    SOURCES "${marvilo_wine_dir}/windows/host_steps.cpp" ${marvilo_winhost_sources}
    LIBS ${marvilo_winhost_libraries})
  marvilo_mingw_program(host_gui_child GUI
    SOURCES "${marvilo_wine_dir}/windows/host_gui_child.cpp" ${marvilo_winhost_sources}
    LIBS ${marvilo_winhost_libraries})
  get_property(marvilo_wine_programs GLOBAL PROPERTY MARVILO_WINE_PROGRAMS)
  add_custom_target(marvilo_wine_programs ALL DEPENDS ${marvilo_wine_programs})
endif()

# marvilo_wine_test(<test name> <Linux test program> <source>): the program runs all its cases in one go,
# with its own wine prefix in the build tree.
function(marvilo_wine_test test_name program source)
  add_executable(${program} "${source}" "${marvilo_wine_dir}/wine_session.h")
  target_link_libraries(${program} PRIVATE marvilo_test_support)
  target_compile_definitions(${program} PRIVATE
    MARVILO_WINE_PROGRAMS_DIR="${marvilo_wine_programs_dir}"
    MARVILO_WINE_PREFIX="${CMAKE_CURRENT_BINARY_DIR}/wine-prefix-${test_name}")
  if(TARGET marvilo_wine_programs)
    add_dependencies(${program} marvilo_wine_programs)
  endif()
  add_test(NAME ${test_name} COMMAND ${program})
  # Generous bound: making the prefix takes long on a busy 2-core machine.
  set_tests_properties(${test_name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
    TIMEOUT 900
    SKIP_REGULAR_EXPRESSION "wine is not installed")
endfunction()

marvilo_wine_test(wine_spooler_road test_wine_spooler "${marvilo_wine_dir}/spooler_under_wine.cpp")
marvilo_wine_test(wine_host_steps test_wine_host "${marvilo_wine_dir}/host_under_wine.cpp")
