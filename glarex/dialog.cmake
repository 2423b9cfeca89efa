# The dialogs of the plug-in: glarex_dialog, its UI module (the driver calls
# dlg_run from dialog.h through the frame): the main dialog with its incremental
# preview, the flare editor, the multi-option menu widget and the gradient
# menus.
kelo_add_ui(glarex_dialog SOURCES dialog.cc editor.cc preview_renderer.cc gradient_menu.cc
            gtkmultioptionmenu.cc LIBS glarex_plugin)
if(KELO_SANITIZE)
  target_compile_options(glarex_dialog PRIVATE -fsanitize=float-cast-overflow
                         -fno-sanitize-recover=float-cast-overflow)
endif()

# The widgets and both dialogs under a display, against the in-process host.
kelo_add_test(glarex_ui_tests
  SOURCES tests/menu_test.cc tests/dialog_test.cc tests/editor_test.cc
  LIBS glarex_dialog glarex_plugin kelo_testing keloui_testing)


# The windows in German, in a program of its own (it changes the language of
# the process).
kelo_add_test(glarex_l10n_tests SOURCES tests/l10n_test.cc
              LIBS glarex_dialog glarex_plugin kelo_testing keloui_testing)

# A real `kelo run --interactive` window on an X server of its own.
kelo_add_test(glarex_interactive_tests SOURCES tests/interactive_test.cc
              LIBS glarex_core kelo_testing)
add_dependencies(glarex_interactive_tests kelo glarex)
kelo_add_catalogue_check(GlarexGerman.CatalogueCoversEveryDialogMessage
                         dialog.cc editor.cc gradient_menu.cc)
