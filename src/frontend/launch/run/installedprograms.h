#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

class QWidget;

// The end of an installer's run: what it installed, said to the user with the offer to
// start it, or that it installed nothing.
namespace InstalledPrograms {

struct Program {
    QString uuid;
    QString name;
};

// The programs of a bottle ("External_Programs") made at `since` or later (their
// "created_time", "yyyy-MM-dd HH:mm:ss", to the second), the installer's own entry
// `installerUuid` left out; by name.
QList<Program> addedSince(const QJsonObject &programs, const QDateTime &since, const QString &installerUuid);

// A dialog (no owner, not modal): "<installer> has installed ..." with one button per
// program (at most maxOffered) that starts it in the bottle, and "OK". Without a program:
// that the installer ended without installing one.
void tell(const QString &installerName, const QString &bottleName, const QList<Program> &programs);
inline constexpr int maxOffered = 3;

} // namespace InstalledPrograms
