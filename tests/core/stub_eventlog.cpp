// Stand-in for "libkavlin-event-log.so": appends each call to the file named by
// KWB_EVENTLOG_RECORD, one line per call.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void record(const std::string &line)
{
    const char *path = std::getenv("KWB_EVENTLOG_RECORD");
    if (!path)
        return;
    if (FILE *file = std::fopen(path, "a")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

} // namespace

extern "C" bool Initialize(const std::string &packageName, bool enable)
{
    record("Initialize " + packageName + (enable ? " true" : " false"));
    return true;
}

extern "C" bool WriteEventLog(const std::string &event)
{
    record("WriteEventLog " + event);
    return true;
}
