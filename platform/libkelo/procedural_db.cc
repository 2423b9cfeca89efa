// The last-values store as plug-ins see it.
#include <cstring>

#include "host_link.h"
#include "kelo.h"

using namespace kelo::lib;

namespace {

bool valid_key(const gchar *key, const char *call) {
  if (key && *key) return true;
  g_warning("%s: no key", call);
  return false;
}

// The stored record under key; false when nothing is stored (or no host).
bool fetch(const gchar *key, kelo::protocol::DataReply &reply) {
  return request(kelo::protocol::GetData{key}, reply) && reply.found;
}

}  // namespace

gboolean kelo_procedural_db_set_data(const gchar *key, gconstpointer data, guint32 bytes) {
  if (!valid_key(key, "kelo_procedural_db_set_data")) return FALSE;
  if (data == nullptr && bytes > 0) {
    g_warning("kelo_procedural_db_set_data: no data for %u bytes", bytes);
    return FALSE;
  }
  // Leave room for the key and the framing within the message limit.
  if (bytes > kelo::protocol::kMaxPayload - 8 - strlen(key)) {
    g_warning("kelo_procedural_db_set_data: %u bytes under '%s' are more than the host keeps",
              bytes, key);
    return FALSE;
  }
  const guint8 *p = static_cast<const guint8 *>(data);
  kelo::protocol::SetData msg{key, std::vector<uint8_t>(p, p + bytes)};
  return request_ack(msg);
}

gboolean kelo_procedural_db_get_data_sized(const gchar *key, gpointer dest, guint32 bytes) {
  if (!valid_key(key, "kelo_procedural_db_get_data")) return FALSE;
  kelo::protocol::DataReply reply;
  if (!fetch(key, reply) || reply.data.size() != bytes) return FALSE;
  if (bytes > 0) {
    if (dest == nullptr) return FALSE;
    memcpy(dest, reply.data.data(), bytes);
  }
  return TRUE;
}

gint kelo_procedural_db_get_data_size(const gchar *key) {
  if (!valid_key(key, "kelo_procedural_db_get_data_size")) return -1;
  kelo::protocol::DataReply reply;
  return fetch(key, reply) ? gint(reply.data.size()) : -1;
}
