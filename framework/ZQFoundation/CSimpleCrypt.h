#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A small reversible cipher for texts kept in configuration (not for secrets that matter):
// a keystream from SHA-256 over the key, a random nonce and a counter, and an HMAC over the
// result so that a wrong key or a damaged text is detected. Output is base64 text.
class CSimpleCrypt
{
public:
    CSimpleCrypt();
    explicit CSimpleCrypt(quint64 key);

    void setKey(quint64 key);
    bool hasKey() const { return m_bHasKey; }

    // Base64 text; empty when no key is set.
    QString encryptToString(const QString& plaintext) const;
    // The original text; empty when the text was not made with this key or is damaged.
    QString decryptToString(const QString& cyphertext) const;

private:
    QByteArray KeyBytes() const;
    QByteArray Keystream(const QByteArray& nonce, int length) const;

    quint64 m_nKey = 0;
    bool m_bHasKey = false;
};
