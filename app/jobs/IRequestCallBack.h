#pragma once

#include <QString>
#include <QtGlobal>

// Who is told the outcome of one AI-service request. The client calls OnCallBackData at most
// once per request: status 200, a QNetworkReply::NetworkError code (0 for none) and the body,
// or a null body on failure. Objects are never deleted through this interface.
class IRequestCallBack
{
public:
    virtual int OnCallBackData(int status, qint64 error, const QString* body) = 0;

protected:
    IRequestCallBack() = default;
    ~IRequestCallBack() = default;
    IRequestCallBack(const IRequestCallBack&) = default;
    IRequestCallBack& operator=(const IRequestCallBack&) = default;
};
