#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// The text rules of the Wine parameters panel, without widgets.
namespace WineParamsRules {

// "A=1 B=\"x y\" C='p q'" -> {A: 1, B: x y, C: p q}. Names must be letters, digits, "_"
// or "-" and not start with a digit or "-"; a pair with another name is dropped and sets
// error.
QMap<QString, QString> parseEnvironmentVariables(const QString &text, bool *error = nullptr);

// The log channel presets: (name, channels) in list order.
QList<QPair<QString, QString>> wineChannelPresets();
// The presets whose every channel is in the channel text (none for an empty text).
QList<bool> markedPresets(const QString &channels);
// The channel text with a preset's channels added: trimmed, without empty parts and
// duplicates, sorted, joined with ",".
QString mergePreset(const QString &channels, const QString &presetChannels);

} // namespace WineParamsRules
