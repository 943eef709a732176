#include "builtinicons.h"

#include "folderwalk.h"
#include "shippedpng.h"

#include <imagefiles.h>
#include <safefiles.h>

#include <gui/dguiapplicationhelper.h>

#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QIconEngine>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QCoreApplication>
#include <QTimer>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace BuiltinIcons {

namespace {

// Limits of the walk through the theme folders: a theme folder holds size and context
// folders ("48x48/apps"), and a few nest one more level ("scalable/apps/symbolic").
constexpr int maxDepth = 3;
constexpr int maxEntries = 200000;
constexpr int maxThemes = 16;
// The most of an index.theme that is read: its "[Icon Theme]" group comes first.
constexpr qint64 maxIndexBytes = 64 * 1024;

struct ThemeNames {
    QSet<QString> names;
    bool complete = true;
};

bool isDark()
{
    return Lyr::Gui::DGuiApplicationHelper::instance()->themeType() == Lyr::Gui::DGuiApplicationHelper::DarkType;
}

// The icon name of a file as the theme lookup matches it: the file name without the
// image suffixes Qt's lookup tries.
QString iconNameOf(const QString &fileName)
{
    for (const char *suffix : {".png", ".svg", ".svgz", ".xpm"}) {
        if (fileName.endsWith(QLatin1String(suffix)))
            return fileName.left(fileName.size() - int(qstrlen(suffix)));
    }
    return QString();
}

// The parents an index.theme names: the "Inherits" key of its "[Icon Theme]" group, a
// list separated by commas, as Qt's theme lookup reads it.
QStringList inheritsOf(const QByteArray &index)
{
    bool inGroup = false;
    for (const QByteArray &raw : index.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Icon Theme]";
            continue;
        }
        const int equals = line.indexOf('=');
        if (!inGroup || equals < 0 || line.left(equals).trimmed() != "Inherits")
            continue;
        QStringList parents;
        for (const QString &parent : QString::fromUtf8(line.mid(equals + 1)).split(QLatin1Char(',')))
            parents << parent.trimmed();
        return parents;
    }
    return {};
}

// Reads the names of a theme folder into `out`, within the shared bound of names.
void listFolder(int folder, ThemeNames &out, int &entries)
{
    const bool whole = FolderWalk::walk(folder, maxDepth, maxEntries - entries, [&](const SafeFiles::Entry &entry) {
        ++entries;
        if (!S_ISDIR(entry.info.st_mode)) {
            const QString name = iconNameOf(QFile::decodeName(entry.name));
            if (!name.isEmpty())
                out.names.insert(name);
        }
        return SafeFiles::Visit::Next;
    });
    if (!whole && entries >= maxEntries)
        out.complete = false;
}

// Follows the theme's "Inherits" chain as Qt does: a theme counts where one of the search
// paths holds its index.theme, all its folders of that name in the search paths are read,
// and every chain ends in the fallback theme and hicolor. The folders may be the user's,
// where a program can plant anything: they are walked by descriptor within bounds, and
// index.theme is read without waiting (a pipe there is no index) and only its start.
ThemeNames listThemeNames(const QString &theme, const QStringList &searchPaths, const QString &fallbackTheme)
{
    ThemeNames out;
    int entries = 0;
    QStringList pending{theme};
    QSet<QString> visited;
    while (!pending.isEmpty() && visited.size() < maxThemes && out.complete) {
        const QString name = pending.takeFirst();
        if (name.isEmpty() || visited.contains(name) || !ImageFiles::isThemeName(name))
            continue;
        visited.insert(name);
        std::vector<SafeFiles::Descriptor> folders;
        QStringList parents;
        bool valid = false;
        for (const QString &base : searchPaths) {
            SafeFiles::Descriptor folder = FolderWalk::open(base + QLatin1Char('/') + name);
            if (!folder.isValid())
                continue;
            if (!valid) {
                QByteArray index;
                const SafeFiles::Outcome read = SafeFiles::readAt(
                    folder.get(), QStringLiteral("index.theme"), maxIndexBytes, &index,
                    SafeFiles::FollowLink | SafeFiles::AnyOwner | SafeFiles::AnyLinkCount | SafeFiles::Head);
                if (read == SafeFiles::Outcome::Done) {
                    valid = true;
                    parents = inheritsOf(index);
                }
            }
            folders.push_back(std::move(folder));
        }
        if (!valid)
            continue;
        for (const SafeFiles::Descriptor &folder : folders)
            listFolder(folder.get(), out, entries);
        if (parents.isEmpty() && !fallbackTheme.isEmpty())
            parents << fallbackTheme;
        if (!parents.contains(QStringLiteral("hicolor")))
            parents << QStringLiteral("hicolor");
        pending << parents;
    }
    return out;
}

