#pragma once

#include "RecordedRequest.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// Parses multipart bodies (RFC 2046 framing, RFC 7578 form data). Damaged input gives
// false and no parts, never a crash or a half-filled list.
class CMultipartParser
{
public:
    // Splits a header value such as `form-data; name="a"; filename=b` into its leading token
    // and its parameters (names lower case, quoted strings unquoted and unescaped).
    static QByteArray HeaderToken(const QByteArray& value);
    static QList<QPair<QByteArray, QByteArray>> HeaderParameters(const QByteArray& value);
    static QByteArray HeaderParameter(const QByteArray& value, const QByteArray& name, bool* found = nullptr);

    // The boundary of a multipart Content-Type, quoted or not; empty when there is none or it
    // is not a multipart type.
    static QByteArray BoundaryFromContentType(const QByteArray& contentType);

    static bool Parse(const QByteArray& contentType, const QByteArray& body, QList<STMultipartPart>* parts);
    static bool ParseWithBoundary(const QByteArray& boundary, const QByteArray& body, QList<STMultipartPart>* parts);

    // Fills isMultipart, multipartDamaged and parts of a complete request from its
    // Content-Type and body.
    static void AttachParts(STRecordedRequest* request);

private:
    static bool DelimiterTailValid(const QByteArray& body, int after);
    static int FindDelimiter(const QByteArray& body, const QByteArray& delimiter, int from);
    static bool ParsePartHeaders(const QByteArray& block, STMultipartPart* part);
};
