/*
 * Refreshes the host's shared settings from disk in one call, with the lock object alive until the
 * function returns.
 */
#include "host_settings.h"

#include "files/home_lock.h"
#include "files/i18n.h"

namespace kelo::host {

bool load_host_settings(HostSetup &setup, std::vector<std::string> &warnings, std::string &error) {
  const Locations &loc = setup.locations;
  Host &host = *setup.host;
  HomeLock lock;
  if (!lock.lock_folder_of(loc.last_values(), error)) return false;
  // Loaded into a local store and moved over only on success, so a failed read leaves the host's
  // values alone.
  LastValuesStore values;
  if (!values.load(loc.last_values(), error)) return false;
  host.last_values() = std::move(values);
  host.kelorc() = read_kelorc(loc, warnings, setup.reported_warnings);
  if (const auto gradient = host.kelorc().query("gradient");
      gradient && !host.gradients().set_active(*gradient))
    setup.reported_warnings.pass(
        kKelorcPairKey, kelorc_stamp(loc),
        {format_message(_("kelorc: unknown gradient '%s'"), gradient->c_str())}, warnings);
  return true;
}

}  // namespace kelo::host
