#pragma once

#include <QByteArray>
#include <QList>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "tools/service/TServiceProcess.h"

// The project's stand-in service (kavrien-service) with the demo data and the demo content,
// on free ports of 127.0.0.1 and with a fresh test CA; stopped by the destructor, and dies
// with the tool that started it however it ends.
class TDemoService {
public:
    TDemoService() = default;
    TDemoService(const TDemoService&) = delete;
    TDemoService& operator=(const TDemoService&) = delete;

    // Starts the program and waits for its ports line. False, with Error() saying why.
    bool Start(const QString& program, const QString& dataFolder, const QString& contentFolder);
    QString Error() const { return error; }

    // "https://127.0.0.1:<port>/admin/api.php?"
    QByteArray ApiBaseUrl() const { return apiUrl; }
    // The test CA's PEM file, for KAVRIEN_CA_FILE.
    QString CaFile() const { return caFile; }
    // What cmd=link answers for the channel: "http://127.0.0.1:<port>/live/<cid>.ts".
    QByteArray StreamUrl(const QByteArray& cid) const;

    // A POST to the service's control port (kavrien-service --help) with the parameters
    // (name, value, name, value, ...); the reply's body, or nothing when it failed.
    std::optional<QByteArray> Control(const char* path, const QList<QByteArray>& parameters = {});

    // How many requests with the query's beginning the service has answered since the last
    // call (the service's request log is emptied); -1 when it could not be read.
    int TakeRequestCount(const QByteArray& queryStart);

private:
    TServiceProcess service;
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/kavrien-tool-XXXXXX")};
    QByteArray apiUrl;
    QByteArray streamBase;
    int controlPort = 0;
    QString caFile;
    QString error;
};
