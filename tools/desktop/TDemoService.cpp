/*
 * Wraps a TServiceProcess that serves the demo data and content: Start checks the content and the
 * temporary folder, starts the process with its TLS folder inside that temporary folder, and
 * copies the endpoints it reports into fields the other methods read. StreamUrl builds channel
 * addresses from the stream port, while Control and TakeRequestCount each open a fresh HTTP client
 * to the control port, so all three give usable results only after a successful Start.
 */
#include "tools/desktop/TDemoService.h"

#include <QFile>

#include <httplib.h>

bool TDemoService::Start(const QString& program, const QString& dataFolder,
                         const QString& contentFolder) {
    // One file of the content is checked as proof that the content target was built; without it
    // Start fails before any process runs.
    if (!QFile::exists(contentFolder + QStringLiteral("/11.ts"))) {
        error = QStringLiteral("the demo content is missing in ") + contentFolder +
                QStringLiteral(" (build the target kavrien_demo_content)");
        return false;
    }
    if (!folder.isValid()) {
        error = QStringLiteral("no temporary folder for the stand-in service");
        return false;
    }
    if (!service.Start(program, dataFolder, contentFolder,
                       folder.path() + QStringLiteral("/tls"))) {
        error = service.Error();
        return false;
    }
    const TServiceProcess::TEndpoints& at = service.Endpoints();
    apiUrl = at.ApiBaseUrl;
    streamBase = QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(at.StreamPort);
    caFile = at.CaFile;
    controlPort = at.ControlPort;
    return true;
}

QByteArray TDemoService::StreamUrl(const QByteArray& cid) const {
    // The channel id is percent-encoded, so "a b" gives ".../live/a%20b.ts".
    return streamBase + "/live/" + cid.toPercentEncoding() + ".ts";
}

std::optional<QByteArray> TDemoService::Control(const char* path,
                                                const QList<QByteArray>& parameters) {
    httplib::Client client("127.0.0.1", controlPort);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    httplib::Params params;
    // Entries pair up as name and value; a trailing name without a value is dropped, so three
    // entries give one parameter.
    for (int i = 0; i + 1 < parameters.size(); i += 2)
        params.emplace(parameters[i].toStdString(), parameters[i + 1].toStdString());
    httplib::Result result = client.Post(path, params);
    if (!result || result->status != 200)
        return std::nullopt;
    return QByteArray::fromStdString(result->body);
}

int TDemoService::TakeRequestCount(const QByteArray& queryStart) {
    httplib::Client client("127.0.0.1", controlPort);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    // clear=1 empties the log as it is read, so each call counts only the requests made since the
    // previous one.
    const httplib::Result result = client.Get("/log?clear=1");
    if (!result || result->status != 200)
        return -1;
    // Counts occurrences of the key and value's start in the raw body instead of parsing it.
    return int(QByteArray::fromStdString(result->body).count("\"query\":\"" + queryStart));
}
