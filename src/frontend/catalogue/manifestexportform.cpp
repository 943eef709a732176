/*
 * Converts the export form into the backend request and into the JSON file kept in the bottle's
 * folder, and reads that file back. The request is trimmed and carries the size as a number, while
 * the saved form keeps the texts as typed so that the fields can be restored exactly. Reading
 * reports no error: whatever cannot be read becomes an empty text.
 */
#include "manifestexportform.h"

#include <safefiles.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace ManifestExport {

namespace {

// The request and the saved file share these names, so changing one alters what the backend
// receives and also stops forms already saved from being restored in that field.
const QString keyBottle = QStringLiteral("bottlesName");
const QString keyProgram = QStringLiteral("programUuid");
const QString keyIntroduction = QStringLiteral("introduction");
const QString keyUrl = QStringLiteral("downloadUrl");
const QString keySize = QStringLiteral("packageSize");
const QString keyContributor = QStringLiteral("contributor");
const QString keyEmail = QStringLiteral("contributorEmail");
const QString keyCategory = QStringLiteral("category");

// A saved form is a few hundred bytes; anything much larger is not one.
constexpr qint64 maxSavedFormBytes = 64 * 1024;

} // namespace

QJsonObject manifestRequest(const ManifestExportForm &form, const QString &arch)
{
    QJsonObject request{
        {keyBottle, form.bottlesName.trimmed()},
        {keyProgram, form.programUuid.trimmed()},
        {keyIntroduction, form.introduction.trimmed()},
        {keyUrl, form.downloadUrl.trimmed()},
        {keySize, form.packageSize.trimmed().toDouble() * 1048576.0},
        {keyContributor, form.contributor.trimmed()},
        {keyEmail, form.contributorEmail.trimmed()},
        {QStringLiteral("arch"), arch},
    };
    if (!form.category.trimmed().isEmpty())
        request.insert(keyCategory, form.category.trimmed());
    return request;
}

bool isComplete(const ManifestExportForm &form, const QString &appName)
{
    static const QRegularExpression email(QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    for (const QString *text : {&appName, &form.introduction, &form.downloadUrl, &form.packageSize,
                                &form.contributor, &form.contributorEmail}) {
        if (text->isEmpty())
            return false;
    }
    return !form.category.isEmpty() && email.match(form.contributorEmail).hasMatch();
}

QJsonObject savedForm(const ManifestExportForm &form)
{
    QJsonObject saved{
        {keyBottle, form.bottlesName},   {keyProgram, form.programUuid}, {keyIntroduction, form.introduction},
        {keyUrl, form.downloadUrl},      {keySize, form.packageSize},
    };
    if (!form.category.isEmpty())
        saved.insert(keyCategory, form.category);
    return saved;
}

bool writeSavedForm(const QString &bottleFolder, const ManifestExportForm &form)
{
    // An empty path has to be refused by itself, as QDir takes it for the current directory.
    if (bottleFolder.isEmpty() || !QDir(bottleFolder).exists())
        return false;
    // A file of the bottle: replaced whole, never written through a link planted at its name.
    QString why;
    if (SafeFiles::writeFile(bottleFolder, QLatin1String(savedFormName),
                             QJsonDocument(savedForm(form)).toJson(QJsonDocument::Indented), &why))
        return true;
    qWarning().noquote() << why;
    return false;
}

ManifestExportForm readSavedForm(const QString &bottleFolder)
{
    ManifestExportForm form;
    if (bottleFolder.isEmpty())
        return form;
    QByteArray text;
    if (SafeFiles::readBelow(bottleFolder, QLatin1String(savedFormName), maxSavedFormBytes, &text)
        != SafeFiles::Outcome::Done)
        return form;
    // Malformed JSON gives an empty object, and a missing key or a value that is not a string
    // reads as an empty text. The size is therefore restored only from a string, which is how
    // savedForm writes it.
    const QJsonObject saved = QJsonDocument::fromJson(text).object();
    form.bottlesName = saved.value(keyBottle).toString();
    form.introduction = saved.value(keyIntroduction).toString();
    form.downloadUrl = saved.value(keyUrl).toString();
    form.packageSize = saved.value(keySize).toString();
    form.contributor = saved.value(keyContributor).toString();
    form.contributorEmail = saved.value(keyEmail).toString();
    form.category = saved.value(keyCategory).toString();
    return form;
}

} // namespace ManifestExport
