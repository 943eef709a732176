#pragma once

#include <QIODevice>
#include <QSet>
#include <QString>
#include <QStringList>

// What a debugging run decides without widgets: how a line of Wine's output is shown, the
// debug channels it runs with, and the hints built from its log afterwards.
namespace DebugRunRules {

// The default channels of a debugging run.
QString defaultDebugChannels();
// "WINEDEBUG=" with the program's channels, or the default ones ("warn+file" removed under
// a GE-Proton runner).
QString debugVariable(const QString &channels, const QString &runner);

enum class LineKind { Skip, Error, Normal };
// Removes colour sequences and surrounding blanks; empty and ":trace:" lines are skipped,
// lines holding "ERROR" or "err" are errors.
LineKind classifyLine(QString &line);

// The whole lines waiting on a running program's output: a line the program has not ended
// yet (and with it a character cut in two) stays on the device until its end arrives, or
// until `all` takes what is left once the program has ended. Output after a NUL byte of
// what is read is dropped.
QString readWholeLines(QIODevice *device, bool all = false);

QString hintLink(const QString &href, const QString &text, const QString &id = QString());
QString hintListItem(const QString &text);

// What the analysis of a finished run found.
struct RunFindings {
    int flags = 0;
    bool needDotnet = false;
    QStringList fonts;
    QStringList components; // the parser's, then the program's runtime when not installed
    bool gameEngine = false;
    bool console = false;
};
struct HintContext {
    bool dxvkDisabled = false;
    bool geProton = false;
    bool steamRuntimeKilled = false;
    bool suggestStaging = false;
    bool hasEmulators = false;
    QString gpuDriverHelpUrl;
};
// The hint items, in their fixed order (empty when there is nothing to say).
QString buildHints(const RunFindings &findings, const HintContext &context);
// Whether the staging runner is worth suggesting (see the window's runner suggestion).
bool shouldSuggestStagingRunner(int flags, bool hintsPending, const QString &currentRunner,
                                const QStringList &runnerChoices, bool debugRunLaunched);
// The hints' HTML with the link of that id turned green, with a new text and href;
// unchanged when there is no such link.
QString markHintLinkFixed(const QString &html, const QString &id, const QString &text, const QString &href);
QString gpuDriverHelpUrl(const QString &localeName);

// Links each missing font (plain file names only: a name with a path part is ignored) in
// the bottle's Windows fonts folder to a Chinese system font. Blocking (may ask fc-match,
// up to 5 s); returns the names linked.
QStringList linkMissingFonts(const QString &bottlePath, const QStringList &names);

} // namespace DebugRunRules
