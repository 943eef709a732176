#pragma once

#include <QJsonObject>
#include <QString>

class AppLocalView;
class SearchWidget;

// Bottles for the library tests, written straight into the bottles folder where the real
// daemon (started on the test's private bus) finds them: a folder with "bottle.yml" (JSON
// is valid YAML) and a "logs" folder. No Wine prefix is made unless asked for.
namespace LibraryFixture {

QJsonObject program(const QString &uuid, const QString &name, const QString &path,
                    const QString &createdTime = QStringLiteral("2024-01-01 10:00:00"),
                    const QString &arguments = QString());

// Writes the bottle with these programs (uuid -> entry); false when it cannot.
bool writeBottle(const QString &name, const QJsonObject &programs);
QString bottleFolder(const QString &name);

// Turns the bottle's folder into a Wine prefix of its own that shares drive C: of the test
// run's prefix (read only) and has its own registry and wineserver. False when it cannot.
bool makePrefix(const QString &name);
// Ends the wineservers of the prefixes made.
void stopPrefixes();

// The My Apps page on this search box, wired to the daemon's program signals as the
// application object wires it, shown at 900x650 and loaded; nullptr when it did not load
// within 30 s.
AppLocalView *openLibraryPage(SearchWidget *search);

} // namespace LibraryFixture
