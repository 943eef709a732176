#pragma once

#include <QString>
#include <QStringList>

// A local Debian repository for tests: packages built with dpkg-deb, indexed with
// dpkg-scanpackages, and an apt configuration (APT_CONFIG) whose sources are only this
// repository and whose lists and caches live in the repository's folder, so that apt and
// the tools on it never touch the machine's own sources.
//
//     LocalAptRepo repo(tempDir.path());
//     QVERIFY(repo.addPackage("kavlin-wine-staging", "2.0"));
//     QVERIFY(repo.publish());
//     const QString config = repo.writeAptConfig(repo.root() + "/status");
//     QVERIFY(repo.update(config));
//     qputenv("APT_CONFIG", config.toLocal8Bit());
class LocalAptRepo
{
public:
    explicit LocalAptRepo(const QString &root);

    QString root() const { return m_root; }
    QString repoDir() const;

    // Builds an empty "all" architecture package of that name and version into the
    // repository (a small file under /usr/share/doc/<name> inside).
    bool addPackage(const QString &name, const QString &version);
    // Writes the repository's index (Packages).
    bool publish();
    // Writes an apt configuration for the repository; statusFile is the dpkg status
    // database apt reads (empty: the machine's own). Returns its path.
    QString writeAptConfig(const QString &statusFile = QString());
    // "apt-get update" with that configuration.
    bool update(const QString &aptConfig);

    // Writes a dpkg status database where each "name=version" entry is installed.
    static bool writeStatus(const QString &path, const QStringList &installed);

    // The output of the last failed step.
    QString lastError() const { return m_lastError; }

private:
    bool run(const QString &program, const QStringList &arguments, const QStringList &env = {},
             QByteArray *out = nullptr);

    QString m_root;
    QString m_lastError;
};
