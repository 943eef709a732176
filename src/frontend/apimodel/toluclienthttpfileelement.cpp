#include "toluclienthttpfileelement.h"

#include <QDebug>
#include <QFile>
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
    return !localFileName.isEmpty() || !requestFileName.isEmpty();
}

QByteArray ToluClientHttpFileElement::readContents() const
{
    QFile file(localFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        qDebug() << "Error opening file " << localFileName;
        return {};
    }
    return file.readAll();
}

bool ToluClientHttpFileElement::writeContents(const QByteArray &contents) const
{
    if (QFile::exists(localFileName))
        QFile::remove(localFileName);
    QFile file(localFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "Error creating file " << localFileName;
        return false;
    }
    file.write(contents);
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
    return QJsonDocument::fromJson(upToNul(readContents())).object();
}

bool ToluClientHttpFileElement::fromStringValue(const QString &text)
{
    return writeContents(text.toUtf8());
}

bool ToluClientHttpFileElement::fromJsonValue(const QJsonValue &value)
{
    return writeContents(QJsonDocument(value.toObject()).toJson());
}

} // namespace OpenAPI
