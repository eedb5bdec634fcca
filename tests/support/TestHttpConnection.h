#pragma once

#include "HttpRequestParser.h"
#include "TestHttpRoute.h"

#include <QObject>
#include <QTimer>
#include <memory>

class CTestHttpServerState;
class QTcpSocket;

// One accepted connection of CTestHttpServer, living on the server thread. Requests are
// answered strictly in order, so pipelined input works; the connection deletes itself when
// the peer goes away.
class CTestHttpConnection : public QObject
{
    Q_OBJECT
public:
    CTestHttpConnection(QTcpSocket* socket, int connectionId, std::shared_ptr<CTestHttpServerState> state,
                        QObject* parent = nullptr);
    ~CTestHttpConnection() override;

    void abort();

private slots:
    void SlotReadyRead();
    void SlotBytesWritten();
    void SlotDisconnected();
    void SlotDelayElapsed();

private:
    void processNext();
    void sendResponse();
    void sendError(int status, const QByteArray& text);
    void pumpStream();
    void finishResponse();

    QTcpSocket* m_socket;
    int m_connectionId;
    std::shared_ptr<CTestHttpServerState> m_state;
    CHttpRequestParser m_parser;
    QTimer m_delay;

    bool m_busy = false;    // an answer is pending or being written
    bool m_silent = false;  // the connection never answers again
    bool m_closing = false; // close once the current answer is out

    STResponse m_response; // the answer in progress
    bool m_headRequest = false;
    qint64 m_streamRemaining = 0;
};
