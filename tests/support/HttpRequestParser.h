#pragma once

#include "RecordedRequest.h"

#include <QByteArray>
#include <QtGlobal>

// Incremental HTTP/1.x request parser: feed it whatever the socket delivered, in any
// split, and take complete requests out in order. Bodies come with Content-Length or
// chunked transfer coding; everything is bounded.
class CHttpRequestParser
{
public:
    enum ENParseResult { NeedMore, Complete, Failed };

    static constexpr qint64 DefaultMaxBodyBytes = 64LL * 1024 * 1024;
    static constexpr int DefaultMaxHeadBytes = 64 * 1024;

    explicit CHttpRequestParser(qint64 maxBodyBytes = DefaultMaxBodyBytes, int maxHeadBytes = DefaultMaxHeadBytes);

    void append(const QByteArray& data);

    // Complete: *request holds the next request (method, target, headers, body).
    // Failed: errorStatus() tells the answer to give (400, 413, 431, 505); the parser stays
    // failed because the stream can no longer be framed.
    ENParseResult next(STRecordedRequest* request);

    int errorStatus() const { return m_errorStatus; }
    QByteArray errorText() const { return m_errorText; }

    // True once per request whose head asked for "Expect: 100-continue" while its body is
    // still to come.
    bool takeContinueWanted();

    // Whether the client wants the connection closed after the answer to this request.
    static bool ClientWantsClose(const STRecordedRequest& request);

private:
    enum ENState { Head, FixedBody, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Error };

    bool takeLine(QByteArray* line);
    ENParseResult fail(int status, const QByteArray& text);
    ENParseResult parseRequestLine(const QByteArray& line);
    ENParseResult finishHead();
    void takeBodyBytes();
    void compact();

    qint64 m_maxBodyBytes;
    int m_maxHeadBytes;
    QByteArray m_buffer;
    int m_pos = 0;
    int m_lineScan = 0; // no '\n' in m_buffer before this offset (from m_pos on)
    ENState m_state = Head;
    bool m_haveRequestLine = false;
    int m_headBytes = 0;
    qint64 m_remaining = 0;
    bool m_continueWanted = false;
    STRecordedRequest m_current;
    int m_errorStatus = 0;
    QByteArray m_errorText;
};
