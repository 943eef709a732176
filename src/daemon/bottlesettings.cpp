// The Bottles object's settings: the emulator, the Direct3D renderer, the Windows version,
// the DPI, the launch switches, DLL overrides and font replacements of a bottle.
#include "bottles.h"
#include "bottleparts.h"

#include "associations.h"
#include "bottlestore.h"
#include "componentrepository.h"
#include "components.h"
#include "jobqueue.h"
#include "machinepaths.h"
#include "manifests.h"
#include "prefixtools.h"
#include "publicbottles.h"
#include "winerunner.h"
#include "winemenuentries.h"
#include "winearch.h"
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusReply>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <QUuid>
#include <QVector>
#include <QDebug>
#include <csignal>
#include <sys/types.h>

using namespace BottleParts;

namespace {

// A change of the stored configuration as runChange answers it: empty when it was written,
// else why not (a full disk among the reasons), which the caller hears as the call's error.
QString storeChange(const QString &bottle, const std::function<bool(QJsonObject &)> &edit)
{
    QString error;
    // BottleStore::update() loads the configuration anew under the bottle's lock, hands it to edit
    // and saves the result. It also succeeds when edit returns false and nothing is written; the
    // edits in this file all return true, so an empty result here means the file holds the change.
    return BottleStore::update(bottle, edit, &error) ? QString() : error;
}

} // namespace

