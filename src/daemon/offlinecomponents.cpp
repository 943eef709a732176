/*
 * Carries dependency components between machines as tar archives, each with a manifest.json and a
 * payload, and answers the D-Bus calls for it. Long work goes to the JobQueue; export and import
 * reply at once and tell the rest through notifyProgress and the status maps. Checks and imports
 * both take archives in through read(), which accepts one only when the payload's hash is the one
 * in its manifest. An import also compares that hash with the component repository's index, then
 * places the payload in the download cache and has Bottles install the component. Counters, status
 * maps and checked dependency lists are shared between the bus thread and the jobs under m_mutex.
 */
#include "offlinecomponents.h"

#include "bottles.h"
#include "bottlestore.h"
#include "checksums.h"
#include "componentrepository.h"
#include "components.h"
#include "jobqueue.h"
#include "safefiles.h"
#include "winerunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>
#include <QDebug>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// The first factor is a qint64 so that the product is worked out in 64 bits: 4294967296 does not
// fit an int.
constexpr qint64 maxPayloadBytes = qint64(4) * 1024 * 1024 * 1024;
// Checks and imports take the first 256 files of a longer list; an export with more names than
// that fails as a whole.
constexpr int maxArchives = 256;

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Walks the live map, so the callers hold m_mutex until the text is made.
QJsonObject statusJson(const QHash<QString, QJsonObject> &status)
{
    QJsonObject result;
    for (auto it = status.begin(); it != status.end(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// Frees the reader on each early return of read(). It leaves the file descriptor open, since
// libarchive does not close one it was handed; the Descriptor in read() does that, and being
// declared earlier it outlives the reader.
struct ArchiveCloser {
    void operator()(archive *a) const { archive_read_free(a); }
};

// How long reading one archive (its manifest, and its payload through the hash) may take.
constexpr int maxReadSeconds = 600;

// Appends one regular file to the tar. A non-empty sourceFile is the source and data is then
// ignored; otherwise data is written. After false the archive is incomplete, and exportOne()
// throws the partial file away.
bool writeEntry(archive *out, const QString &name, const QString &sourceFile, const QByteArray &data)
{
    // A file of the daemon's download cache, where a program can put a pipe or a link at
    // its place: only a regular file of this user is read, without waiting.
    QFile file;
    const bool fromFile = !sourceFile.isEmpty();
    if (fromFile) {
        SafeFiles::Descriptor source = SafeFiles::openFile(sourceFile);
        if (!source.isValid() || !file.open(source.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return false;
        // The QFile was opened with AutoCloseHandle and closes the descriptor itself, so the guard
        // has to let go of it; otherwise the same number would be closed twice.
        source.release();
    }
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.toUtf8().constData());
    // A tar header stands before its data and holds the length, so the size must be known here,
    // before the first block is written.
    archive_entry_set_size(entry, fromFile ? file.size() : data.size());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    bool ok = archive_write_header(out, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
    if (ok && !fromFile)
        ok = archive_write_data(out, data.constData(), size_t(data.size())) == data.size();
    // Blocks of 1 MiB keep a payload, which may be gigabytes long, from being held in memory as a
    // whole.
    while (ok && fromFile && !file.atEnd()) {
        const QByteArray block = file.read(1024 * 1024);
        ok = archive_write_data(out, block.constData(), size_t(block.size())) == block.size();
    }
    return ok;
}

} // namespace

OfflineComponents::OfflineComponents(JobQueue *jobs, Bottles *bottles, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_bottles(bottles)
    , m_object(new DBusObject(QStringLiteral("/com/kavlin/Manager/OfflineDependency"),
                              QStringLiteral("com.kavlin.Manager.OfflineDependency"), this))
{
    m_object->addMethod(QStringLiteral("exportDeps"), [this](const QDBusMessage &c) { exportDeps(c); });
    m_object->addMethod(QStringLiteral("importDeps"), [this](const QDBusMessage &c) { importDeps(c); });
    // This and the next three queries answer on the spot from shared state, under the lock because
    // jobs change it on other threads. The state is a counter and not a flag: with two exports
    // queued, the end of the first takes it from 2 to 1 and the answer stays true.
    m_object->addMethod(QStringLiteral("isExporting"), [this](const QDBusMessage &c) {
        QMutexLocker locker(&m_mutex);
        DBusObject::reply(c, m_exports > 0);
    });
    m_object->addMethod(QStringLiteral("isImporting"), [this](const QDBusMessage &c) {
        QMutexLocker locker(&m_mutex);
        DBusObject::reply(c, m_imports > 0);
    });
    m_object->addMethod(QStringLiteral("exportingStatus"), [this](const QDBusMessage &c) {
        QMutexLocker locker(&m_mutex);
        DBusObject::reply(c, compact(statusJson(m_exportStatus)));
    });
    m_object->addMethod(QStringLiteral("importingStatus"), [this](const QDBusMessage &c) {
        QMutexLocker locker(&m_mutex);
        DBusObject::reply(c, compact(statusJson(m_importStatus)));
    });
    m_object->addMethod(QStringLiteral("checkDeps"), [this](const QDBusMessage &c) { checkDeps(c); });
    m_object->addMethod(QStringLiteral("getDependencies"), [this](const QDBusMessage &c) { getDependencies(c); });
}

// Info with a "name" replaces that component's last entry in the status map; info without one is
// the closing report of a whole run and goes out only as a signal. It takes m_mutex, which is not
// recursive, so a caller must not hold it; the lock is gone again before the signal is emitted.
void OfflineComponents::report(const QString &type, const QJsonObject &info)
{
    if (info.contains(QStringLiteral("name"))) {
        QMutexLocker locker(&m_mutex);
        (type == QLatin1String("export") ? m_exportStatus : m_importStatus).insert(info.value(QStringLiteral("name")).toString(), info);
    }
    m_object->emitSignal(QStringLiteral("notifyProgress"), {type, compact(info)});
}

// Reads and checks one archive from start to end. The other fields may be used only when error is
// empty. With an empty payloadTo the payload is just hashed; with a path it is also written there,
// which lets importOne() store it in a second pass.
OfflineComponents::Archive OfflineComponents::read(const QString &file, const QString &payloadTo)
{
    Archive result;
    result.file = file;
    const QString fileName = QFileInfo(file).fileName();
    // Only a regular file is read: opening a named pipe or a device could wait for ever.
    // The file is the user's choice (a link to it, a file of another user or with more
    // names is fine); it is opened without waiting and looked at through its descriptor,
    // so that what is read is what was checked.
    SafeFiles::Outcome outcome = SafeFiles::Outcome::Failed;
    const SafeFiles::Descriptor descriptor = SafeFiles::openFile(
        file, SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount, &outcome);
    if (!descriptor.isValid()) {
        result.error = outcome == SafeFiles::Outcome::NotRegular
                           ? QStringLiteral("%1 is not a regular file").arg(fileName)
                           : QStringLiteral("%1 cannot be read as an archive").arg(fileName);
        return result;
    }
    const int fd = descriptor.get();
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        result.error = QStringLiteral("%1 cannot be read as an archive").arg(fileName);
        return result;
    }
    // An early bound on the whole file: the largest payload, the largest manifest, and 1 MiB on
    // top for tar headers and padding.
    if (info.st_size > maxPayloadBytes + maxManifestBytes + 1024 * 1024) {
        result.error = QStringLiteral("%1 is too large for a component archive").arg(fileName);
        return result;
    }
    QElapsedTimer clock;
    clock.start();
    // Looked at after each block and each entry, so the limit covers the whole archive and not
    // each entry by itself.
    const auto tooSlow = [&] { return clock.elapsed() > qint64(maxReadSeconds) * 1000; };
    const QString slowError = QStringLiteral("%1 could not be read within %2 s").arg(fileName).arg(maxReadSeconds);
    std::unique_ptr<archive, ArchiveCloser> in(archive_read_new());
    // Only the tar format is enabled and no compression filter, so a compressed tar is refused,
    // and the bytes counted below are those that lie in the file.
    archive_read_support_format_tar(in.get());
    if (archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK) {
        result.error = QStringLiteral("%1 cannot be read as an archive").arg(fileName);
        return result;
    }
    QByteArray manifest;
    bool sawManifest = false;
    bool sawPayload = false;
    QCryptographicHash payloadHash(QCryptographicHash::Sha256);
    archive_entry *entry = nullptr;
    int status;
    while ((status = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
        const QString path = QString::fromUtf8(archive_entry_pathname(entry));
        const bool regular = archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry)
                             && !archive_entry_symlink(entry);
        // The saw flags let each name through once: a second "payload" matches neither case and is
        // refused as a foreign entry. The two may come in either order, but the path must match
        // exactly, so "./payload" is refused too.
        const bool isManifest = path == QLatin1String("manifest.json") && !sawManifest;
        const bool isPayload = path == QLatin1String("payload") && !sawPayload;
        if (!regular || (!isManifest && !isPayload)) {
            result.error = QStringLiteral("%1 holds an entry that does not belong in a component archive: %2")
                               .arg(fileName, path.left(256));
            return result;
        }
        // The length the header declares is checked before any output file is made; the loop below
        // then holds the data to it.
        const qint64 size = archive_entry_size(entry);
        if (size < 0 || size > (isManifest ? maxManifestBytes : maxPayloadBytes)) {
            result.error = QStringLiteral("%1 holds a %2 that is too large").arg(fileName, path);
            return result;
        }
        // The payload goes to a new file of its own (the caller removes it when this fails).
        std::unique_ptr<QFile> out;
        if (isPayload && !payloadTo.isEmpty()) {
            QString why;
            SafeFiles::Descriptor made = ComponentRepository::createFile(payloadTo, &why);
            out = std::make_unique<QFile>();
            if (!made.isValid() || !out->open(made.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                result.error = QStringLiteral("cannot write %1: %2").arg(payloadTo, why);
                return result;
            }
            // From here on the QFile closes the descriptor, as in writeEntry().
            made.release();
        }
        qint64 total = 0;
        char buffer[64 * 1024];
        la_ssize_t n;
        // The result is the number of bytes read, 0 at the end of the entry and negative on an
        // error, which is why n is looked at once more after the loop.
        while ((n = archive_read_data(in.get(), buffer, sizeof buffer)) > 0) {
            total += n;
            if (total > size) {
                result.error = QStringLiteral("%1 is damaged").arg(fileName);
                return result;
            }
            if (tooSlow()) {
                result.error = slowError;
                return result;
            }
            if (isManifest) {
                manifest.append(buffer, int(n));
            } else {
                payloadHash.addData(buffer, int(n));
                if (out && out->write(buffer, n) != n) {
                    result.error = QStringLiteral("cannot write %1").arg(payloadTo);
                    return result;
                }
            }
        }
        if (n < 0) {
            result.error = QStringLiteral("%1 is damaged").arg(fileName);
            return result;
        }
        // The order matters: flush() hands the QFile's buffer to the system, and fsync() then
        // brings it to the disk. The other way round, the buffered tail could be missing from what
        // was synced.
        if (out && (!out->flush() || ::fsync(out->handle()) != 0)) {
            result.error = QStringLiteral("cannot write %1").arg(payloadTo);
            return result;
        }
        // Set only after the entry was read in full, so the check after the loop means two
        // complete entries.
        sawManifest = sawManifest || isManifest;
        sawPayload = sawPayload || isPayload;
        if (tooSlow()) {
            result.error = slowError;
            return result;
        }
    }
    // The loop ends on any status but ARCHIVE_OK, so a warning or an error from libarchive lands
    // here as well; only a proper end of the archive with both entries passes.
    if (status != ARCHIVE_EOF || !sawManifest || !sawPayload) {
        result.error = QStringLiteral("%1 is not a component archive").arg(fileName);
        return result;
    }
    // Text that is not a JSON object gives an empty object, and with it an empty name and hash,
    // for the check below to judge.
    result.manifest = QJsonDocument::fromJson(manifest).object();
    result.name = result.manifest.value(QStringLiteral("name")).toString();
    const QString sha = result.manifest.value(QStringLiteral("sha256")).toString();
    if (!WineRunner::nameError(result.name).isEmpty() || !Checksums::isSha256(sha)) {
        result.error = QStringLiteral("%1 has no valid manifest").arg(fileName);
        return result;
    }
    // An archive whose payload is not what its manifest names is of no use, and must not
    // stand in for a sound archive of the same component.
    if (QString::fromLatin1(payloadHash.result().toHex()) != sha.toLower()) {
        result.error = QStringLiteral("the payload of %1 does not match the SHA-256 of its manifest").arg(fileName);
        return result;
    }
    // A dependency name that breaks the naming rule is left out without failing the archive, and
    // no more than 256 names are kept.
    for (const QJsonValue &dep : result.manifest.value(QStringLiteral("depends")).toArray()) {
        if (WineRunner::nameError(dep.toString()).isEmpty() && result.depends.size() < 256)
            result.depends << dep.toString();
    }
    return result;
}

// --- Export -------------------------------------------------------------------------

void OfflineComponents::exportDeps(const QDBusMessage &call)
{
    const QStringList names = call.arguments().at(0).toStringList();
    const QString folder = call.arguments().at(1).toString();
    // The caller is answered before the work starts, so failures from here on reach it only
    // through notifyProgress and exportingStatus.
    DBusObject::replyEmpty(call);
    {
        QMutexLocker locker(&m_mutex);
        // The old results go only when no other export is queued or running, so a second call does
        // not wipe the entries of the first. After the last run they stay readable until the next
        // export.
        if (m_exports == 0)
            m_exportStatus.clear();
        ++m_exports;
    }
    // All exports share one key and so run one after the other.
    m_jobs->enqueue(QStringLiteral("offline-export"), [this, names, folder] {
        bool allOk = QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir() && names.size() <= maxArchives;
        for (const QString &name : names) {
            const QString why = allOk ? exportOne(name, folder) : QStringLiteral("the target folder cannot be used");
            if (!why.isEmpty())
                qWarning() << "cannot export" << name << ":" << why;
            report(QStringLiteral("export"), QJsonObject{{QStringLiteral("name"), name},
                                                         {QStringLiteral("status"), why.isEmpty() ? QStringLiteral("ok") : QStringLiteral("failed")},
                                                         {QStringLiteral("error"), why}});
            allOk = allOk && why.isEmpty();
        }
        {
            QMutexLocker locker(&m_mutex);
            // Counted down before the closing report, so that a listener who asks isExporting on
            // that signal no longer finds this run in the count.
            --m_exports;
        }
        report(QStringLiteral("export"), QJsonObject{{QStringLiteral("status"), allOk ? QStringLiteral("ok") : QStringLiteral("failed")}});
    });
}

QString OfflineComponents::exportOne(const QString &name, const QString &folder)
{
    // Returns an empty string on success, else the reason. The name becomes part of the target's
    // path below, so it is checked before anything else.
    if (!WineRunner::nameError(name).isEmpty())
        return QStringLiteral("\"%1\" is not a component name").arg(name.left(128));
    report(QStringLiteral("export"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("status"), QStringLiteral("downloading")},
                                                 {QStringLiteral("progress"), QStringLiteral("0%")}});
    QString error;
    int lastPercent = 0;
    const QString payload = ComponentRepository::fetch(
        QStringLiteral("dependencies"), name,
        [&](qint64 received, qint64 total) {
            // For 3 of 8 bytes this is 300 / 8 = 37, in 64-bit numbers before the cast. Without a
            // known total it stays 0.
            const int percent = total > 0 ? int(received * 100 / total) : 0;
            // The "0%" report has gone out already, hence the start value 0; from there a signal
            // is sent only when the whole percentage changes and not for each piece received.
            if (percent != lastPercent) {
                lastPercent = percent;
                report(QStringLiteral("export"), QJsonObject{{QStringLiteral("name"), name},
                                                             {QStringLiteral("status"), QStringLiteral("downloading")},
                                                             {QStringLiteral("progress"), QStringLiteral("%1%").arg(percent)}});
            }
        },
        nullptr, &error);
    if (payload.isEmpty())
        return error;
    report(QStringLiteral("export"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("status"), QStringLiteral("running")}});
    QJsonObject manifest = ComponentRepository::item(QStringLiteral("dependencies"), name);
    // The manifest is the index entry without its download address. Its "sha256" has to stay and
    // the name has to be added, since read() refuses an archive without them.
    manifest.remove(QStringLiteral("url"));
    manifest.insert(QStringLiteral("name"), name);
    const QString target = folder + QLatin1Char('/') + name + QStringLiteral(".tar");
    // The partial file lies beside the target, so the target's name appears only once the archive
    // is complete.
    const QString partial = target + QStringLiteral(".part");
    // In a folder of the user's choice, where a program may have put a link or a pipe at
    // the name of the new file: the file is made anew, never written through one.
    QString why;
    const SafeFiles::Descriptor file = ComponentRepository::createFile(partial, &why);
    if (!file.isValid())
        return QStringLiteral("cannot write %1: %2").arg(target, why);
    archive *out = archive_write_new();
    // This format writes plain ustar headers and adds pax records only where an entry needs them;
    // the tar reader in read() takes both.
    archive_write_set_format_pax_restricted(out);
    // The chain stops at the first failure, so the payload is not written after a failed manifest.
    bool ok = archive_write_open_fd(out, file.get()) == ARCHIVE_OK
              && writeEntry(out, QStringLiteral("manifest.json"), QString(), QJsonDocument(manifest).toJson(QJsonDocument::Indented))
              && writeEntry(out, QStringLiteral("payload"), payload, QByteArray());
    // Closing writes the last buffered data and the end-of-archive blocks, so it can fail by
    // itself. It stands left of && so that it runs even when an earlier step failed.
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    // The data has to be on the disk before the file takes its final name; otherwise a crash could
    // leave an incomplete archive under that name.
    ok = ok && ::fsync(file.get()) == 0;
    if (ok)
        ok = ComponentRepository::replaceFile(partial, target, &why);
    if (!ok) {
        QFile::remove(partial);
        return why.isEmpty() ? QStringLiteral("cannot write %1").arg(target) : QStringLiteral("cannot write %1: %2").arg(target, why);
    }
    return QString();
}

// --- Check and import ---------------------------------------------------------------

void OfflineComponents::checkDeps(const QDBusMessage &call)
{
    // The archives are read off the bus thread, each check on a thread of its own: a slow
    // or large file delays only the answer to its own check.
    const QStringList files = call.arguments().at(0).toStringList().mid(0, maxArchives);
    // The fresh UUID makes a key no other job has, and so a queue of its own. The call is captured
    // by value because the reply is sent from the job, after this handler has returned.
    m_jobs->enqueue(QStringLiteral("offline-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                    [this, call, files] { check(call, files); });
}

// Sorts the files into three groups: "invalid" maps a file to its error, "valid" maps a component
// name to its file, and "missing" maps a name to the dependencies it lacks.
void OfflineComponents::check(const QDBusMessage &call, const QStringList &files)
{
    QList<Archive> archives;
    QSet<QString> available;
    QJsonObject valid;
    QJsonObject missing;
    QJsonObject invalid;
    for (const QString &file : files) {
        const Archive archive = read(file);
        if (!archive.error.isEmpty()) {
            invalid.insert(file, archive.error);
            continue;
        }
        archives << archive;
        available.insert(archive.name);
    }
    {
        // Kept for getDependencies(), which reads the lists on the bus thread. A later check of
        // the same name replaces its list.
        QMutexLocker locker(&m_mutex);
        for (const Archive &archive : archives)
            m_checkedDepends.insert(archive.name, archive.depends);
    }
    // A dependency is there when an archive of the list brings it or the machine has it
    // unpacked already; a dependency cycle among the archives is reported as missing.
    const auto depsOf = [&](const QString &name) {
        // When two archives have the same name, the list of the first one counts.
        for (const Archive &a : archives) {
            if (a.name == name)
                return a.depends;
        }
        return QStringList();
    };
    for (const Archive &archive : archives) {
        QJsonArray lacking;
        for (const QString &dep : archive.depends) {
            // Only direct dependencies are tested. If A needs B, B needs C, and C is nowhere, then
            // A is valid and the lack of C is listed under B.
            if (!available.contains(dep) && !Components::isInstalled(QStringLiteral("dependencies"), dep))
                lacking.append(dep);
        }
        // Walk what it needs among the archives; reaching itself again is a cycle.
        QStringList todo = archive.depends;
        QSet<QString> seen;
        // With A needing B and B needing A, the walk for A takes B, then meets A and reports the
        // cycle. The seen set also ends the walk when the cycle lies only among other archives,
        // and the 1024 names bound it in any case.
        while (!todo.isEmpty() && seen.size() < 1024) {
            const QString next = todo.takeFirst();
            if (next == archive.name) {
                lacking.append(QStringLiteral("%1 (a dependency cycle)").arg(archive.name));
                break;
            }
            if (!seen.contains(next)) {
                seen.insert(next);
                todo += depsOf(next);
            }
        }
        if (lacking.isEmpty())
            valid.insert(archive.name, archive.file);
        else
            missing.insert(archive.name, lacking);
    }
    DBusObject::reply(call, compact(QJsonObject{{QStringLiteral("valid"), valid}, {QStringLiteral("missing"), missing},
                                                {QStringLiteral("invalid"), invalid}}));
}

void OfflineComponents::getDependencies(const QDBusMessage &call)
{
    // The answer comes from the first source that has one: the lists of checked archives, then the
    // cached index, then the index after a refresh.
    const QString name = call.arguments().at(0).toString();
    QStringList depends;
    {
        QMutexLocker locker(&m_mutex);
        depends = m_checkedDepends.value(name);
    }
    // Holds its own copy of the call, as it may run in a job after this handler has returned.
    const auto reply = [call](const QStringList &names) {
        DBusObject::reply(call, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)));
    };
    const auto fromIndex = [name] {
        return ComponentRepository::item(QStringLiteral("dependencies"), name).value(QStringLiteral("depends")).toVariant().toStringList();
    };
    // A name that was never checked and an archive without dependencies both give an empty list
    // here, so in both cases the index decides.
    if (!depends.isEmpty() || !ComponentRepository::item(QStringLiteral("dependencies"), name).isEmpty()) {
        reply(depends.isEmpty() ? fromIndex() : depends);
        return;
    }
    // A name the cached index does not know (or no index read yet in this run): fetch the
    // index first, off the bus thread, as an installation would.
    m_jobs->enqueue(QStringLiteral("offline-index"), [reply, fromIndex] {
        // fromIndex looks the name up when it is called, so it sees the refreshed index. A name
        // still unknown is answered with an empty list.
        ComponentRepository::refreshIndex();
        reply(fromIndex());
    });
}

void OfflineComponents::importDeps(const QDBusMessage &call)
{
    const QString bottle = call.arguments().at(0).toString();
    const QStringList files = call.arguments().at(1).toStringList().mid(0, maxArchives);
    DBusObject::replyEmpty(call);
    {
        QMutexLocker locker(&m_mutex);
        if (m_imports == 0)
            m_importStatus.clear();
        ++m_imports;
    }
    // Each way out of an import goes through here once, so the counter comes back down and the run
    // ends with one report without a name. The job keeps its own copy.
    const auto finish = [this](bool ok) {
        {
            QMutexLocker locker(&m_mutex);
            --m_imports;
        }
        report(QStringLiteral("import"), QJsonObject{{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("failed")}});
    };
    // The reply has been sent and the import counted by now, so an unknown bottle is reported as a
    // failed run and not as a D-Bus error.
    if (!BottleStore::nameError(bottle).isEmpty() || !BottleStore::exists(bottle)) {
        finish(false);
        return;
    }
    // The key is the bottle's name, so the import waits its turn behind other jobs queued for that
    // bottle, while other bottles go on.
    m_jobs->enqueue(bottle, [this, bottle, files, finish] {
        QList<Archive> archives;
        bool allOk = true;
        for (const QString &file : files) {
            // This first pass stores nothing; it finds the names and dependencies that the order
            // below needs. An unreadable archive marks the run as failed but does not stop the
            // others.
            const Archive archive = read(file);
            if (!archive.error.isEmpty()) {
                qWarning() << "cannot import" << file << ":" << archive.error;
                allOk = false;
                continue;
            }
            archives << archive;
        }
        // Dependencies first: an archive goes once all it needs from the list went;
        // what is left at the end waits on a cycle or on a failed archive.
        QSet<QString> pending;
        // A set of names: of two archives with the same name one is imported, and the other is
        // passed over once the name has left the set.
        for (const Archive &a : archives)
            pending.insert(a.name);
        QSet<QString> failed;
        bool progress = true;
        // Each round imports what is ready. For A needing B, listed as A, B, the first round
        // passes over A and imports B, and the second imports A. With A and B needing each other,
        // a round goes by without progress and the loop ends with both still pending.
        while (!pending.isEmpty() && progress) {
            progress = false;
            for (const Archive &archive : archives) {
                if (!pending.contains(archive.name))
                    continue;
                bool ready = true;
                // Only names that are still pending or have failed hold an archive back; a
                // dependency that is not among the archives read does not.
                for (const QString &dep : archive.depends)
                    ready = ready && !pending.contains(dep) && !failed.contains(dep);
                if (!ready)
                    continue;
                // Taken out before the import, so a failed archive is not tried again. Its name in
                // the failed set keeps those that need it pending, and they are reported after the
                // loop.
                pending.remove(archive.name);
                progress = true;
                report(QStringLiteral("import"), QJsonObject{{QStringLiteral("name"), archive.name},
                                                             {QStringLiteral("status"), QStringLiteral("running")}});
                const QString why = importOne(bottle, archive);
                if (!why.isEmpty()) {
                    qWarning() << "cannot import" << archive.name << "into" << bottle << ":" << why;
                    failed.insert(archive.name);
                    allOk = false;
                }
                report(QStringLiteral("import"), QJsonObject{{QStringLiteral("name"), archive.name},
                                                             {QStringLiteral("status"), why.isEmpty() ? QStringLiteral("ok") : QStringLiteral("failed")},
                                                             {QStringLiteral("error"), why}});
            }
        }
        for (const QString &name : pending) {
            allOk = false;
            report(QStringLiteral("import"),
                   QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("status"), QStringLiteral("failed")},
                               {QStringLiteral("error"), QStringLiteral("%1 waits on a dependency cycle or a failed dependency").arg(name)}});
        }
        finish(allOk);
    });
}

QString OfflineComponents::importOne(const QString &bottle, const Archive &archive)
{
    // A matching manifest shows only that the archive agrees with itself. What may be installed is
    // decided by the repository's index, which must know the name and give the same hash; both
    // sides are put in lower case, as hex digits may come in either.
    const QString sha = archive.manifest.value(QStringLiteral("sha256")).toString().toLower();
    QJsonObject entry = ComponentRepository::item(QStringLiteral("dependencies"), archive.name);
    // The index is refreshed once, and only for a name the cached copy does not know.
    if (entry.isEmpty()) {
        ComponentRepository::refreshIndex();
        entry = ComponentRepository::item(QStringLiteral("dependencies"), archive.name);
    }
    if (entry.isEmpty())
        return QStringLiteral("%1 is not known to the component repository").arg(archive.name);
    if (entry.value(QStringLiteral("sha256")).toString().toLower() != sha)
        return QStringLiteral("%1 is not the component repository's %1 (its SHA-256 differs)").arg(archive.name);
    const QString downloads = ComponentRepository::cacheDir() + QStringLiteral("/downloads");
    QDir().mkpath(downloads);
    const QString cached = downloads + QLatin1Char('/') + sha;
    // Cache files are named by their hash. One that already has the right content is used as it
    // is, and the archive is not read a second time.
    if (Checksums::sha256Of(cached) != sha) {
        // Imports into different bottles run side by side and may bring the same component, so
        // each writes to a partial file of its own.
        const QString partial = cached + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Archive again = read(archive.file, partial);
        // The file may have been replaced since the first pass, so its manifest must still equal
        // the one whose hash was compared with the index.
        if (!again.error.isEmpty() || again.manifest != archive.manifest) {
            QFile::remove(partial);
            return again.error.isEmpty() ? QStringLiteral("%1 changed while it was imported").arg(archive.file) : again.error;
        }
        // read() hashed the bytes as they came out of the archive; this hashes what has arrived in
        // the file, before it gets its place in the cache.
        if (Checksums::sha256Of(partial) != sha) {
            QFile::remove(partial);
            return QStringLiteral("the payload of %1 does not match its SHA-256").arg(archive.name);
        }
        if (!ComponentRepository::replaceFile(partial, cached)) {
            QFile::remove(partial);
            return QStringLiteral("cannot store %1").arg(archive.name);
        }
    }
    QStringList installed;
    // The text is passed on as it is: importDeps() takes an empty one as success and reports any
    // other as the error.
    return m_bottles->installDependencies(bottle, archive.name, false, std::make_shared<std::atomic_bool>(false), &installed);
}
