#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Opens a document (or a URL such as mailto:) with the Windows program that a bottle
// associates with it: the association comes from the bottle's "assosiate.json", and
// Wine's "start.exe" opens the document through the association's ProgID, started by the
// bottle's launcher. A banner with the program's name and icon is shown for a fixed wait;
// nothing of the run is watched.
class WineFileHandler : public QObject
{
    Q_OBJECT

public:
    // key: the association key, a file extension with its dot (".pdf") or a URL scheme.
    WineFileHandler(const QString &bottle, const QString &key, const QString &document);
    ~WineFileHandler() override;

    // Hands the document to the bottle's program and returns after the wait (3 s, events
    // are processed meanwhile), or at once when there is nothing to do or the same
    // document is being opened already (that opening's banner is raised). Always -1.
    int openFile();

    // One entry of "assosiate.json" (missing members read as empty).
    struct Association {
        QString progid;
        QString mime;
        QString executable;
        QString comment;
        QString friendlyName;
        QString icon;

        // The program's file name: "executable" after its last backslash.
        QString programName() const;
        // "comment", else "friendly_name", else the program's file name.
        QString displayName() const;
    };
    // The association of a key in the "assosiate.json" of a prefix folder; none when the
    // file cannot be read or has no such key.
    static std::optional<Association> readAssociation(const QString &prefixFolder, const QString &key);

    // The program uuid of an opening: "__open__" and the MD5 of the document text.
    static QString programUuid(const QString &document);

    // How long an opening waits before its banner goes away.
    static constexpr int waitMs = 3000;

private:
    const QString bottle;
    const QString key;
    const QString document;
};
