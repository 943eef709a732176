#pragma once

#include <QJsonObject>
#include <QString>

// Shared public bottles: a bottle named "public/..." serves the executables that its
// configuration lists under "Public_Serves", each {"md5sum", "filename", "version"}. An
// executable ({"filename", "peinfo", "md5sum"}) is served by the first such bottle, in
// name order, that is ready (its prefix is made and its configuration reads) and has an
// entry whose "md5sum" equals the executable's, or, for an entry without "md5sum", whose
// "filename" equals the executable's file name (case-insensitive) and whose "version",
// when given, equals the "ProductVersion" or "FileVersion" of its PE information.
namespace PublicBottles {

QString bottleFor(const QJsonObject &executable);

} // namespace PublicBottles
