#pragma once

#include <QIcon>
#include <QString>

#include <functional>

class QWidget;

// How the library's option menu reaches the bottle tools, which are built on top of it;
// the library cannot include them. Each subsystem fills its entries once at start-up. An empty entry means the
// subsystem is not part of this build: its menu entry then tells the user that it is
// not available yet (a visibility query reads as "no").
struct LibraryActionHooks
{
    // Bottle tools: whether the bottle has file associations, and their export dialog
    // (run modally).
    std::function<bool(const QString &bottleName)> bottleHasFileAssociations;
    std::function<void(const QString &bottleName, QWidget *parent)> exportFileAssociations;
};

// The process-wide hooks, filled on the GUI thread at start-up.
LibraryActionHooks &libraryActionHooks();