// Queries reply straight from the stored configuration. Changes check their arguments first, then
// hand runChange a job that returns an error text or an empty string. Where a setting also lives
// in the prefix's registry, the job writes the registry first and the configuration second.
void Bottles::addSettingsMethods()
{
    // QList::at() needs an index inside the list, so a handler may only read positions that its
    // call carries. Position 0 is the bottle in all these methods. The handlers take these helpers
    // by copy because they run after this function has returned.
    auto arg = [](const QDBusMessage &call, int i) { return call.arguments().at(i); };
    auto str = [arg](const QDBusMessage &call, int i) { return arg(call, i).toString(); };
    auto method = [this](const char *name, DBusObject::Handler handler) {
        m_object->addMethod(QLatin1String(name), std::move(handler));
    };

    method("getEmulators", [this, str](const QDBusMessage &c) {
        const QString bottle = str(c, 0);
        if (!checkBottle(c, bottle))
            return;
        // No emulator is installed on this machine kind; the choice is still kept.
        const QJsonObject config = BottleStore::load(bottle);
        // A configuration without the key, or one that load() could not read and gave back as an
        // empty object, yields an empty string for "using".
        DBusObject::reply(c, compact(QJsonObject{{QStringLiteral("installed"), QJsonObject()},
                                                 {QStringLiteral("using"), config.value(QStringLiteral("Emulator")).toString()}}));
    });
    method("setEmulator", [this, str](const QDBusMessage &c) {
        const QString emulator = str(c, 1);
        // The job may run after the handler has returned, so it holds its own copy of the value
        // instead of a reference.
        runChange(c, str(c, 0), [emulator](const QString &bottle) {
            // Capturing by reference is enough for the edit, unlike for the job around it:
            // update() calls it before it returns.
            return storeChange(bottle, [&](QJsonObject &config) {
                config.insert(QStringLiteral("Emulator"), emulator);
                return true;
            });
        });
    });

    method("setD3dRenderer", [this, str](const QDBusMessage &c) {
        QString renderer = str(c, 1);
        // The alias is folded before the check and the job, so the registry and the configuration
        // both get "gl", the spelling defaultConfig() uses too.
        if (renderer == QLatin1String("opengl"))
            renderer = QStringLiteral("gl");
        // The comparison is exact: "opengl" has become "gl" by now and passes, while "OpenGL" is
        // refused. Refusing here means that no job is started for a bad value.
        if (renderer != QLatin1String("gl") && renderer != QLatin1String("gdi") && renderer != QLatin1String("vulkan")) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs),
                              QStringLiteral("unknown renderer \"%1\"").arg(renderer));
            return;
        }
        runChange(c, str(c, 0), [renderer](const QString &bottle) {
            // This copy serves only to find the runner. The edit below works on the configuration
            // that update() reads again under its lock, so a change another daemon stores while
            // the registry is being written is not overwritten with old data.
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            // A failed registry write ends the job before the store, so the configuration does not
            // name a renderer the prefix never received.
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {regString(keyDirect3D, QStringLiteral("renderer"), renderer)}, &error))
                return error;
            return storeChange(bottle, [&](QJsonObject &cfg) {
                // toObject() returns a copy, so the changed object has to be inserted again or the
                // edit would be lost. The other parameters are kept, and a missing "Parameters"
                // simply starts as an empty object.
                QJsonObject parameters = cfg.value(QStringLiteral("Parameters")).toObject();
                parameters.insert(QStringLiteral("renderer"), renderer);
                cfg.insert(QStringLiteral("Parameters"), parameters);
                return true;
            });
        });
    });

    method("setWindowsVersion", [this, str](const QDBusMessage &c) {
        const QString version = str(c, 1);
        const WindowsVersion *v = findWindowsVersion(version);
        if (!v) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs),
                              QStringLiteral("unknown Windows version \"%1\"").arg(version));
            return;
        }
        // The job keeps the pointer itself, not a copy of the entry, so what findWindowsVersion()
        // returns must stay valid after this handler ends.
        runChange(c, str(c, 0), [v, version](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           windowsVersionValues(*v), &error))
                return error;
            return storeChange(bottle, [&](QJsonObject &cfg) {
                // The version is stored under the name the caller gave, at the top level of the
                // configuration and not among the "Parameters".
                cfg.insert(QStringLiteral("Windows"), version);
                return true;
            });
        });
    });

    method("setDPI", [this, arg, str](const QDBusMessage &c) {
        // toInt() gives 0 for an argument that is no number, which the range check then refuses.
        const int dpi = arg(c, 1).toInt();
        // Both ends are allowed: 48 and 960 pass, 47 and 961 do not. Against the default of 96
        // that is half to ten times the normal size, and it keeps the cast to quint32 below free
        // of negative values.
        if (dpi < 48 || dpi > 960) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs), QStringLiteral("DPI %1 is out of range").arg(dpi));
            return;
        }
        runChange(c, str(c, 0), [dpi](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            // The same number goes under two registry keys in one call, and the configuration is
            // changed only when that call succeeds.
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {regDword(keyDesktop, QStringLiteral("LogPixels"), quint32(dpi)),
                                            regDword(keyFontDpi, QStringLiteral("LogPixels"), quint32(dpi))},
                                           &error))
                return error;
            return storeChange(bottle, [&](QJsonObject &cfg) {
                QJsonObject parameters = cfg.value(QStringLiteral("Parameters")).toObject();
                parameters.insert(QStringLiteral("custom_dpi"), dpi);
                cfg.insert(QStringLiteral("Parameters"), parameters);
                return true;
            });
        });
    });

    // Switches kept in the configuration; the launcher reads them when it starts a program.
    const QList<QPair<const char *, QString>> switches{
        {"setCpuRendering", QStringLiteral("cpu_rendering")},
        {"setDiscreteGpu", QStringLiteral("discrete_gpu")},
        {"setMemOptimized", QStringLiteral("mem_optimized")},
        {"setNTSync", QStringLiteral("ntsync")},
    };
    // One handler body serves all the switches, and only the key differs: setNTSync with true sets
    // "ntsync" to true in "Parameters" and leaves the rest alone. A new switch needs a row in the
    // table, and a default in defaultConfig() if replies should show it before it is first set.
    for (const auto &entry : switches) {
        const QString key = entry.second;
        method(entry.first, [this, arg, str, key](const QDBusMessage &c) {
            const bool on = arg(c, 1).toBool();
            // These jobs write no registry values, so the runner is not needed and the stored
            // configuration is the whole change.
            runChange(c, str(c, 0), [key, on](const QString &bottle) {
                return storeChange(bottle, [&](QJsonObject &cfg) {
                    QJsonObject parameters = cfg.value(QStringLiteral("Parameters")).toObject();
                    parameters.insert(key, on);
                    cfg.insert(QStringLiteral("Parameters"), parameters);
                    return true;
                });
            });
        });
    }

    method("updateDllOverride", [this, arg, str](const QDBusMessage &c) {
        const QString dll = str(c, 1).trimmed();
        const QString mode = str(c, 2);
        const bool remove = arg(c, 3).toBool();
        // The empty-name case below replies without reaching runChange, so the bottle is checked
        // first; otherwise a call for an unknown bottle could be answered as a success.
        if (!checkBottle(c, str(c, 0)))
            return;
        // The settings page sends an empty name while a new row is being typed: nothing to store.
        if (dll.isEmpty()) {
            DBusObject::replyEmpty(c);
            return;
        }
        // The mode is not looked at when an override is removed, so a caller may leave it empty
        // then. The name must be valid in both cases.
        if (!isValidDllName(dll) || (!remove && !isValidOverrideMode(mode))) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs),
                              QStringLiteral("invalid DLL override \"%1\" = \"%2\"").arg(dll, mode));
            return;
        }
        runChange(c, str(c, 0), [dll, mode, remove](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            // The DLL name is the name of the registry value and the mode is its data, so removing
            // an override deletes that one value and leaves the others under the key.
            const RegValue value = remove ? regDelete(keyOverrides, dll) : regString(keyOverrides, dll, mode);
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {value}, &error))
                return error;
            return storeChange(bottle, [&](QJsonObject &cfg) {
                QJsonObject overrides = cfg.value(QStringLiteral("DLL_Overrides")).toObject();
                // Removing a name that is not in the object changes nothing, so the job still
                // succeeds for an override that was never stored.
                if (remove)
                    overrides.remove(dll);
                else
                    overrides.insert(dll, mode);
                cfg.insert(QStringLiteral("DLL_Overrides"), overrides);
                return true;
            });
        });
    });
    method("listDllOverrides", [this, str](const QDBusMessage &c) {
        if (!checkBottle(c, str(c, 0)))
            return;
        // The answer comes from the stored configuration, not from the registry, so overrides set
        // inside the prefix by other means do not show up here. A bottle without any gives an
        // empty object.
        DBusObject::reply(c, compact(BottleStore::load(str(c, 0)).value(QStringLiteral("DLL_Overrides")).toObject()));
    });

    method("addFontReplacements", [this, str](const QDBusMessage &c) {
        const QString font = str(c, 1).trimmed();
        const QString replacement = str(c, 2).trimmed();
        // Both names are checked after trimming, so one made only of spaces counts as empty.
        if (font.isEmpty() || replacement.isEmpty()) {
            DBusObject::error(c, QLatin1String(DBusObject::errorInvalidArgs), QStringLiteral("a font name is empty"));
            return;
        }
        runChange(c, str(c, 0), [font, replacement](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {regString(keyFonts, font, replacement)}, &error))
                return error;
            return storeChange(bottle, [&](QJsonObject &cfg) {
                QJsonObject fonts = cfg.value(QStringLiteral("Font_Replacements")).toObject();
                // The font is the key, so a second replacement for the same font takes the place
                // of the first, as it does in the registry.
                fonts.insert(font, replacement);
                cfg.insert(QStringLiteral("Font_Replacements"), fonts);
                return true;
            });
        });
    });
    method("removeFontReplacement", [this, str](const QDBusMessage &c) {
        const QString font = str(c, 1).trimmed();
        runChange(c, str(c, 0), [font](const QString &bottle) {
            const QJsonObject config = BottleStore::load(bottle);
            QString error;
            // The registry value goes first: if that fails, the replacement stays in the
            // configuration, is still listed, and can be removed by another call.
            if (!WineRunner::applyRegistry(config.value(QStringLiteral("Runner")).toString(), BottleStore::bottlePath(bottle),
                                           {regDelete(keyFonts, font)}, &error))
                return error;
            return storeChange(bottle, [&](QJsonObject &cfg) {
                QJsonObject fonts = cfg.value(QStringLiteral("Font_Replacements")).toObject();
                fonts.remove(font);
                cfg.insert(QStringLiteral("Font_Replacements"), fonts);
                return true;
            });
        });
    });
    method("listFontReplacements", [this, str](const QDBusMessage &c) {
        if (!checkBottle(c, str(c, 0)))
            return;
        DBusObject::reply(c, compact(BottleStore::load(str(c, 0)).value(QStringLiteral("Font_Replacements")).toObject()));
    });
}
