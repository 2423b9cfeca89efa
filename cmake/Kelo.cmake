# Helpers shared by every folder.

# kelo_add_plugin (NAME SOURCES... LIBS... [UI uilib...]): a plug-in program,
# placed where `kelo` looks for plug-ins and installed there. It links no
# toolkit: its windows are the UI libraries (kelo_add_ui), built into the
# module ui/NAME-ui.so beside the program (a folder the plug-in registry does
# not scan), which the frame opens only when a window is about to show
# (kelo_frame_ui_entry). The module's code calls into the program, so the
# program holds the whole of LIBS (list the plug-in's core there too), the
# frame and libkelo, and exports its symbols.
function(kelo_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;UI" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS} kelo_frame_base libkelo)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KELO_PLUGIN_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION lib/kelo/plug-ins)
  set_property(GLOBAL APPEND PROPERTY KELO_PLUGINS ${name})
  kelo_add_po_sources(${P_SOURCES})
  if(NOT P_UI)
    return()
  endif()
  set(whole)
  foreach(lib ${P_LIBS} kelo_frame_base libkelo kelo_color)
    string(APPEND whole " $<TARGET_FILE:${lib}>")
  endforeach()
  target_link_options(${name} PRIVATE "SHELL:-Wl,--whole-archive${whole} -Wl,--no-whole-archive")
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)

  # The module: the UI libraries' objects and what they take from
  # libkeloui's archive, on GTK; everything else stays undefined here and
  # binds to the program's when it is opened.
  set(objects)
  foreach(lib ${P_UI})
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_library(${name}-ui MODULE ${objects})
  target_link_libraries(${name}-ui PRIVATE $<TARGET_FILE:keloui> PkgConfig::GTK3)
  # The frame opens the dialog's display through the module's toolkit start.
  target_link_options(${name}-ui PRIVATE "LINKER:--undefined=kelo_ui_init_check")
  add_dependencies(${name}-ui keloui)
  set_target_properties(${name}-ui PROPERTIES PREFIX "" LINKER_LANGUAGE CXX
    LIBRARY_OUTPUT_DIRECTORY ${KELO_PLUGIN_DIR}/ui)
  install(TARGETS ${name}-ui LIBRARY DESTINATION lib/kelo/plug-ins/ui)
  # Building the plug-in builds its windows.
  add_dependencies(${name} ${name}-ui)
endfunction()

# kelo_toolkit_headers (TARGET): the headers of GTK and libkeloui for a
# target whose headers include them, without linking either.
function(kelo_toolkit_headers target)
  target_include_directories(${target} PUBLIC
    $<TARGET_PROPERTY:PkgConfig::GTK3,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:keloui,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${target} PUBLIC
    $<TARGET_PROPERTY:PkgConfig::GTK3,INTERFACE_COMPILE_OPTIONS>)
endfunction()

# kelo_add_ui (NAME SOURCES... LIBS...): a plug-in's windows (dialogs,
# previews, editors: everything that uses GTK or libkeloui) as an object
# library, for kelo_add_plugin's UI module and for tests that drive the
# windows in their own process (they link it like any library).
function(kelo_add_ui name)
  cmake_parse_arguments(U "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${U_SOURCES})
  target_link_libraries(${name} PUBLIC ${U_LIBS} keloui PkgConfig::GTK3)
  kelo_add_po_sources(${U_SOURCES})
endfunction()

# Sources whose strings go into the message catalogue.
function(kelo_add_po_sources)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY KELO_PO_SOURCES ${abs})
  endforeach()
endfunction()

# kelo_add_test (NAME SOURCES... LIBS...): a GoogleTest program registered
# with CTest. Tests know where the built host is (KELO_BINARY) and the source
# tree (KELO_SOURCE_DIR); every test that runs a plug-in depends on all of them.
function(kelo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # A test that links a plug-in's windows exports them, so that the frame
  # finds their entries in the test program (kelo_frame_ui_entry).
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(${name} PRIVATE
    KELO_BINARY="${KELO_BIN_DIR}/kelo"
    KELO_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8" TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY KELO_TESTS ${name})
endfunction()

# kelo_add_fuzzer (NAME SOURCES... LIBS... CORPUS dir): a libFuzzer target
# (KELO_FUZZ builds, clang), written to build/fuzz/NAME, with its committed
# seed corpus recorded beside it in NAME.corpus for scripts/run-fuzzers.
function(kelo_add_fuzzer name)
  if(NOT KELO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${corpus}\n")
  if(NOT TARGET kelo-fuzzers)
    add_custom_target(kelo-fuzzers)
  endif()
  add_dependencies(kelo-fuzzers ${name})
endfunction()

# kelo_add_catalogue_check (TEST SOURCES...): a test that fails when a message
# of the sources (with the frame's) has no German entry in po/de.po, or only
# an empty or fuzzy one.
function(kelo_add_catalogue_check test)
  find_program(KELO_MSGCMP msgcmp REQUIRED)
  set(sources)
  foreach(src ${ARGN} ${CMAKE_SOURCE_DIR}/frame/frame.cc)
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  add_test(NAME ${test}
    COMMAND sh -c "x=\"$1\" m=\"$2\" po=\"$3\"; shift 3; \"$x\" --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=gettext -o - \"$@\" | \"$m\" \"$po\" -"
            sh ${XGETTEXT_EXECUTABLE} ${KELO_MSGCMP} ${CMAKE_SOURCE_DIR}/po/de.po ${sources})
endfunction()
