#pragma once

#include <QIcon>
#include <widgets/builtinicons.h>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// Where the files of one program come from in a package, and its entry in the bottle's
// selection file "pkgcfg/pkgsrc.json".
struct PackageSourceEntry
{
    QString path;           // Unix path of the executable
    QString path_packaged;  // its Windows path in the package (empty inside the bottle)
    QString dir_to_package; // folder packaged with it (folder mode)
    bool only_copy_exe = false;
    bool in_bottles = false;
    bool is_lnkfile = false;

    static PackageSourceEntry fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// One program of the bottle as the checker holds it.
struct PackageProgramItem
{
    QString uuid;
    QString name;
    // Shown until the picture of iconFile (a file of the bottle) is decoded, or instead.
    QIcon icon = BuiltinIcons::themeIcon(QStringLiteral("zel_app_default_icon"));
    QString iconFile;
    bool sourceReady = false;
    PackageSourceEntry source;
};

// Decides, for the programs of one bottle, what goes into its package and from where: a
// program inside the bottle goes with the bottle, one outside it as its executable alone
// or with a folder that holds it (folders shared by several programs are merged into the
// widest). The choice is kept in the bottle's "pkgcfg/pkgsrc.json".
class PackageChecker : public QObject
{
    Q_OBJECT

public:
    explicit PackageChecker(const QString &bottleName, QObject *parent = nullptr);

    // uuid -> program, in ascending uuid order.
    const QMap<QString, PackageProgramItem> &programs() const { return m_programs; }
    QString bottlePath() const { return m_bottlePath; }
    QString selectionFile() const { return m_selectionFile; }

    void setPackageDir(const QString &uuid, const QString &dir);
    void setPackageExeOnly(const QString &uuid);
    // The selection of the listed programs only, as the selection file holds it.
    QJsonObject selection(const QStringList &uuids) const;
    // Write the selection file with the listed programs only; false when it cannot be
    // written.
    bool saveSelected(const QStringList &uuids);
    // Takes where a program's files come from as another checker settled it (the tile's,
    // with the user), rather than as the selection file says it now.
    void adopt(const PackageProgramItem &decided);
    bool save(const QJsonObject &object);

Q_SIGNALS:
    void update(const QString &uuid);

private:
    void loadPrograms(const QJsonObject &config);
    void loadSavedSources();
    void checkProgram(const QString &uuid);

    QString m_bottleName;
    QString m_bottlePath;
    QString m_selectionFile;
    QMap<QString, PackageProgramItem> m_programs;
};
