#include "startup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };
bool quitSignalled = false;

// The read end of the pipe, watched by the event loop of the GUI thread.
void watchSignalPipe()
{
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        qWarning() << "cannot watch termination signals";
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        (void)::read(signalPipe[0], buffer, sizeof buffer);
        // The byte may be read by a loop that runs before the main one (the set-up
        // banner, a first dialog): exit() ends only the loops running now, and the main
        // loop would start afterwards as if nothing had come. The flag lets main skip it.
        quitSignalled = true;
        QCoreApplication::exit(0);
    });
}

} // namespace

void quitOnSignal(int signalNumber)
{
    Q_UNUSED(signalNumber)
    if (signalPipe[1] >= 0) {
        const char byte = 1;
        const int saved = errno;
        (void)::write(signalPipe[1], &byte, 1);
        errno = saved;
    }
}

bool quitRequestedBySignal()
{
    return quitSignalled;
}

void installSignalHandlers(const QList<int> &signalNumbers)
{
    if (signalNumbers.isEmpty())
        return;
    watchSignalPipe();
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (int number : signalNumbers)
        sigaddset(&action.sa_mask, number);
    action.sa_handler = quitOnSignal;
    action.sa_flags = 0;
    for (int number : signalNumbers)
        ::sigaction(number, &action, nullptr);
}

void loadIconFont()
{
    qDebug() << "load icon font";
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/icon.ttf"));
}
