/*
 * Packages become .deb files in the repo folder below the root, an index is made over them, and a
 * generated apt configuration makes that folder apt's source. The steps build on each other
 * through files on disk: addPackage() comes before publish(), whose index covers only what is
 * there at that moment, and update() needs both that index and the path writeAptConfig() returned.
 * External tools go through run(), which keeps a failed tool's error output for lastError().
 */
#include "localaptrepo.h"

#include "kwbtest.h"

#include <QDir>
#include <QFile>

LocalAptRepo::LocalAptRepo(const QString &root)
    : m_root(root)
{
    QDir().mkpath(repoDir());
}

QString LocalAptRepo::repoDir() const
{
    return m_root + QStringLiteral("/repo");
}

// A program that did not start or ran past two minutes has exit code -1 and so counts as failed.
// The output is handed over even then, and a later success leaves m_lastError as it was.
bool LocalAptRepo::run(const QString &program, const QStringList &arguments, const QStringList &env, QByteArray *out)
{
    const KwbTest::RunResult result = KwbTest::run(program, arguments, 120000, env);
    if (out)
        *out = result.out;
    if (result.exitCode != 0) {
        m_lastError = program + QStringLiteral(": ") + QString::fromLocal8Bit(result.err);
        return false;
    }
    return true;
}

bool LocalAptRepo::addPackage(const QString &name, const QString &version)
{
    // One tree for each name and version, so that two versions do not mix: "a" and "2.0" give
    // build/a_2.0 and later repo/a_2.0_all.deb.
    const QString tree = m_root + QStringLiteral("/build/") + name + QLatin1Char('_') + version;
    QDir().mkpath(tree + QStringLiteral("/DEBIAN"));
    QDir().mkpath(tree + QStringLiteral("/usr/share/doc/") + name);
    QFile control(tree + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return false;
    control.write(QStringLiteral("Package: %1\nVersion: %2\nArchitecture: all\nMaintainer: Tests <tests@localhost>\n"
                                 "Section: misc\nPriority: optional\nDescription: test package %1\n")
                      .arg(name, version)
                      .toUtf8());
    // Closing flushes QFile's buffer; dpkg-deb, another process, could otherwise find the control
    // file empty.
    control.close();
    QFile doc(tree + QStringLiteral("/usr/share/doc/") + name + QStringLiteral("/README"));
    if (!doc.open(QIODevice::WriteOnly))
        return false;
    doc.write("test package\n");
    doc.close();
    // --root-owner-group records root as the files' owner, so the build needs neither root nor
    // fakeroot.
    return run(QStringLiteral("dpkg-deb"),
               { QStringLiteral("--root-owner-group"), QStringLiteral("--build"), tree,
                 repoDir() + QLatin1Char('/') + name + QLatin1Char('_') + version + QStringLiteral("_all.deb") });
}

bool LocalAptRepo::publish()
{
    // Takes standard output only. --multiversion keeps older versions of a package listed beside
    // the newest, and the path travels as $1, so blanks in it do no harm.
    QByteArray index;
    // Run inside the repository, so that the index names the files relative to it.
    if (!run(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("cd \"$1\" && dpkg-scanpackages --multiversion ."),
                                     QStringLiteral("sh"), repoDir() }, {}, &index))
        return false;
    QFile packages(repoDir() + QStringLiteral("/Packages"));
    if (!packages.open(QIODevice::WriteOnly))
        return false;
    packages.write(index);
    return true;
}

QString LocalAptRepo::writeAptConfig(const QString &statusFile)
{
    const QString state = m_root + QStringLiteral("/apt");
    for (const char *dir : { "/lists/partial", "/cache/archives/partial", "/sources.list.d", "/preferences.d",
                             "/apt.conf.d" })
        QDir().mkpath(state + QLatin1String(dir));
    QFile sources(state + QStringLiteral("/sources.list"));
    // "./" marks a flat repository with Packages right in the folder. It carries no signature,
    // which apt would refuse without trusted=yes.
    if (sources.open(QIODevice::WriteOnly))
        sources.write(QStringLiteral("deb [trusted=yes] file:%1 ./\n").arg(repoDir()).toUtf8());
    QString config;
    config += QStringLiteral("Dir::Etc::sourcelist \"%1/sources.list\";\n").arg(state);
    config += QStringLiteral("Dir::Etc::sourceparts \"%1/sources.list.d\";\n").arg(state);
    config += QStringLiteral("Dir::Etc::preferencesparts \"%1/preferences.d\";\n").arg(state);
    config += QStringLiteral("Dir::Etc::parts \"%1/apt.conf.d\";\n").arg(state);
    config += QStringLiteral("Dir::State::lists \"%1/lists\";\n").arg(state);
    config += QStringLiteral("Dir::Cache \"%1/cache\";\n").arg(state);
    // A status database of the test's own needs no lock (and the machine's would need root).
    if (!statusFile.isEmpty()) {
        config += QStringLiteral("Dir::State::status \"%1\";\n").arg(statusFile);
        config += QStringLiteral("Debug::NoLocking \"true\";\n");
    }
    // The repository's folder is private to the test: apt's download sandbox user could
    // not read it.
    config += QStringLiteral("APT::Sandbox::User \"root\";\n");
    // publish() makes no translation indexes, so apt is told to ask for none.
    config += QStringLiteral("Acquire::Languages \"none\";\n");
    const QString path = state + QStringLiteral("/apt.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(config.toUtf8());
    return path;
}

bool LocalAptRepo::update(const QString &aptConfig)
{
    return run(QStringLiteral("apt-get"), { QStringLiteral("-q"), QStringLiteral("update") },
               { QStringLiteral("APT_CONFIG=") + aptConfig });
}

bool LocalAptRepo::writeStatus(const QString &path, const QStringList &installed)
{
    // Opening truncates, so an empty list leaves an empty database: nothing installed.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString &entry : installed) {
        // Split at the first "=" only: "a=1=2" gives "a" and "1=2", and an entry without one gets
        // an empty version.
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        const QString version = entry.section(QLatin1Char('='), 1);
        file.write(QStringLiteral("Package: %1\nStatus: install ok installed\nPriority: optional\nSection: misc\n"
                                  "Maintainer: Tests <tests@localhost>\nArchitecture: all\nVersion: %2\n"
                                  "Description: test package %1\n\n")
                       .arg(name, version)
                       .toUtf8());
    }
    return true;
}
