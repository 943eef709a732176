#pragma once

#include <QString>

// What a Windows executable or installer tells about itself for a wish: the product name
// and version of its version information, its size and its icon.
struct ExecutableWishInfo {
    QString name;
    QString version;
    qint64 size = 0;
    // The 128-pixel icon extracted into the folder; empty unless both the 48-pixel and the
    // 128-pixel icon came out.
    QString icon128;
};

// Reads the version information through the shipped version script (at most 30 s) and
// extracts the icons through the shipped icon extractor (at most 30 s) into iconFolder,
// whose contents are removed first. A script that fails gives empty texts or no icon.
ExecutableWishInfo readExecutableWishInfo(const QString &exePath, const QString &iconFolder);

// Removes everything inside a folder, keeping the folder itself.
bool emptyFolder(const QString &folder);
