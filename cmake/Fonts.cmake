# Embeds the IBM Plex Sans and IBM Plex Mono typefaces (weights 400-700) from the npm packages that
# scripts/setup installs, as the Qt resource ":/fonts".
set(MARVILO_FONT_ROOT "${CMAKE_SOURCE_DIR}/node_modules/@expo-google-fonts" CACHE PATH "Folder of the font packages")

function(marvilo_add_fonts target)
  set(files)
  foreach(family IN ITEMS ibm-plex-sans:IBMPlexSans ibm-plex-mono:IBMPlexMono)
    string(REPLACE ":" ";" parts "${family}")
    list(GET parts 0 pkg)
    list(GET parts 1 stem)
    foreach(weight IN ITEMS 400Regular 500Medium 600SemiBold 700Bold)
      file(GLOB found "${MARVILO_FONT_ROOT}/${pkg}/${weight}/${stem}_${weight}.ttf")
      if(NOT found)
        message(FATAL_ERROR "Missing font ${stem}_${weight}.ttf under ${MARVILO_FONT_ROOT}/${pkg}: run scripts/setup")
      endif()
      list(APPEND files ${found})
    endforeach()
  endforeach()
  # Uncompressed: the faces are handed to the font database in place (see AppTypography::registerFonts).
  qt_add_resources(${target} "fonts" PREFIX "/fonts" BASE "${MARVILO_FONT_ROOT}" OPTIONS --no-compress
                   FILES ${files})
endfunction()
