/*
 * Reads the service's text replies: codes become messages, ";"-separated items feed the status and
 * channel-list parsers, and URLs are checked for an http or https scheme. SplitReply does the
 * splitting that both parsers build on.
 */
#include "service/ReplyOps.h"

#include <array>
#include <utility>

QString ErrorFromReply(const QByteArray& reply) {
    if (reply.isEmpty())
        return QStringLiteral("Empty response");
    // Compared with the whole reply: "ACC" gives "Access Denied", while "acc" or "ACC;x" is no
    // code and gives the empty text.
    static const std::array<std::pair<const char*, const char*>, 7> codes{{
        {"0", "Command failed"},
        {"OK", "OK"},
        {"ERR", "Error executing command"},
        {"DBERR", "Database error"},
        {"NPA", "Parameter error"},
        {"UC", "Unknown command"},
        {"ACC", "Access Denied"},
    }};
    for (const auto& [code, message] : codes) {
        if (reply == code)
            return QString::fromLatin1(message);
    }
    return QString();
}

QList<QByteArray> SplitReply(const QByteArray& reply) {
    QList<QByteArray> items;
    QByteArray current;
    for (const char c : reply) {
        if (c == ';') {
            items.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // "a;;b;" gives "a", "", "b"; "a;b" gives "a", "b".
    if (!current.isEmpty())
        items.append(current);
    return items;
}

bool ParseStatusReply(const QByteArray& reply, QByteArray& channelId, QByteArray& language,
                      QByteArray& streamUrl) {
    const QList<QByteArray> items = SplitReply(reply);
    if (items.size() < 4)
        return false;
    // Item 0 is skipped, and any items after the fourth are ignored.
    channelId = items[1];
    language = items[2];
    streamUrl = items[3];
    return true;
}

bool IsStreamUrl(const QByteArray& url) {
    qsizetype begin = 0;
    while (begin < url.size() && static_cast<unsigned char>(url[begin]) <= ' ')
        ++begin;
    const QByteArray start = url.mid(begin, 8).toLower();
    return start.startsWith("http://") || start.startsWith("https://");
}

TChannelLists ParseChannelList(const QByteArray& reply) {
    TChannelLists lists;
    const QList<QByteArray> items = SplitReply(reply);
    for (qsizetype i = 0; i < items.size(); ++i) {
        // "1;News;en;2;Sport" gives ids 1 and 2, names News and Sport, but a single language, en.
        switch (i % 3) {
        case 0:
            lists.ChannelIds.append(items[i]);
            break;
        case 1:
            lists.ChannelNames.append(items[i]);
            break;
        default:
            lists.ChannelLanguages.append(items[i]);
            break;
        }
    }
    return lists;
}
