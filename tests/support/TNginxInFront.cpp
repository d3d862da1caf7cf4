#include "tests/support/TNginxInFront.h"

#include "tests/support/LoopbackPort.h"
#include "tests/support/TStandInService.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

// The port is picked before the config is written because the config needs it. The TLS certificate
// and key are taken from the folder that holds the service's CA file. nginx needs the five temp
// folders to exist, because the config points its temp paths into this directory.
TNginxInFront::TNginxInFront(const TStandInService& service) : port(UnusedLoopbackPort()) {
    const QString dir = folder.path();
    const QString tls = QFileInfo(service.CaFile()).path();
    for (const char* temp : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
        QDir(dir).mkpath(QString::fromLatin1(temp));
    // One process (no master): it ends with a kill, leaving no workers behind. The service's
    // keep-alive timer is 5 s; the web server's, as common ones, too.
    const QString config = QStringLiteral(R"(master_process off;
daemon off;
error_log %1/error.log warn;
pid %1/nginx.pid;
events { worker_connections 64; }
http {
    access_log %1/access.log;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    keepalive_timeout 5s;
    upstream service {
        server 127.0.0.1:%2;
        keepalive 4;
    }
    server {
        listen 127.0.0.1:%3 ssl;
        ssl_certificate %4/server.pem;
        ssl_certificate_key %4/server.key;
        location / {
            proxy_pass https://service;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_ssl_verify off;
            proxy_connect_timeout 5s;
            proxy_read_timeout 60s;
        }
    }
}
)")
                               .arg(dir)
                               .arg(service.ApiPort())
                               .arg(port)
                               .arg(tls);
    // If the config cannot be written, Error is set and Start is never called, so IsRunning stays
    // false.
    QFile file(dir + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        error = QStringLiteral("cannot write %1").arg(file.fileName());
        return;
    }
    file.close();
    Start();
}

TNginxInFront::~TNginxInFront() {
    Stop();
}

// A second Start while nginx runs does nothing. The output file is opened in append mode, so
// output from earlier runs survives a restart.
bool TNginxInFront::Start() {
    if (IsRunning())
        return true;
    const QString dir = folder.path();
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(dir + QStringLiteral("/output.log"), QIODevice::Append);
    process.start(QStringLiteral("nginx"), {QStringLiteral("-p"), dir, QStringLiteral("-c"),
                                            dir + QStringLiteral("/nginx.conf")});
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("nginx (package nginx-light) cannot be started: ") +
                process.errorString();
        return false;
    }
    // The wait also ends as soon as nginx exits, for example on a bad config or a port in use.
    // nginx writes the reason for that to its error.log, which is copied into Error.
    if (!WaitUntil([this] { return !IsRunning() || Accepts(port); }, 10000) || !IsRunning()) {
        QFile log(dir + QStringLiteral("/error.log"));
        error = QStringLiteral("nginx did not start: ") +
                (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString());
        Stop();
        return false;
    }
    return true;
}

// The kill needs no graceful shutdown because master_process off leaves only one process.
void TNginxInFront::Stop() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
}

// Counts the newlines in access.log. This is 0 when the file does not exist yet.
int TNginxInFront::RequestsReceived() const {
    QFile log(folder.path() + QStringLiteral("/access.log"));
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

QByteArray TNginxInFront::ApiBaseUrl() const {
    return "https://127.0.0.1:" + QByteArray::number(port) + "/admin/api.php?";
}
