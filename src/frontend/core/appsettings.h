#pragma once

#include <core/dsettings.h>

#include <QPointer>
#include <QString>

class QThread;

// The program's settings: the schema ":/settings/kavlin-wine-builder.json" with its values
// in "settings.conf" in the per-user application configuration folder. Keys:
//   "basic.deb_save_path."               where Debian packages are written
//   "basic.update_log.version"           the client version of the previous start
//   "basic.wineversion.checktime"        the last daily Wine package check
//   "feedback.cfg.base_url", "feedback.cfg.secret"   feedback service overrides
//   "community.submission.contact_key"   key that scrambles stored contributor details
//   "client.base_url."                   catalogue server override
//   "bottles_configview.expand_toolbar." whether the bottle settings toolbar is expanded
// A key whose option has an empty name ends in a dot.

// The process-wide settings object; null only when the schema cannot be read. Made by the
// first caller, on any thread; it lives on the main thread (the thread of the application
// object, or the one named to readAppSettingsFor).
QPointer<Lyr::Core::DSettings> appSettings();
// Reads the settings on the calling thread for a start that has no application object
// yet: made here, they are handed to `home` (the main thread). The organization and
// application names must be set before.
void readAppSettingsFor(QThread *home);

// The folder Debian packages are written to: the stored one when it is a writable
// folder, otherwise the desktop folder (then stored).
QString debSavePath();
void setDebSavePath(const QString &path);

bool isConfigToolbarExpanded();
void setConfigToolbarExpanded(bool expanded);
