#include "exeinfo.h"

#include "exefilechecker.h"

#include <machinepaths.h>
#include <plainname.h>

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include <future>
#include <map>

namespace {

// Facts of files, by (fact, path, size, modification time). A pending fact is a future
// the first asker fulfils.
QMutex factsMutex;
std::map<QString, std::shared_future<QVariant>> facts;
constexpr std::size_t maxFacts = 256;

} // namespace

QVariant fileFact(const QString &path, const QString &what, const std::function<QVariant()> &compute)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return compute();
    const QString key = what + QLatin1Char('\n') + info.absoluteFilePath() + QLatin1Char('\n')
                        + QString::number(info.size()) + QLatin1Char('\n')
                        + QString::number(info.lastModified().toMSecsSinceEpoch());
    std::promise<QVariant> promise;
    {
        QMutexLocker lock(&factsMutex);
        const auto it = facts.find(key);
        if (it != facts.end()) {
            const std::shared_future<QVariant> known = it->second;
            lock.unlock();
            return known.get();
        }
        if (facts.size() >= maxFacts)
            facts.clear();
        facts.emplace(key, promise.get_future().share());
    }
    QVariant value;
    try {
        value = compute();
    } catch (...) {
        QMutexLocker lock(&factsMutex);
        facts.erase(key);
        promise.set_value(QVariant());
        throw;
    }
    promise.set_value(value);
    if (!value.isValid()) {
        // Not kept: a later ask runs again.
        QMutexLocker lock(&factsMutex);
        facts.erase(key);
    }
    return value;
}

QString peVersionInfoScript()
{
    static const QString script = QStringLiteral(KWB_BUILD_TYPE) == QLatin1String("Release")
                                      ? MachinePaths::binDir() + QStringLiteral("/pe_version_info.py")
                                      : MachinePaths::shareFile(QStringLiteral("tools/pe_version_info.py"));
    return script;
}

QJsonObject peVersionInfo(const QString &exePath, const QString &script)
{
    // What a script that hung had printed by then still counts for this call.
    QJsonObject printedBeforeHang;
    const QVariant fact = fileFact(exePath, QStringLiteral("peversion ") + script, [&exePath, &script, &printedBeforeHang] {
        QProcess process;
        process.start(script, {exePath}, QIODevice::ReadWrite);
        process.closeWriteChannel();
        const bool finished = process.waitForFinished(30000);
        if (!finished && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        const QByteArray output = process.readAllStandardOutput();
        const QJsonObject info = QJsonDocument::fromJson(output).object();
        // A script that did not start, crashed or hung tells nothing lasting.
        if (!finished || process.exitStatus() != QProcess::NormalExit) {
            printedBeforeHang = info;
            return QVariant();
        }
        return QVariant(info);
    });
    // The texts of a version resource are the executable's maker's: each shows only as
    // its visible text (a product name cannot reorder itself to pass for another or
    // spread over lines).
    QJsonObject info = fact.isValid() ? fact.toJsonObject() : printedBeforeHang;
    for (auto it = info.begin(); it != info.end(); ++it) {
        if (it.value().isString())
            it.value() = plainName(it.value().toString());
    }
    return info;
}

QJsonObject exeInfo(const QString &exePath)
{
    if (!QFileInfo(exePath).isFile()) {
        qWarning() << exePath << "is not a file";
        return {};
    }
    const QJsonObject summary = ExeFileChecker(exePath).summary();
    return {
        {QStringLiteral("peinfo"), summary},
        {QStringLiteral("verinfo"), peVersionInfo(exePath)},
    };
}
