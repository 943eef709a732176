/*
 * Sets up a bottle on disk and a catalogue server for the tests, and offers two ways to look at
 * results: the messages over a widget and the files that hold a text. The two setup functions
 * return false at the first step that fails and leave in place what was done before it.
 */
#include "deliveryfixture.h"

#include "kwbtest.h"
#include "../library/libraryfixture.h"

#include <core/appsettings.h>
#include <feedback/feedbacksigning.h>

#include <widget/dmessagemanager.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

namespace DeliveryFixture {

bool writeBottle()
{
    const QString folder = LibraryFixture::bottleFolder(bottle);
    const QString programDir = folder + QStringLiteral("/drive_c/Program Files/Kavlin");
    if (!QDir().mkpath(programDir))
        return false;
    const QString exe = programDir + QStringLiteral("/versioned.exe");
    const QString console = programDir + QStringLiteral("/console.exe");
    // QFile::copy() does not overwrite, so copies from an earlier run go first. There may be none,
    // hence the ignored result.
    QFile::remove(exe);
    QFile::remove(console);
    if (!QFile::copy(KwbTest::winprog(QStringLiteral("versioned.exe")), exe)
        || !QFile::copy(KwbTest::winprog(QStringLiteral("console.exe")), console))
        return false;
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::darkGreen);
    const QString iconPath = programDir + QStringLiteral("/versioned.png");
    if (!icon.save(iconPath, "PNG"))
        return false;
    QFile size(folder + QStringLiteral("/.installer_size"));
    if (!size.open(QIODevice::WriteOnly) || size.write("1572864\n") <= 0)
        return false;
    // Flushes the size to disk before the bottle is recorded.
    size.close();

    QJsonObject first = LibraryFixture::program(versioned, QStringLiteral("Kavlin Versioned"), exe);
    first.insert(QStringLiteral("icon"), iconPath);
    QJsonObject second = LibraryFixture::program(invited, QStringLiteral("Kavlin Invited"), exe);
    second.insert(QStringLiteral("icon"), iconPath);
    QJsonObject third = LibraryFixture::program(noVersion, QStringLiteral("Console"), console);
    // Only this program gets a shortcut name, and it differs from the library name, so a test can
    // tell which one was used.
    third.insert(QStringLiteral("lnk_name"), QStringLiteral("Console Tool"));
    const QJsonObject fourth = LibraryFixture::program(plain, QStringLiteral("Plain Console"), console);
    return LibraryFixture::writeBottle(bottle, {{versioned, first}, {invited, second}, {noVersion, third}, {plain, fourth}});
}

bool useCatalogueServer(CatalogueServer &server)
{
    if (!server.start())
        return false;
    server.serveUploadKeysByType();
    // Signed requests with a wrong signature are answered with 403.
    server.setSigningSecret(feedbackSecret());
    // The address is read after start() has succeeded.
    appSettings()->setOption(QStringLiteral("client.base_url."), server.baseUrl());
    return true;
}

QStringList floatingMessages(QWidget *widget)
{
    QStringList messages;
    // Searches the whole tree below the widget, not just its direct children.
    const auto floating = widget->findChildren<Lyr::Widget::DFloatingMessage *>();
    for (const auto *message : floating)
        messages << message->message();
    return messages;
}

QStringList filesContaining(const QString &folder, const QByteArray &text)
{
    QStringList found;
    // Hidden takes in dot files such as .installer_size; links to folders are not followed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The size is tested first, so a file of 4 MiB or more is passed over unread.
        if (file.size() < 4 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << file.fileName();
    }
    return found;
}

} // namespace DeliveryFixture
