#pragma once

#include <QString>

// The check of an item chosen on the add-application page, made by looking at it: a
// Windows program (".exe") must start with the "MZ" header, an installer package (".msi")
// with the compound-file signature, an install script (".yml", ".yaml") must be a text
// file, and a portable application's folder must hold a Windows program (".exe") within a
// few levels. Anything missing, unreadable or empty is not valid.
namespace ChosenFileCheck {

bool isValidItem(const QString &path);

} // namespace ChosenFileCheck
