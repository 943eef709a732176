#pragma once

#include <QJsonObject>
#include <QString>

// What the manifest export dialog asks for, and the two things made of it: the manifest
// request the backend's "dumpManifest" takes, and the form saved per bottle in
// "dump-manifest.json" in the bottle's folder (restored the next time the dialog is
// opened for a program of that bottle).
struct ManifestExportForm {
    QString bottlesName;
    QString programUuid;
    QString introduction;
    QString downloadUrl;
    QString packageSize; // megabytes, as typed
    QString contributor;
    QString contributorEmail;
    QString category;    // empty while none is chosen
};

namespace ManifestExport {

// The saved form's file name in the bottle's folder.
inline constexpr char savedFormName[] = "dump-manifest.json";

// The request: texts trimmed, "packageSize" the megabytes times 1048576 as a number,
// "arch" the machine's architecture, "category" only when one is chosen.
QJsonObject manifestRequest(const ManifestExportForm &form, const QString &arch);

// Whether OK may be pressed: every text non-empty, a category chosen, and an e-mail
// address with a top-level domain of at least two letters.
bool isComplete(const ManifestExportForm &form, const QString &appName);

// The saved form: the texts untrimmed, "category" only when one is chosen. The
// contributor's name and e-mail are not part of it: the bottle's folder belongs to the
// programs that run in it, so they are kept scrambled in the submission bookkeeping.
QJsonObject savedForm(const ManifestExportForm &form);
// Writes the saved form into the bottle folder (replacing an earlier one); false when the
// folder is unknown or the file cannot be written.
bool writeSavedForm(const QString &bottleFolder, const ManifestExportForm &form);
// The saved form of the bottle folder; empty texts when there is none or it is no JSON
// object. A contributor left in the file by an earlier version is read as well. The
// program uuid is never taken from the file: the dialog exports the program it was
// opened for.
ManifestExportForm readSavedForm(const QString &bottleFolder);

} // namespace ManifestExport
