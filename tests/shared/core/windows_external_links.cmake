# The Windows road that opens outside pages (cmd /c start), checked with mingw-w64.
include("${CMAKE_CURRENT_LIST_DIR}/../../mingw_syntax_test.cmake")
marvilo_mingw_qt_syntax_test(core_external_links_windows_syntax
  TARGETS Qt6::Core QCoro6::Core
  SOURCES "${CMAKE_SOURCE_DIR}/src/shared/core/external_links_win.cpp")
