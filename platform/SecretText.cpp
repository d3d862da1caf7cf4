#include "platform/SecretText.h"

#include <cstring>

QString UnsharedCopy(const QString& text) {
    return QString(text.constData(), text.size());
}

// explicit_bzero: a plain memset before a free may be left out by the compiler.
void WipeSecret(QString& text) {
    if (text.isDetached() && !text.isEmpty())
        explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

void WipeSecret(QByteArray& bytes) {
    if (bytes.isDetached() && !bytes.isEmpty())
        explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}
