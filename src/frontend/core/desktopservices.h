#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QUrl;
class QWidget;

// The desktop's services on the session bus: notifications ("org.freedesktop.Notifications"),
// the help manual ("com.kavlin.Manual.Open") and the file manager
// ("org.freedesktop.FileManager1"). A missing service only costs the desktop effect: every
// failure is logged as a warning and the program carries on.

// One desktop notification. An action is a pair (action id, visible label) in `actions`; the
// command line to run when the user clicks it travels in the hint "x-kavlin-action-" + id.
// The desktop's notification server runs that command itself; the program does not listen
// for the click.
struct DesktopNotification
{
    QString summary = QCoreApplication::translate("QObject", "PELM Vexaria");
    QString body;
    QStringList actions; // action id, label, action id, label, ...
    QVariantMap hints;

    // Adds the action id with its label and the hint holding commandLine, a text built by
    // actionCommandLine(). An empty commandLine (a refused one) adds nothing and returns
    // false, so a notification never carries an action that would run something else.
    bool addAction(const QString &id, const QString &label, const QString &commandLine);
};

// The hint that carries the command line of an action: "x-kavlin-action-" + actionId.
QString actionHintName(const QString &actionId);

// The command line of a notification action in the form the notification server splits
// again: the program, its options, then the values, all joined by ",". For example the
// repair action of a failed run is
//     actionCommandLine("kavlin-wine-builder", {"--fixup"}, {bottle, uuid} + components)
// giving "kavlin-wine-builder,--fixup,<bottle>,<uuid>,<component>,...", and the Wine update
// action is actionCommandLine("kavlin-wine-builder", {"--wineupdate"}, {package}).
//
// The values come from bottle names, program ids and component or package names, which are
// not ours to trust: each one must come back from the split as exactly one positional
// argument. A value that is empty, contains a comma or a control character (line feed, tab,
// ...), or begins with "-" (it would be read as an option) makes the whole command line
// refused: the result is empty and a warning names the value. The program and options
// are the caller's own constants and must not be empty or contain a comma either.
QString actionCommandLine(const QString &program, const QStringList &options, const QStringList &values);

// True when value may be one argument of actionCommandLine (see there).
bool isSafeActionValue(const QString &value);

// Shows the notification: "Notify" with the application name and icon "kavlin-wine-builder",
// replacing nothing, and a 3000 ms expiry. Blocks until the server replies; false (and the
// warning "Failed to send notification:" with the error) when it answers with an error or
// is not there.
// The body carries names a bottle or the catalogue chose, and a server that reads markup
// in bodies would take "<img src=...>" there for a picture to load: its "&", "<" and ">"
// are escaped unless the server is known to show a body as plain text (see
// notificationBody). The summary is never markup and goes as it is.
bool sendNotification(const DesktopNotification &notification);

// How the notification server shows a body: as markup ("body-markup" among its
// capabilities) or as plain text. Asked once with "GetCapabilities", without waiting
// (from here or from sendNotification, on the program's main thread), and asked again
// when another server takes the bus name; Unknown until the server has answered.
enum class NotificationBody { Unknown, Markup, PlainText };
NotificationBody notificationBody();

// Opens this program's help manual at the section title ("OpenTitle"), without waiting for
// the manual. False (and the warning "Failed to open help manual:") when the call failed at
// once, for example without a session bus.
bool openHelpManual(const QString &title);

// The same for a button of a window: when the manual cannot be opened, at once or by the
// service's answer (no help manual on this desktop, or it answers with an error), a
// floating message over the window tells the user so, and the warning is logged.
void openHelpManualFor(QWidget *window, const QString &title);

// Asks the file manager to show and select one item ("ShowItems"), a "file://" URI or a
// plain path as the caller has it. Waits for the reply; a failure is logged as
// "failed, Type: <error type> MSG: <message>" and makes the result false.
bool showInFileManager(const QString &item);

// The same for a button of a window: where no file manager answers "ShowItems", the
// item's folder is opened with the desktop's handler (openUrlFor), which tells the user
// when that fails too.
void showInFileManagerFor(QWidget *window, const QString &item);

// Opens a URL with the desktop's handler for it ("xdg-open"), without waiting. When no
// program takes it (the opener cannot start, or ends with an error, as it does where no
// web browser or file manager is installed) a floating message over the window says so
// and a warning is logged; xdg-open tells such failures only on its standard error and
// by its exit code. Returns the opener, which deletes itself once its outcome is told.
QObject *openUrlFor(QWidget *window, const QUrl &url);
