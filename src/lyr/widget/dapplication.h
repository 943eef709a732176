#pragma once

#include <QApplication>
#include <QIcon>
#include <QList>
#include <QLocale>

namespace Lyr {
namespace Widget {

// The application class of the toolkit: Qt's widget application plus the product
// information shown in the about dialog, the single-instance hand-over and the
// translation loading of the desktop.
class DApplication : public QApplication
{
    Q_OBJECT
public:
    DApplication(int &argc, char **argv);
    ~DApplication() override;

    // Makes this process the single instance of the key (see
    // DGuiApplicationHelper::setSingleInstance); false when another instance runs and
    // has received this process's arguments (`handedOver`: whether it took them).
    bool setSingleInstance(const QString &key, bool *handedOver = nullptr);

    // The product's name, also the application's display name (the title of every
    // window without one of its own).
    QString productName() const;
    void setProductName(const QString &name);
    QIcon productIcon() const;
    void setProductIcon(const QIcon &icon);
    QString applicationDescription() const;
    void setApplicationDescription(const QString &description);
    // Shown in the about dialog as rich text (a link to the licence or agreement page).
    QString applicationLicense() const;
    void setApplicationLicense(const QString &license);

    // Loads and installs "<application name>_<locale>.qm" for the first locale of the
    // list that has one, looked up in "<data folder>/<application name>/translations"
    // of the XDG data folders and in the extra folders given to
    // setTranslationSearchPaths. True when a translation was installed.
    bool loadTranslator(const QList<QLocale> &localeFallback = { QLocale::system() });
    static void setTranslationSearchPaths(const QStringList &folders);

    // The quit entry of the title-bar menu calls this; the default quits the application.
    virtual void handleQuitAction();
    // The about entry of the title-bar menu calls this; the default shows the about dialog.
    virtual void handleAboutAction();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_productName;
    QIcon m_productIcon;
    // The product icon waits for the first painted window before it becomes the windows'
    // icon (see setProductIcon).
    bool m_iconPending = false;
    bool m_windowPainted = false;
    QString m_description;
    QString m_license;
};

} // namespace Widget
} // namespace Lyr

#define dApp (qobject_cast<Lyr::Widget::DApplication *>(QCoreApplication::instance()))
