/*
 * Decides from the command line and the environment whether a start can show windows, and carries
 * out the start that cannot. The platform list is walked entry by entry, with a probe for X11 and
 * one for Wayland, and an empty string means reachable throughout. A reason that is not empty ends
 * up in the line that the start without a display prints, unless a running instance is found
 * first.
 */
#include "graphicalsession.h"

#include <core/appconstants.h>
#include <core/dsingleinstance.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include <X11/Xlib.h>

namespace GraphicalSession {

namespace {

// The value of a toolkit option ("-platform xcb", "--platform=xcb"), empty when not given.
QString optionValue(const QStringList &arguments, const QString &name)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        for (const QString &form : {QStringLiteral("-") + name, QStringLiteral("--") + name}) {
            // An option given last, with no value after it, is passed over like one not given.
            if (argument == form && i + 1 < arguments.size())
                return arguments.at(i + 1);
            // For "--platform=xcb" the form has 10 characters, so the value starts at index 11.
            if (argument.startsWith(form + QLatin1Char('=')))
                return argument.mid(form.size() + 1);
        }
    }
    return QString();
}

QString x11Reason(const QStringList &arguments)
{
    QString display = optionValue(arguments, QStringLiteral("display"));
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    // A real connection is tried, so a DISPLAY left over from a dead server counts as unreachable.
    Display *connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection)
        return QStringLiteral("the display %1 cannot be opened").arg(display);
    XCloseDisplay(connection);
    return QString();
}

QString waylandReason()
{
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return QStringLiteral("WAYLAND_DISPLAY is not set");
    // A relative name such as "wayland-0" with the runtime directory "/run/user/1000" gives
    // "/run/user/1000/wayland-0".
    const QString socket = QDir::isAbsolutePath(name)
                               ? name
                               : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
    if (!QFileInfo::exists(socket))
        return QStringLiteral("the Wayland display %1 cannot be found").arg(name);
    return QString();
}

void printLine(const QString &text)
{
    std::fputs(qPrintable(programName + QStringLiteral(": ") + text + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

} // namespace

QString unreachableReason(const QStringList &arguments)
{
    QString platforms = optionValue(arguments, QStringLiteral("platform"));
    if (platforms.isEmpty())
        platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb");
    QStringList reasons;
    for (const QString &entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // "name:option=value,...": only the name says what it needs.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        QString reason;
        if (name == QLatin1String("xcb"))
            reason = x11Reason(arguments);
        else if (name.startsWith(QLatin1String("wayland")))
            reason = waylandReason();
        // The first reachable entry settles it, dropping the reasons collected so far. A platform
        // with no probe leaves the reason empty and so passes here.
        if (reason.isEmpty())
            return QString();
        reasons << reason;
    }
    return reasons.join(QStringLiteral(", and "));
}

int startWithoutDisplay(int argc, char *argv[], const QString &reason)
{
    // The hand-over needs only the session bus: a core application object is enough.
    int count = argc;
    // QCoreApplication keeps a reference to the count, which therefore has to outlive it.
    QCoreApplication core(count, argv);
    // Without a session bus there is no instance to hand anything to.
    Lyr::Core::DSingleInstance instance;
    if (QDBusConnection::sessionBus().isConnected() && !instance.claim(singleInstanceKey, QCoreApplication::arguments())) {
        tellHandOver(instance.handedOver());
        return 1;
    }
    // Both values go in with one arg() call, so a "%2" inside the reason, which can quote a
    // display name, is not replaced.
    printLine(QStringLiteral("no graphical session (%1): %2 shows its windows on a display, and none can be reached")
                  .arg(reason, productName));
    return 1;
}

void tellHandOver(bool handedOver)
{
    printLine(handedOver ? QStringLiteral("another instance is running; it was handed this start's arguments")
                         : QStringLiteral("another instance is running, and it could not be handed this start's arguments"));
}

} // namespace GraphicalSession
