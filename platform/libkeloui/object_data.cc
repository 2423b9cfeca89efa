#include "keloui_private.h"

namespace {
void free_weak_ref(gpointer data) {
  GWeakRef *ref = static_cast<GWeakRef *>(data);
  g_weak_ref_clear(ref);
  g_free(ref);
}
}  // namespace

void keloui_set_object(gpointer owner, const gchar *key, gpointer target) {
  GWeakRef *ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, target);
  g_object_set_data_full(G_OBJECT(owner), key, ref, free_weak_ref);
}

gpointer keloui_get_object(gpointer owner, const gchar *key) {
  if (owner == nullptr) return nullptr;
  GWeakRef *ref = static_cast<GWeakRef *>(g_object_get_data(G_OBJECT(owner), key));
  if (ref == nullptr) return nullptr;
  GObject *object = static_cast<GObject *>(g_weak_ref_get(ref));
  if (object == nullptr) return nullptr;
  // Someone else keeps the object alive (its parent or the caller); the
  // reference taken by the lookup is not handed out.
  g_object_unref(object);
  return object;
}
