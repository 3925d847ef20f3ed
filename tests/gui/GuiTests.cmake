# GUI tests: GoogleTest programs with a QApplication on the offscreen platform. Add one with
# quillmere_gui_test(<Unit>Test <the widget layers it tests>...); the source is
# tests/gui/<Unit>Test.cpp. A test sees the headers of the layers it links, and no others.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

add_library(quillmere_gui_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/GuiTestMain.cpp)
target_link_libraries(quillmere_gui_test_main PUBLIC GTest::gtest Qt6::Widgets quillmere_settings)

function(quillmere_gui_test name)
  add_executable(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARGN} quillmere_gui_test_main Qt6::Test GTest::gtest
                                        quillmere_settings)
  target_compile_definitions(${name} PRIVATE
    QUILLMERE_TEST_DATA="${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

quillmere_gui_test(MessageBoxTest quillmere_gui)
quillmere_gui_test(CTreeCtrlTest quillmere_app)
quillmere_gui_test(CQuillmereDlgTest quillmere_app quillmere_print)
quillmere_gui_test(CPropertySheetTest quillmere_settings_pages quillmere_gui quillmere_commands)
quillmere_gui_test(ExportPrintTest quillmere_print quillmere_gui quillmere_commands)

# The layout at the three font resolutions people's screens have.
quillmere_gui_test(LayoutTest quillmere_app quillmere_print)
foreach(dpi 144 192)
  gtest_discover_tests(LayoutTest TEST_SUFFIX .${dpi}dpi DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=${dpi}")
endforeach()
quillmere_gui_test(SingleInstanceTest quillmere_app)
quillmere_gui_test(CImportBrowserDlgTest quillmere_app quillmere_gui)
quillmere_gui_test(SyncWindowTest quillmere_app quillmere_gui quillmere_commands)
# A fake notification service on a private session bus (scripts/session-bus.sh).
quillmere_gui_test(DesktopNotificationTest quillmere_app quillmere_commands)
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(DesktopNotificationTest PRIVATE Qt6::DBus)
target_compile_definitions(DesktopNotificationTest PRIVATE
  QUILLMERE_SCRIPTS="${CMAKE_SOURCE_DIR}/scripts")

include(${CMAKE_CURRENT_LIST_DIR}/Layering.cmake)
