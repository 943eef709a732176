/*
 * Turns termination signals into an orderly exit, loads the icon font and supplies icons that
 * follow the theme type or are looked up late. A signal handler writes one byte to a socket pair;
 * the event loop reads it, sets quitSignalled and leaves the loops then running. The application
 * object must exist before handlers are installed, since it is the parent of the notifier that
 * watches the pair.
 */
#include "startup.h"

#include <gui/dguiapplicationhelper.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Stands in for a theme icon: the first call that needs pixels or sizes runs the lookup, and later
// calls go to the icon it found.
class LazyThemeIconEngine : public QIconEngine
{
public:
    LazyThemeIconEngine(const QString &name, const std::function<QIcon(const QString &)> &lookup)
        : m_name(name)
        , m_lookup(lookup)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() const override { return m_name; }
    QString key() const override { return QStringLiteral("LazyThemeIconEngine"); }
    QIconEngine *clone() const override
    {
        auto *copy = new LazyThemeIconEngine(m_name, m_lookup);
        // Carries over a lookup already made, so that the copy does not repeat it.
        copy->m_icon = m_icon;
        copy->m_lookedUp = m_lookedUp;
        return copy;
    }
    void virtual_hook(int id, void *data) override
    {
        // Answered without starting the lookup, since a mere isNull() would otherwise cost the
        // very search that is being put off.
        if (id == IsNullHook) {
            *static_cast<bool *>(data) = m_lookedUp && m_icon.isNull();
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    const QIcon &icon() const
    {
        // The flag decides, not whether the icon is null, so a search that found nothing is not
        // repeated either.
        if (!m_lookedUp) {
            m_icon = m_lookup ? m_lookup(m_name) : QIcon::fromTheme(m_name);
            m_lookedUp = true;
        }
        return m_icon;
    }

    QString m_name;
    std::function<QIcon(const QString &)> m_lookup;
    // Mutable because the const availableSizes() may be the call that triggers the lookup.
    mutable QIcon m_icon;
    mutable bool m_lookedUp = false;
};

// Element 0 is read by the event loop, element 1 written by the signal handler; -1 means not open.
int signalPipe[2] = { -1, -1 };
bool quitSignalled = false;

// The read end of the pipe, watched by the event loop of the GUI thread.
void watchSignalPipe()
{
    // Later calls keep the first pair, so repeated installations share one notifier.
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        qWarning() << "cannot watch termination signals";
        // Back to -1, so that quitOnSignal writes nothing and a later installation tries again.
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
        // The write end is non-blocking, so a full buffer cannot hang the interrupted thread. A
        // byte dropped then does no harm, because the unread ones already wake the loop.
        const char byte = 1;
        // write() may change errno, and the interrupted code must find it as it was.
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

namespace {
QStringList &loadedFontFamilies()
{
    static QStringList families;
    return families;
}
} // namespace

void loadIconFont()
{
    qDebug() << "load icon font";
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/icon.ttf"));
    if (id < 0)
        return;
    for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
        // Keeps the list free of duplicates when the font is loaded again.
        if (!loadedFontFamilies().contains(family))
            loadedFontFamilies() << family;
    }
}

QStringList ownFontFamilies()
{
    return loadedFontFamilies();
}

QString builtinIconFolder(bool dark)
{
    return QStringLiteral(":/icons/kavlin/builtin/%1/icons")
        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

void useBuiltinIcons()
{
    using Lyr::Gui::DGuiApplicationHelper;
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    const auto follow = [](DGuiApplicationHelper::ColorType type) {
        // Replaces the whole list of fallback paths, so the folder of the previous theme type is
        // no longer searched.
        QIcon::setFallbackSearchPaths({builtinIconFolder(type == DGuiApplicationHelper::DarkType)});
    };
    DGuiApplicationHelper *helper = DGuiApplicationHelper::instance();
    // The signal reports only later changes, so the present type is applied by hand.
    follow(helper->themeType());
    // Kept between calls so that calling again replaces the connection instead of adding a second
    // one. On the first call it is empty and disconnecting it has no effect.
    static QMetaObject::Connection connection;
    QObject::disconnect(connection);
    connection = QObject::connect(helper, &DGuiApplicationHelper::themeTypeChanged, helper, follow);
}

QIcon lazyThemeIcon(const QString &name, const std::function<QIcon(const QString &)> &lookup)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new LazyThemeIconEngine(name, lookup));
}
