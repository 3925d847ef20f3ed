# One interface target carries the compile settings every target of the project shares.
add_library(quillmere_settings INTERFACE)
# Includes name their layer: "model/FavoritesTree.h". They are found through views of the source
# tree in the build tree (links named after the folders). Every target sees the folders below the
# widgets; each widget layer (app, settings, print, gui) is seen only by the targets that link it,
# so a widget layer can't include a sibling it does not link: the build checks the layering.
set(QUILLMERE_WIDGET_LAYERS app settings print gui)
function(quillmere_include_view view)
  file(MAKE_DIRECTORY ${view})
  foreach(folder IN LISTS ARGN)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
endfunction()
# A widget layer's headers, for its own target and whoever links it.
function(quillmere_widget_layer target folder)
  quillmere_include_view(${PROJECT_BINARY_DIR}/include/${folder} ${folder})
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/include/${folder})
endfunction()
file(GLOB quillmere_folders LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/*)
set(quillmere_below_widgets)
foreach(folder IN LISTS quillmere_folders)
  # Build trees inside the source tree are no part of it.
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} AND NOT folder MATCHES "^[.]"
     AND NOT folder IN_LIST QUILLMERE_WIDGET_LAYERS
     AND NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeCache.txt
     AND NOT PROJECT_BINARY_DIR STREQUAL ${PROJECT_SOURCE_DIR}/${folder})
    list(APPEND quillmere_below_widgets ${folder})
  endif()
endforeach()
quillmere_include_view(${PROJECT_BINARY_DIR}/include/core ${quillmere_below_widgets})
target_include_directories(quillmere_settings INTERFACE ${PROJECT_BINARY_DIR}/include/core)
target_compile_options(quillmere_settings INTERFACE -Wall -Wextra -Werror)
# GCC 12 reports overlapping copies inside std::string that can't happen wherever a literal is
# added to a string at -O2 and above; GCC 13 no longer does.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quillmere_settings INTERFACE -Wno-restrict)
endif()
target_compile_definitions(quillmere_settings INTERFACE
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(QUILLMERE_SANITIZE)
  target_compile_options(quillmere_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(quillmere_settings INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(quillmere_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()
