#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TStandInService;

// A real web server in front of the stand-in service's API, as the real service runs: nginx
// (the Debian package) as a process of the test's own on 127.0.0.1, with TLS (the service's
// test certificate) and kept-alive connections on both sides, answering 502 Bad Gateway
// while the service is away. Stop and Start take it away and bring it back on its port.
class TNginxInFront {
public:
    explicit TNginxInFront(const TStandInService& service);
    ~TNginxInFront();
    TNginxInFront(const TNginxInFront&) = delete;
    TNginxInFront& operator=(const TNginxInFront&) = delete;

    bool Start();
    void Stop();
    bool IsRunning() const { return process.state() == QProcess::Running; }
    QString Error() const { return error; }
    // The API's address through the web server, up to and including the "?".
    QByteArray ApiBaseUrl() const;
    // The requests it has received so far (the lines of its access log).
    int RequestsReceived() const;

private:
    QTemporaryDir folder;
    QProcess process;
    int port = 0;
    QString error;
};
