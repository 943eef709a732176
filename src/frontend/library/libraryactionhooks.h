#pragma once

#include <QIcon>
#include <QString>

#include <functional>

class QWidget;

// How the library's option menu reaches the subsystems built on top of it (bottle
// tools and catalogue); the library cannot include them. Each subsystem fills its entries once at start-up. An empty entry means the
// subsystem is not part of this build: its menu entry then tells the user that it is
// not available yet (a visibility query reads as "no").
struct LibraryActionHooks
{
    // Bottle tools: whether the bottle has file associations, and their export dialog
    // (run modally).
    std::function<bool(const QString &bottleName)> bottleHasFileAssociations;
    std::function<void(const QString &bottleName, QWidget *parent)> exportFileAssociations;
    // Catalogue: the delivery form (shown without waiting) and the manifest export form
    // (run modally).
    std::function<void(const QString &bottleName, const QString &programUuid, QWidget *parent)>
        deliverProgram;
    std::function<void(const QString &bottleName, const QString &programUuid, const QString &name,
        const QIcon &icon, QWidget *parent)>
        dumpManifest;
};

// The process-wide hooks, filled on the GUI thread at start-up.
LibraryActionHooks &libraryActionHooks();