struct Index {
    QMutex mutex;
    QString key;
    QFuture<ThemeNames> listing;
    // While held, the listing waits (see holdThemeIndex).
    bool held = false;
    // What whenThemeIndexReady was given while the listing was held.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

Index &index()
{
    static Index instance;
    return instance;
}

QString currentKey()
{
    return QIcon::themeName() + QLatin1Char('\n') + QIcon::fallbackThemeName() + QLatin1Char('\n')
        + QIcon::themeSearchPaths().join(QLatin1Char('\n'));
}

// Our drawing of the icon, of the set the current theme type calls for when drawn, as the
// theme lookup with our set on its fallback path gives it. With a shipped size, a pixmap of
// that size comes from the picture shipped pre-drawn at that size where there is one
// (shippedPixmap): the drawing is then neither loaded nor rendered for it. Its other modes
// are made from it by the style, as for the rendered drawing.
class BuiltinIconEngine : public QIconEngine
{
public:
    explicit BuiltinIconEngine(const QString &name, int shippedSize = 0)
        : m_name(name)
        , m_shippedSize(shippedSize)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QIcon &picture = rect.size() == shippedSize() ? shipped(ratio) : emptyIcon();
        (picture.isNull() ? icon() : picture).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size == shippedSize() && !shipped(1.0).isNull())
            return size;
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size == shippedSize() && !shipped(1.0).isNull())
            return shipped(1.0).pixmap(size, mode, state);
        return icon().pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() const override { return m_name; }
    QString key() const override { return QStringLiteral("BuiltinIconEngine"); }
    QIconEngine *clone() const override { return new BuiltinIconEngine(m_name, m_shippedSize); }
    void virtual_hook(int id, void *data) override
    {
        if (id == IsNullHook) {
            *static_cast<bool *>(data) = false;
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    static const QIcon &emptyIcon()
    {
        static const QIcon none;
        return none;
    }

    QSize shippedSize() const
    {
        return m_shippedSize > 0 ? QSize(m_shippedSize, m_shippedSize) : QSize();
    }

    const QIcon &icon() const
    {
        const bool dark = isDark();
        if (m_icon.isNull() || dark != m_dark) {
            m_dark = dark;
            m_icon = QIcon(builtinPath(m_name, dark));
        }
        return m_icon;
    }

    // The shipped picture of the current theme type as an icon; null where there is none
    // or the device's scale is not 1.
    const QIcon &shipped(qreal ratio) const
    {
        if (m_shippedSize <= 0 || !qFuzzyCompare(ratio, 1.0))
            return emptyIcon();
        const bool dark = isDark();
        if (!m_shippedTried || dark != m_shippedDark) {
            m_shippedTried = true;
            m_shippedDark = dark;
            const QPixmap picture = shippedPixmap(m_name, m_shippedSize, ratio);
            m_shipped = picture.isNull() ? QIcon() : QIcon(picture);
        }
        return m_shipped;
    }

    QString m_name;
    int m_shippedSize;
    mutable QIcon m_icon;
    mutable bool m_dark = false;
    mutable QIcon m_shipped;
    mutable bool m_shippedTried = false;
    mutable bool m_shippedDark = false;
};

} // namespace

QString builtinPath(const QString &name, bool dark)
{
    return QStringLiteral(":/icons/kavlin/builtin/%1/icons/%2.svg")
        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), name);
}

