#pragma once

#include "catalogueserver.h"

#include <QString>
#include <QStringList>

class QWidget;

// A bottle for the delivery and manifest export tests, written straight into the bottles
// folder where the real daemon finds it, with three programs: "versioned" (a copy of the
// version-resource test program inside drive C:, with a PNG icon; the bottle records an
// installer size of 1572864 bytes), "invited" (the same executable), "noversion" (a program whose
// executable carries no version) and "plain" (that executable, with neither a shortcut name
// nor a product name, only its name in the library). The catalogue server on the loopback interface is made
// the client's server; it checks every signed request against the signing secret.
namespace DeliveryFixture {

inline const QString bottle = QStringLiteral("deliver-bottle");
inline const QString versioned = QStringLiteral("prog-versioned");
inline const QString invited = QStringLiteral("prog-invited");
inline const QString noVersion = QStringLiteral("prog-noversion");
inline const QString plain = QStringLiteral("prog-plain");

bool writeBottle();
bool useCatalogueServer(CatalogueServer &server);

// The texts of the floating messages shown over a widget, oldest first.
QStringList floatingMessages(QWidget *widget);

// Every file under a folder whose contents hold the text.
QStringList filesContaining(const QString &folder, const QByteArray &text);

} // namespace DeliveryFixture
