# The interactive side of brushmill: the main window, its pages and preview,
# the map editors and the about window (brushmill_ui, the plug-in's UI
# module), with their tests.
set(BRUSHMILL_DIALOG_SOURCES
  dialog.cc dialog_controls.cc settings_pages.cc paper_page.cc brush_page.cc presets_page.cc
  preview.cc map_editors.cc about.cc logo.cc)
kelo_add_ui(brushmill_ui SOURCES ${BRUSHMILL_DIALOG_SOURCES} LIBS brushmill_plugin)

# The window driven inside the plug-in's own run, against the in-process host
# (under a display: run them under xvfb-run).
kelo_add_test(brushmill_dialog_tests
  SOURCES tests/dialog_controls_test.cc tests/dialog_presets_test.cc
          tests/dialog_brushes_test.cc tests/dialog_preview_test.cc tests/dialog_editors_test.cc
  LIBS brushmill_ui kelo_testing keloui_testing)

# A real interactive `kelo` run, answered through xdotool.
kelo_add_test(brushmill_window_tests SOURCES tests/dialog_window_test.cc
  LIBS brushmill_core kelo_testing)
add_dependencies(brushmill_window_tests kelo brushmill)

# German: the windows' texts and a catalogue that covers every one of them.
kelo_add_test(brushmill_german_tests SOURCES tests/dialog_german_test.cc
  LIBS brushmill_ui kelo_testing keloui_testing)
add_dependencies(brushmill_german_tests kelo-translations)
kelo_add_catalogue_check(BrushmillGerman.CatalogueCoversEveryDialogMessage ${BRUSHMILL_DIALOG_SOURCES})
