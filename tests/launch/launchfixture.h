#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

// What the tests of launching in a bottle set up around the launcher script: the stand-in
// Bottles object (fakebottlesd), a runner folder that points at Debian's Wine, and
// private Wine prefixes.
class LaunchFixture
{
public:
    // Where the fixture keeps its files; must outlive it.
    explicit LaunchFixture(const QString &folder);
    ~LaunchFixture();

    // Starts fakebottlesd and makes the runner "kavlin-wine10-stable" (and points
    // KAVLIN_WINE_RUNNERS_DIR at it). False with a message in error when it cannot.
    bool start(QString *error);

    // Adds or replaces a bottle's configuration as "get" returns it.
    void setBottle(const QString &name, const QJsonObject &config);
    // Bottle names the stand-in was asked for, in order.
    QStringList askedBottles() const;

    // A bottle configuration for a prefix folder, with programs keyed by uuid.
    static QJsonObject bottleConfig(const QString &prefix, const QJsonObject &programs = {},
                                    const QString &runner = QStringLiteral("kavlin-wine10-stable"));

    // A prefix of its own that shares drive C: (read-only use) with the test run's prefix
    // but has its own registry and so its own wineserver: changes to its registry and its
    // processes stay out of other tests' way. Its wineserver runs until the fixture ends.
    // Empty on failure.
    QString privatePrefix(const QString &name);

private:
    QString folder;
    QString configPath;
    QJsonObject bottles;
    QStringList prefixes;
    QProcess daemon;
};
