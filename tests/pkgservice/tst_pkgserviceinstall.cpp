#include <kwbtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Where "cmake --install" puts the package service's system files: the system bus reads
// policies and system services from /usr/share/dbus-1, polkit its actions from
// /usr/share/polkit-1, whatever prefix the program is installed under. Installed into a
// staging root (DESTDIR) with a prefix of its own.
class TestPkgServiceInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemFilesGoWhereTheSystemServicesRead_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("/usr/local") << QStringLiteral("/usr/local");
        QTest::newRow("/opt/x") << QStringLiteral("/opt/x");
    }
    void systemFilesGoWhereTheSystemServicesRead()
    {
        QFETCH(QString, prefix);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString failure =
            KwbTest::installComponent(root.path(), QStringLiteral("pkgservice"), {QStringLiteral("--prefix"), prefix});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        for (const QString &file : {QStringLiteral("/usr/share/dbus-1/system.d/kavlin-pkgservice.conf"),
                                    QStringLiteral("/usr/share/polkit-1/actions/org.kavlin.qvo.marlo.policy"),
                                    QStringLiteral("/usr/share/dbus-1/system-services/org.kavlin.qvo.Marlo1.service"),
                                    QStringLiteral("/usr/share/dbus-1/system-services/com.kavlin.marlo.service")})
            QVERIFY2(QFileInfo(root.path() + file).isFile(), qPrintable(file));
        // Nothing of the kind under the prefix, where neither service looks.
        QVERIFY(!QFileInfo::exists(root.path() + prefix + QStringLiteral("/share/dbus-1")));
        QVERIFY(!QFileInfo::exists(root.path() + prefix + QStringLiteral("/share/polkit-1")));
        // The system service starts the installed program.
        QFile service(root.path() + QStringLiteral("/usr/share/dbus-1/system-services/org.kavlin.qvo.Marlo1.service"));
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(service.readAll());
        const QRegularExpressionMatch exec = QRegularExpression(QStringLiteral("(?m)^Exec=(\\S+)")).match(text);
        QVERIFY2(exec.hasMatch(), qPrintable(text));
        QVERIFY2(QFileInfo(root.path() + exec.captured(1)).isExecutable(), qPrintable(exec.captured(1)));
    }
};

QTEST_GUILESS_MAIN(TestPkgServiceInstall)
#include "tst_pkgserviceinstall.moc"
