#include "dapplication.h"

#include "ddialog.h"

#include <gui/dguiapplicationhelper.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

namespace Lyr {
namespace Widget {

namespace {

QStringList &extraTranslationFolders()
{
    static QStringList folders;
    return folders;
}

} // namespace

DApplication::DApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

DApplication::~DApplication() = default;

bool DApplication::setSingleInstance(const QString &key, bool *handedOver)
{
    return Gui::DGuiApplicationHelper::setSingleInstance(key, handedOver);
}

QString DApplication::productName() const
{
    return m_productName.isEmpty() ? applicationDisplayName() : m_productName;
}

void DApplication::setProductName(const QString &name)
{
    m_productName = name;
    // What the user sees of the program: the window system titles every window that has
    // no title of its own with it, instead of the technical application name.
    setApplicationDisplayName(name);
}
QIcon DApplication::productIcon() const
{
    return m_productIcon;
}

void DApplication::setProductIcon(const QIcon &icon)
{
    m_productIcon = icon;
    if (icon.isNull())
        return;
    // A window takes the application's icon for its window-manager hints when it is made,
    // drawing it in every size: for a theme icon, a lookup in the icon theme (thousands of
    // file checks for a name the theme lacks). Until a window has been painted the icon
    // waits, and the windows get it right after that first paint and the work it starts.
    if (m_windowPainted) {
        setWindowIcon(icon);
        return;
    }
    if (!m_iconPending) {
        m_iconPending = true;
        installEventFilter(this);
    }
}

bool DApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (m_iconPending && event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow()) {
        m_iconPending = false;
        removeEventFilter(this);
        // Behind the work that the same first paint starts elsewhere (a window's pages and
        // their requests): drawing the icon in every size takes milliseconds.
        QTimer::singleShot(0, this, [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_windowPainted = true;
                    if (!m_productIcon.isNull())
                        setWindowIcon(m_productIcon);
                },
                Qt::QueuedConnection);
        });
    }
    return QApplication::eventFilter(watched, event);
}

QString DApplication::applicationDescription() const
{
    return m_description;
}
void DApplication::setApplicationDescription(const QString &description)
{
    m_description = description;
}
QString DApplication::applicationLicense() const
{
    return m_license;
}
void DApplication::setApplicationLicense(const QString &license)
{
    m_license = license;
}

void DApplication::setTranslationSearchPaths(const QStringList &folders)
{
    extraTranslationFolders() = folders;
}

bool DApplication::loadTranslator(const QList<QLocale> &localeFallback)
{
    QStringList folders = extraTranslationFolders();
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QLatin1Char('/') + applicationName() + QStringLiteral("/translations");
    for (const QLocale &locale : localeFallback) {
        for (const QString &folder : qAsConst(folders)) {
            auto *translator = new QTranslator(this);
            if (translator->load(locale, applicationName(), QStringLiteral("_"), folder)) {
                installTranslator(translator);
                return true;
            }
            delete translator;
        }
    }
    return false;
}

void DApplication::handleQuitAction()
{
    quit();
}

void DApplication::handleAboutAction()
{
    DDialog dialog(activeWindow());
    dialog.setIcon(productIcon());
    dialog.setTitle(productName());
    QString text = tr("Version: %1").arg(applicationVersion());
    if (!m_description.isEmpty())
        text += QStringLiteral("\n\n") + m_description;
    dialog.setMessage(text);
    if (!m_license.isEmpty()) {
        auto *license = new QLabel(m_license);
        license->setOpenExternalLinks(true);
        license->setTextFormat(Qt::RichText);
        dialog.addContent(license, Qt::AlignHCenter);
    }
    dialog.addButton(tr("OK"), true, DDialog::ButtonRecommend);
    dialog.exec();
}

} // namespace Widget
} // namespace Lyr
