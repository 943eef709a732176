#include "consolerun.h"

#include <safefiles.h>

#include <widget/ddialog.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>

namespace ConsoleRun {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ConsoleRun", text);
}

constexpr qint64 logTailBytes = 64 * 1024;

} // namespace

bool ranWithoutTerminal(const QByteArray &scriptErrors)
{
    return scriptErrors.contains("No terminal program was found");
}

QString programOutput(const QByteArray &logTail)
{
    // Wine's debug lines begin with the thread (and process) id and the class; its loader's
    // own messages with "wine: ".
    static const QRegularExpression wineLine(
        QStringLiteral("^(?:[0-9a-f]{4,8}:)*(?:fixme|err|warn|trace):|^wine: |^wine client error:"));
    QStringList lines;
    for (const QString &line : QString::fromUtf8(logTail).split(QLatin1Char('\n'))) {
        QString text = line;
        text.remove(QLatin1Char('\r'));
        if (wineLine.match(text).hasMatch())
            continue;
        lines << (text.size() > maxLineLength ? text.left(maxLineLength) + QStringLiteral("...") : text);
    }
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    while (!lines.isEmpty() && lines.constFirst().trimmed().isEmpty())
        lines.removeFirst();
    if (lines.size() > maxLines)
        lines = lines.mid(lines.size() - maxLines);
    return lines.join(QLatin1Char('\n'));
}

QByteArray logTail(const QString &logPath)
{
    QByteArray tail;
    if (logPath.isEmpty()
        || SafeFiles::read(logPath, logTailBytes, &tail, SafeFiles::Tail) != SafeFiles::Outcome::Done)
        return {};
    return tail;
}

QString noTerminalText(const QString &programName)
{
    return tr("No terminal program was found, so %1 ran without a window. What it wrote is kept in its log.")
        .arg(programName);
}

void showOutput(QWidget *window, const QString &programName, const QString &output, const QString &logPath)
{
    auto *dialog = new Lyr::Widget::DDialog(tr("%1 has ended").arg(programName), noTerminalText(programName), window);
    dialog->setObjectName(QStringLiteral("console_output_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWordWrapMessage(true);
    auto *text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("console_output"));
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(output.isEmpty() ? tr("(The program wrote nothing.)") : output);
    text->setMinimumSize(460, 180);
    dialog->addContent(text);
    if (!logPath.isEmpty()) {
        auto *where = new QLabel(tr("Log: %1").arg(logPath), dialog);
        where->setObjectName(QStringLiteral("console_output_log"));
        where->setWordWrap(true);
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        dialog->addContent(where);
    }
    dialog->addButton(tr("OK"), true);
    dialog->show();
}

} // namespace ConsoleRun
