#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace OpenAPI {

// A file that travels with a catalogue request or reply: a file to upload as a multipart
// part, or an attachment reply saved to disk. It holds names only; the bytes stay in the
// file at localFileName.
class ToluClientHttpFileElement
{
public:
    QString variableName;    // form field the part travels under
    QString localFileName;   // path of the file on disk
    QString requestFileName; // file name announced to the server, or received from it
    QString mimeType;        // empty: no Content-Type line for the part

    // The most that readContents takes: more than a request sends or a reply brings.
    static constexpr qint64 maxContentBytes = 64 * 1024 * 1024;

    void setVariableName(const QString &name);
    void setFileName(const QString &name);
    void setRequestFileName(const QString &name);
    void setMimeType(const QString &mime);

    // A local or announced file name is known.
    bool isSet() const;

    // The file's bytes; empty (with a debug message) when it cannot be read, is no
    // regular file or holds more than maxContentBytes.
    QByteArray readContents() const;
    // Replaces the file with the bytes (a new file takes its name); false when it cannot
    // be written.
    bool writeContents(const QByteArray &contents) const;
    QByteArray loadFromFile(const QString &variableName, const QString &localFileName,
                            const QString &requestFileName, const QString &mimeType);
    bool saveToFile(const QString &variableName, const QString &localFileName,
                    const QString &requestFileName, const QString &mimeType, const QByteArray &contents);

    // The contents up to the first NUL as UTF-8 text.
    QString asJson() const;
    // The contents parsed as a JSON object ({} when they are none).
    QJsonValue asJsonValue() const;
    // Replace the file with the text, or with the object of the JSON value as indented text.
    bool fromStringValue(const QString &text);
    bool fromJsonValue(const QJsonValue &value);
};

} // namespace OpenAPI