QPixmap shippedPixmap(const QString &name, int size, qreal pixelRatio)
{
    if (!qFuzzyCompare(pixelRatio, 1.0))
        return QPixmap();
    const QImage decoded = decodeShippedPng(QStringLiteral(":/icons/kavlin/builtin/%1/%2/%3.png")
                                                .arg(isDark() ? QStringLiteral("dark") : QStringLiteral("light"))
                                                .arg(size)
                                                .arg(name));
    if (decoded.size() != QSize(size, size))
        return QPixmap();
    return QPixmap::fromImage(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void prepareThemeIndex()
{
    const QString key = currentKey();
    Index &state = index();
    QMutexLocker locker(&state.mutex);
    if (state.held || (state.key == key && !state.listing.isCanceled() && state.key.size()))
        return;
    state.key = key;
    state.listing = QtConcurrent::run(listThemeNames, QIcon::themeName(), QIcon::themeSearchPaths(),
                                      QIcon::fallbackThemeName());
}

void holdThemeIndex(int boundMs)
{
    const QString key = currentKey();
    Index &state = index();
    {
        QMutexLocker locker(&state.mutex);
        if (state.held || state.key == key)
            return;
        state.held = true;
    }
    QTimer::singleShot(boundMs, QCoreApplication::instance(), [] { releaseThemeIndex(); });
}

namespace {
// Calls the function on the context's thread once the current listing has finished (the
// watcher reports a listing that has already finished too, from the event loop).
void callWhenListed(QObject *context, std::function<void()> function)
{
    QFuture<ThemeNames> listing;
    {
        Index &state = index();
        QMutexLocker locker(&state.mutex);
        listing = state.listing;
    }
    auto *watcher = new QFutureWatcher<ThemeNames>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, function = std::move(function)] {
        watcher->deleteLater();
        function();
    });
    watcher->setFuture(listing);
}
} // namespace

void releaseThemeIndex()
{
    Index &state = index();
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    {
        QMutexLocker locker(&state.mutex);
        if (!state.held)
            return;
        state.held = false;
        waiting.swap(state.waiting);
    }
    prepareThemeIndex();
    for (auto &entry : waiting) {
        if (entry.first)
            callWhenListed(entry.first, std::move(entry.second));
    }
}

bool themeIndexHeld()
{
    Index &state = index();
    QMutexLocker locker(&state.mutex);
    return state.held;
}

void whenThemeIndexReady(QObject *context, std::function<void()> function)
{
    prepareThemeIndex();
    {
        Index &state = index();
        QMutexLocker locker(&state.mutex);
        if (state.held) {
            state.waiting.emplace_back(context, std::move(function));
            return;
        }
    }
    callWhenListed(context, std::move(function));
}

bool themeMayHave(const QString &name)
{
    prepareThemeIndex();
    Index &state = index();
    QMutexLocker locker(&state.mutex);
    if (state.held)
        return true;
    const ThemeNames &names = state.listing.result();
    return !names.complete || names.names.contains(name);
}

QIcon themeIcon(const QString &name)
{
    return themeIconShippedAt(name, 0);
}

QIcon themeIconShippedAt(const QString &name, int shippedSize)
{
    // Only a plain name: Qt joins the name to each theme folder, so a path would be drawn
    // from wherever it leads, by a decoder that knows no bounds.
    if (!ImageFiles::isThemeName(name))
        return QIcon();
    // While the listing is held, Qt's own lookup answers for the name: the theme's file
    // where the theme has one, else our drawing on the fallback path. The same icon the
    // listing leads to, for a few look-ups of files instead of the walk.
    if (themeIndexHeld())
        return QIcon::fromTheme(name);
    // A name the theme chain has: Qt's lookup finds it there, so the desktop's icon wins.
    // Otherwise Qt's lookup would end in our drawing after checking every theme folder.
    if (!themeMayHave(name)) {
        const bool dark = isDark();
        if (QFile::exists(builtinPath(name, dark)))
            return QIcon(new BuiltinIconEngine(name, shippedSize));
    }
    const QIcon fromTheme = QIcon::fromTheme(name);
    if (!fromTheme.isNull())
        return fromTheme;
    const QString path = builtinPath(name, isDark());
    return QFile::exists(path) ? QIcon(path) : QIcon(); // safe-files: a ":/" resource
}

} // namespace BuiltinIcons
