/*
 * Works out which programs an installer run added to a bottle and tells the user, offering to
 * start them. The program list is filtered by creation time and sorted by name, and that order
 * carries through to the dialog's text and buttons. A click goes to the ProgramShell instance with
 * the bottle and the program's id. Nothing is kept between calls.
 */
#include "installedprograms.h"

#include <programshell.h>

#include <widget/ddialog.h>

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace InstalledPrograms {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("InstalledPrograms", text);
}

} // namespace

QList<Program> addedSince(const QJsonObject &programs, const QDateTime &since, const QString &installerUuid)
{
    // The backend writes the time to the second: the start's second counts.
    const QString from = since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QList<Program> added;
    for (auto it = programs.constBegin(); it != programs.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QString created = entry.value(QStringLiteral("created_time")).toString();
        // Times are compared as text, which works because the format is fixed-width with the
        // largest unit first. With a start at 10:00:05.700, `from` ends in 10:00:05: an entry
        // stamped 10:00:05 stays, 10:00:04 goes.
        if (it.key() == installerUuid || created.isEmpty() || created < from)
            continue;
        QString name = entry.value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            name = it.key();
        added.append({it.key(), name});
    }
    // The JSON object iterates in key order, which means nothing to a user.
    std::sort(added.begin(), added.end(), [](const Program &a, const Program &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return added;
}

void tell(const QString &installerName, const QString &bottleName, const QList<Program> &programs)
{
    auto *dialog = new Lyr::Widget::DDialog;
    dialog->setObjectName(QStringLiteral("installed_programs_dialog"));
    // Has no parent and show() does not block, so the dialog must free itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWordWrapMessage(true);
    if (programs.isEmpty()) {
        dialog->setTitle(tr("%1 has ended").arg(installerName));
        dialog->setMessage(tr("It installed no program that PELM Vexaria can start."));
        dialog->addButton(tr("OK"), true);
        dialog->show();
        return;
    }
    QStringList names;
    for (const Program &program : programs)
        names << program.name;
    dialog->setTitle(tr("%1 is installed").arg(installerName));
    dialog->setMessage(programs.size() == 1
                           ? tr("It added %1 to My Apps.").arg(names.first())
                           : tr("It added these programs to My Apps: %1.").arg(names.join(QStringLiteral(", "))));
    // The message names every program, but only the first maxOffered get a button.
    QList<Program> offered = programs.mid(0, maxOffered);
    for (const Program &program : qAsConst(offered))
        dialog->addButton(tr("Start %1").arg(program.name), false, Lyr::Widget::DDialog::ButtonRecommend);
    // OK is the default unless exactly one program is offered; then its Start button, index 0, is.
    dialog->addButton(tr("OK"), offered.size() != 1);
    if (offered.size() == 1)
        dialog->setDefaultButton(0);
    // Start buttons were added first, so a button's index is its program's position in `offered`;
    // with two offered, OK is index 2 and is ignored. The captures are copies because the click
    // comes after tell() has returned.
    QObject::connect(dialog, &Lyr::Widget::DDialog::buttonClicked, dialog, [bottleName, offered](int index) {
        if (index < 0 || index >= offered.size())
            return;
        if (ProgramShell *program = ProgramShell::instance())
            program->runProgram(bottleName, offered.at(index).uuid);
        else
            qWarning() << "no application object to start" << bottleName << offered.at(index).uuid;
    });
    dialog->show();
}

} // namespace InstalledPrograms
