# The widget layers' layering, checked by building: each probe includes a header of a layer its
# target does not link, and its build must fail on exactly that header. Included from
# GuiTests.cmake; the test runs tests/gui/LayeringCheck.cmake.
set(quillmere_probes
  "quillmere_gui:app/CQuillmereDlg.h"
  "quillmere_gui:settings/CPropertySheet.h"
  "quillmere_gui:print/CPreview.h"
  "quillmere_settings_pages:app/CQuillmereDlg.h"
  "quillmere_settings_pages:print/CPreview.h"
  "quillmere_print:app/CQuillmereDlg.h"
  "quillmere_print:settings/CPropertySheet.h"
  "quillmere_commands:gui/MessageBox.h"
)
set(quillmere_probe_checks)
set(index 0)
foreach(probe IN LISTS quillmere_probes)
  string(REPLACE ":" ";" parts ${probe})
  list(GET parts 0 layer)
  list(GET parts 1 header)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/layering/probe${index}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(quillmere_layering_probe${index} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(quillmere_layering_probe${index} PRIVATE ${layer})
  list(APPEND quillmere_probe_checks "quillmere_layering_probe${index}:${header}")
  math(EXPR index "${index} + 1")
endforeach()
add_test(NAME WidgetLayering
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} "-DPROBES=${quillmere_probe_checks}"
          -P ${CMAKE_CURRENT_LIST_DIR}/LayeringCheck.cmake)
