// The bottle configuration store: any text read as YAML, and any JSON made storable. What
// the store would write reads back exactly, and writing it again gives the same file.
#include "bottlestore.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {

void checkStorable(const QJsonObject &config)
{
    if (!BottleStore::storableError(config).isEmpty())
        return;
    const QByteArray text = BottleStore::jsonToYaml(config);
    bool ok = false;
    const QJsonObject back = BottleStore::parseYaml(text, &ok);
    if (!ok || back != config || BottleStore::jsonToYaml(back) != text)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if (data[0] & 1) {
        // A configuration file as it may lie in a bottle.
        bool ok = false;
        const QJsonObject config = BottleStore::parseYaml(bytes, &ok);
        if (ok)
            checkStorable(config);
    } else {
        // A configuration as callers hand it over (JSON from the bus).
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (doc.isObject())
            checkStorable(doc.object());
    }
    return 0;
}
