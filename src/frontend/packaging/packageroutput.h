#pragma once

#include <QByteArray>
#include <QString>

// Reads the packager's output as it arrives, one reader per channel: bytes are joined
// across reads into whole lines, so a line split between two reads is handled once. A
// line, trimmed and without colour sequences (ESC "[" digits letter), is a progress line
// when it begins with "::progress:: ", else log text when not empty. NUL bytes are
// dropped instead of ending the text.
class PackagerOutputReader
{
public:
    struct Line
    {
        bool isProgress = false;
        int percent = 0;   // progress lines: the fraction times 100, cut toward zero
        QString text;      // log lines: the text (home folders not yet masked)
    };

    // The complete lines of the bytes read so far, in order.
    QList<Line> feed(const QByteArray &bytes);
    // The last line when the output ended without a line break.
    QList<Line> finish();

    static Line parse(const QByteArray &rawLine);

private:
    QByteArray m_pending;
};
