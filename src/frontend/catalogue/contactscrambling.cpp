/*
 * Turns a contact text into a hexadecimal string and back, with one XOR step and one key shared by
 * both directions. The key comes from the settings on first use, and reading back runs the
 * scrambling steps in reverse order.
 */
#include "contactscrambling.h"

#include <core/appsettings.h>

#include <QDebug>

namespace {

const QString keySetting = QStringLiteral("community.submission.contact_key");

// A stored empty value falls back to the schema default; with no such setting the key is empty and
// the bytes pass through unchanged.
QByteArray readKey()
{
    const auto settings = appSettings();
    const auto option = settings ? settings->option(keySetting) : nullptr;
    if (!option) {
        qWarning() << "the contact scrambling key setting is missing from the settings schema";
        return QByteArray();
    }
    const QString stored = option->value().toString();
    if (!stored.isEmpty()) {
        if (stored != option->defaultValue().toString())
            qInfo() << "Using a custom contact scrambling key";
        return stored.toUtf8();
    }
    return option->defaultValue().toString().toUtf8();
}

} // namespace

namespace ContactScramblingParts {

QByteArray xorWithKey(const QByteArray &data, const QByteArray &key)
{
    // The modulo below would divide by zero on an empty key.
    if (key.isEmpty())
        return data;
    QByteArray result(data.size(), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        result[i] = char(data.at(i) ^ key.at(i % key.size()));
    return result;
}

QByteArray key()
{
    // Built on first use and kept until the process ends; called on the GUI thread only.
    static const QByteArray value = readKey();
    return value;
}

} // namespace ContactScramblingParts

QByteArray contactScrambleXor(const QByteArray &data)
{
    return ContactScramblingParts::xorWithKey(data, ContactScramblingParts::key());
}

QString scrambleContact(const QString &text)
{
    const QByteArray scrambled = contactScrambleXor(text.toUtf8());
    // A one-byte text becomes 4 Base64 characters, then 8 hexadecimal digits.
    return QString::fromLatin1(scrambled.toBase64().toHex());
}

QString unscrambleContact(const QString &scrambled)
{
    // fromHex and fromBase64 skip the characters they do not know.
    const QByteArray base64 = QByteArray::fromHex(scrambled.toUtf8());
    const QByteArray bytes = contactScrambleXor(QByteArray::fromBase64(base64));
    // The search stops at the array's size when no zero byte is found.
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}
