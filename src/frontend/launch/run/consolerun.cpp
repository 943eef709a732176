/*
 * Recovers and shows what a console program wrote when it ran without a terminal.
 * ranWithoutTerminal recognises such a run from the launcher's error text, readOutput fetches and
 * trims the end of the output file, and showOutput presents the result. Reading and display both
 * derive the file name through outputPath, so the path shown is the path read.
 */
#include "consolerun.h"

#include <safefiles.h>

#include <widget/ddialog.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>

namespace ConsoleRun {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ConsoleRun", text);
}

constexpr qint64 outputTailBytes = 64 * 1024;

} // namespace

bool ranWithoutTerminal(const QByteArray &scriptErrors)
{
    // Matches the script's fixed English note, so this text has to change together with the
    // script's.
    return scriptErrors.contains("No terminal program was found");
}

QString outputPath(const QString &logPath)
{
    const QFileInfo log(logPath);
    const QString suffix = log.suffix().isEmpty() ? QStringLiteral("txt") : log.suffix();
    // "run.1.txt" gives "run.1-output.txt", as just the last suffix is split off; a plain "run"
    // gives "run-output.txt".
    const QString base = log.suffix().isEmpty() ? log.fileName() : log.completeBaseName();
    return log.path() + QLatin1Char('/') + base + QStringLiteral("-output.") + suffix;
}

QString programOutput(const QByteArray &written)
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(written).split(QLatin1Char('\n'))) {
        QString text = line;
        text.remove(QLatin1Char('\r'));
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

QString readOutput(const QString &logPath)
{
    // The tail may begin inside a line or a UTF-8 character; fromUtf8 then inserts replacement
    // characters and goes on.
    QByteArray tail;
    if (logPath.isEmpty()
        || SafeFiles::read(outputPath(logPath), outputTailBytes, &tail, SafeFiles::Tail) != SafeFiles::Outcome::Done)
        return {};
    return programOutput(tail);
}

QString noTerminalText(const QString &programName)
{
    return tr("No terminal program was found, so %1 ran without a window. What it wrote is kept in a file beside "
              "its log.")
        .arg(programName);
}

void showOutput(QWidget *window, const QString &programName, const QString &output, const QString &logPath)
{
    auto *dialog = new Lyr::Widget::DDialog(tr("%1 has ended").arg(programName), noTerminalText(programName), window);
    dialog->setObjectName(QStringLiteral("console_output_dialog"));
    // show() returns at once and nobody keeps the pointer, so the dialog deletes itself when
    // closed.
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
        auto *where = new QLabel(tr("Kept in: %1").arg(outputPath(logPath)), dialog);
        where->setObjectName(QStringLiteral("console_output_log"));
        where->setWordWrap(true);
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        dialog->addContent(where);
    }
    dialog->addButton(tr("OK"), true);
    dialog->show();
}

} // namespace ConsoleRun
