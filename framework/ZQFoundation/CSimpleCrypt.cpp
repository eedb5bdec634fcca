/*
 * Turns a text into a sealed base64 string and back under a 64-bit key. Encryption XORs the UTF-8
 * bytes with a keystream drawn from the key and a fresh nonce, then appends a shortened HMAC over
 * all that precedes it. Decryption checks the layout and the HMAC before it rebuilds the same
 * keystream and undoes the XOR. A key must be set first, since both directions return an empty
 * string without one.
 */
#include "CSimpleCrypt.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

namespace {

constexpr char kFormatVersion = 0x01;
// The sealed bytes are version (1), nonce (8), body, MAC (12). The text "abc" therefore gives 1 +
// 8 + 3 + 12 = 24 bytes, or 32 base64 characters.
constexpr int kNonceSize = 8; // one quint64
constexpr int kMacSize = 12;

} // namespace

CSimpleCrypt::CSimpleCrypt() = default;

CSimpleCrypt::CSimpleCrypt(quint64 key)
{
    setKey(key);
}

void CSimpleCrypt::setKey(quint64 key)
{
    // The flag is separate from the value, so a key of 0 counts as set.
    m_nKey = key;
    m_bHasKey = true;
}

QByteArray CSimpleCrypt::KeyBytes() const
{
    QByteArray bytes(8, '\0');
    // The fixed byte order lets a text sealed on one machine open on another with a different
    // native order.
    qToLittleEndian<quint64>(m_nKey, bytes.data());
    return bytes;
}

QByteArray CSimpleCrypt::Keystream(const QByteArray& nonce, int length) const
{
    const QByteArray key = KeyBytes();
    QByteArray stream;
    stream.reserve(length + 32);
    quint32 counter = 0;
    // Each round adds a 32-byte digest: a length of 40 takes counters 0 and 1, and the 64 bytes
    // are cut to 40. A length of 0 skips the loop.
    while (stream.size() < length) {
        QByteArray counterBytes(4, '\0');
        qToLittleEndian<quint32>(counter++, counterBytes.data());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(key);
        hash.addData(nonce);
        hash.addData(counterBytes);
        stream += hash.result();
    }
    stream.truncate(length);
    return stream;
}

QString CSimpleCrypt::encryptToString(const QString& plaintext) const
{
    if (!m_bHasKey)
        return QString();

    QByteArray nonce(kNonceSize, '\0');
    // A new nonce for each call makes equal texts seal differently and keeps their keystreams
    // apart.
    qToLittleEndian<quint64>(QRandomGenerator::system()->generate64(), nonce.data());

    QByteArray body = plaintext.toUtf8();
    const QByteArray stream = Keystream(nonce, body.size());
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(body.at(i) ^ stream.at(i));

    QByteArray sealed;
    sealed.append(kFormatVersion);
    sealed.append(nonce);
    sealed.append(body);
    // Computed after version, nonce and body are in place, so a change to any of them is detected.
    const QByteArray mac =
        QMessageAuthenticationCode::hash(sealed, KeyBytes(), QCryptographicHash::Sha256).left(kMacSize);
    sealed.append(mac);
    return QString::fromLatin1(sealed.toBase64());
}

QString CSimpleCrypt::decryptToString(const QString& cyphertext) const
{
    if (!m_bHasKey || cyphertext.isEmpty())
        return QString();

    // Blanks around the text are tolerated, but a foreign character inside it fails the decoding
    // instead of being skipped.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(cyphertext.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    const QByteArray& sealed = decoded.decoded;
    // The shortest valid input is 21 bytes, an empty body; this check must precede the slicing
    // below.
    if (sealed.size() < 1 + kNonceSize + kMacSize || sealed.at(0) != kFormatVersion)
        return QString();

    const QByteArray signedPart = sealed.left(sealed.size() - kMacSize);
    const QByteArray mac = sealed.right(kMacSize);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(signedPart, KeyBytes(), QCryptographicHash::Sha256).left(kMacSize);
    // Compare without an early exit so the time taken says nothing about the mismatch.
    unsigned char diff = 0;
    for (int i = 0; i < kMacSize; ++i)
        diff |= static_cast<unsigned char>(mac.at(i) ^ expected.at(i));
    if (diff != 0)
        return QString();

    const QByteArray nonce = signedPart.mid(1, kNonceSize);
    QByteArray body = signedPart.mid(1 + kNonceSize);
    const QByteArray stream = Keystream(nonce, body.size());
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(body.at(i) ^ stream.at(i));
    return QString::fromUtf8(body);
}
