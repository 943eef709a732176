#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>

// Information about one Windows executable for usage events:
// {"peinfo": the executable checker's summary, "verinfo": the PE version information}.

// The path of the PE version script, fixed at the first call: in a "Release" build the
// program folder + "/pe_version_info.py", in any other build the share folder +
// "/tools/pe_version_info.py". The script takes an executable's Unix path as its only
// argument and prints one JSON object (keys such as "ProductName", "ProductVersion",
// "FileVersion").
QString peVersionInfoScript();

// Runs the script (started directly, as an executable file) on exePath, waits up to
// 30000 ms and returns the JSON object it printed; empty when it printed none. A script
// still running after the wait is ended and what it printed so far is parsed.
// One launch asks for the same file from several places at once: a result is kept for
// the file as it is (path, size, modification time) and callers that ask while the script
// runs wait for that one run. The result of a script that did not start or end normally is
// not kept. Its texts come back as plainName leaves them.
QJsonObject peVersionInfo(const QString &exePath, const QString &script = peVersionInfoScript());

// The same keeping for another fact of a file, computed by compute(): "what" names the
// fact. An invalid QVariant from compute() is returned but not kept. Safe from any
// thread; compute() runs outside the lock.
QVariant fileFact(const QString &path, const QString &what, const std::function<QVariant()> &compute);

// {"peinfo": the summary of an ExeFileChecker of the path, "verinfo": peVersionInfo(exePath)}. For a path that is not a regular
// file: an empty object and the warning "<path>" is not a file; nothing is run.
QJsonObject exeInfo(const QString &exePath);
