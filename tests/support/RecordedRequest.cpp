/*
 * Looks up headers and parts by walking their lists from the front, so the first match wins when a
 * name is repeated.
 */
#include "RecordedRequest.h"

QByteArray HttpHeaderValue(const HttpHeaderList& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool HttpHeaderPresent(const HttpHeaderList& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

const STMultipartPart* STRecordedRequest::part(const QString& partName) const
{
    for (const auto& p : parts) {
        // Part names are case-sensitive, unlike header names. The pointer leads into parts and is
        // good only while that list is unchanged.
        if (p.name == partName)
            return &p;
    }
    return nullptr;
}
