/*
 * Keeps the names of a file sent or received while its contents stay on disk: each conversion to
 * text or JSON reads the file at localFileName again, and each conversion from them replaces it.
 * The file must therefore be named before converting. The load and save methods store all four
 * names first and then use the same two helpers as the conversions.
 */
#include "toluclienthttpfileelement.h"
#include "safefiles.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace OpenAPI {

namespace {
QByteArray upToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}
} // namespace

void ToluClientHttpFileElement::setVariableName(const QString &name)
{
    variableName = name;
}

void ToluClientHttpFileElement::setFileName(const QString &name)
{
    localFileName = name;
}

void ToluClientHttpFileElement::setRequestFileName(const QString &name)
{
    requestFileName = name;
}

void ToluClientHttpFileElement::setMimeType(const QString &mime)
{
    mimeType = mime;
}

bool ToluClientHttpFileElement::isSet() const
{
    // Either name is enough, and the file itself is not looked at.
    return !localFileName.isEmpty() || !requestFileName.isEmpty();
}

QByteArray ToluClientHttpFileElement::readContents() const
{
    // A file the user chose (a link to it is followed) or a reply saved in our own
    // folder: never a pipe waited on, never more than a request or a reply may hold.
    QByteArray content;
    QString why;
    if (SafeFiles::read(localFileName, maxContentBytes, &content, SafeFiles::FollowLink | SafeFiles::AnyOwner, &why)
        != SafeFiles::Outcome::Done) {
        qDebug().noquote() << "Error opening file" << localFileName << why;
        // A failed read looks the same to the caller as an empty file.
        return {};
    }
    return content;
}

bool ToluClientHttpFileElement::writeContents(const QByteArray &contents) const
{
    // Whatever is at the name (a link, a pipe) is replaced, never written through.
    const int slash = localFileName.lastIndexOf(QLatin1Char('/'));
    QString why;
    // /data/a.txt splits into /data and a.txt, and /a.txt into / and a.txt. A name without a slash
    // or ending in one is refused, since folder and file name are both needed.
    if (slash < 0 || slash == localFileName.size() - 1
        || !SafeFiles::writeFile(slash > 0 ? localFileName.left(slash) : QStringLiteral("/"), localFileName.mid(slash + 1),
                                 contents, &why)) {
        qDebug().noquote() << "Error creating file" << localFileName << why;
        return false;
    }
    return true;
}

QByteArray ToluClientHttpFileElement::loadFromFile(const QString &variable, const QString &local,
                                                   const QString &request, const QString &mime)
{
    variableName = variable;
    localFileName = local;
    requestFileName = request;
    mimeType = mime;
    return readContents();
}

bool ToluClientHttpFileElement::saveToFile(const QString &variable, const QString &local,
                                           const QString &request, const QString &mime,
                                           const QByteArray &contents)
{
    // The names stay set even when the write fails.
    variableName = variable;
    localFileName = local;
    requestFileName = request;
    mimeType = mime;
    return writeContents(contents);
}

QString ToluClientHttpFileElement::asJson() const
{
    return QString::fromUtf8(upToNul(readContents()));
}

QJsonValue ToluClientHttpFileElement::asJsonValue() const
{
    // Text that is not a JSON object gives an empty object, as does an unreadable file.
    return QJsonDocument::fromJson(upToNul(readContents())).object();
}

bool ToluClientHttpFileElement::fromStringValue(const QString &text)
{
    return writeContents(text.toUtf8());
}

bool ToluClientHttpFileElement::fromJsonValue(const QJsonValue &value)
{
    // toObject() is empty for any other kind, so a string or null writes an empty object over the
    // file.
    return writeContents(QJsonDocument(value.toObject()).toJson());
}

} // namespace OpenAPI
