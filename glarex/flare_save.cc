// Saving definitions: the directory choice and the messages of a failed save.
#include "flare_save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame.h"

gboolean message_ok = FALSE;

// A record without a filename is given one here and keeps it even if the open or write then fails,
// so a later save goes to the same path.
void glarex_save(Glarex *glarex) {
  if (glarex->filename == nullptr) {
    if (glarex_path_list == nullptr) {
      if (!message_ok) {
        gchar *rc = kelo_personal_rc_file("kelorc");
        gchar *dir = kelo_personal_rc_file("glarex");
        // g_strescape doubles the backslash, so the example appears in its escaped, quoted form.
        gchar *example = g_strescape("${kelo_dir}\\glarex", nullptr);
        gchar *text = g_strdup_printf(
            _("Glarex `%s' is not saved.\nIf you add a new entry in %s, like:\n(glarex-path "
              "\"%s\")\nand make a directory %s,\nthen you can save your own Glarex's into that "
              "directory."),
            glarex->name, rc, example, dir);
        kelo_message(text);
        g_free(text);
        g_free(example);
        g_free(dir);
        g_free(rc);
        message_ok = TRUE;
      }
      return;
    }
    gchar *dir = kelo_path_get_user_writable_dir(glarex_path_list);
    // Duplicated so that the g_free below fits both sources of the directory.
    if (dir == nullptr) dir = g_strdup(kelo_directory());
    // A directory without a trailing separator still gets the file inside it.
    glarex->filename = g_str_has_suffix(dir, G_DIR_SEPARATOR_S)
                           ? g_strconcat(dir, glarex->name, nullptr)
                           : g_strconcat(dir, G_DIR_SEPARATOR_S, glarex->name, nullptr);
    g_free(dir);
  }

  FILE *fp = fopen(glarex->filename, "w");
  if (fp == nullptr) {
    g_warning(_("could not open \"%s\""), glarex->filename);
    return;
  }
  const gboolean written = glarex_write(glarex, fp);
  // fclose stands first so that the stream is closed even after a failed glarex_write, and because
  // buffered data may fail to reach the disk only at that point.
  if (fclose(fp) != 0 || !written) g_warning(_("could not write \"%s\""), glarex->filename);
}
