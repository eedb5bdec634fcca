#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// First value of a header in a list, case-insensitive; empty when absent.
QByteArray HttpHeaderValue(const HttpHeaderList& headers, const QByteArray& name);
bool HttpHeaderPresent(const HttpHeaderList& headers, const QByteArray& name);

// One part of a multipart body.
struct STMultipartPart
{
    QString name;     // from Content-Disposition
    QString fileName; // from Content-Disposition; empty for plain fields
    bool hasFileName = false;
    QByteArray contentType;
    HttpHeaderList headers;
    QByteArray data;

    QByteArray header(const QByteArray& headerName) const { return HttpHeaderValue(headers, headerName); }
};

// One request as the test server received it.
struct STRecordedRequest
{
    QByteArray method;    // upper case as sent, e.g. "GET"
    QString path;         // percent-decoded path, no query
    QByteArray rawTarget; // the request target exactly as sent
    QByteArray rawQuery;  // after "?", still encoded; empty when there is none
    QUrlQuery query;
    QByteArray httpVersion; // "HTTP/1.1"
    HttpHeaderList headers;
    QByteArray body;      // de-chunked
    bool chunked = false; // the body came with Transfer-Encoding: chunked

    bool isMultipart = false;      // Content-Type multipart/…
    bool multipartDamaged = false; // multipart, but the body could not be parsed (parts empty)
    QList<STMultipartPart> parts;

    int connectionId = 0; // 1-based serial of the TCP connection that carried it
    int sequence = 0;     // 1-based order of arrival over the whole server

    QByteArray header(const QByteArray& name) const { return HttpHeaderValue(headers, name); }
    bool hasHeader(const QByteArray& name) const { return HttpHeaderPresent(headers, name); }
    // The first part with this form name, or nullptr.
    const STMultipartPart* part(const QString& partName) const;
};
