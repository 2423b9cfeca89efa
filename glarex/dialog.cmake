# The dialogs of the plug-in: static library glarex_dialog (the driver links
# it and calls dlg_run from dialog.h).
add_library(glarex_dialog STATIC dialog.cc)
target_link_libraries(glarex_dialog PUBLIC glarex_core kelo_frame keloui libkelo)
kelo_add_po_sources(dialog.cc)
