/*
 * Checks the pure functions that read the service's text replies. ErrorFromReply turns an exact
 * status code into its message, SplitReply cuts a reply at semicolons, and ParseStatusReply and
 * ParseChannelList build on that split. IsStreamUrl decides whether a URL names a playable stream,
 * and ServiceReplyText strips what a web server adds around a body before any of these read it.
 * The last test chains ServiceReplyText into the parsers just as a raw body would be handled.
 */
#include "service/ReplyOps.h"
#include "service/ReplyText.h"

#include <gtest/gtest.h>

namespace {

// Matching is exact and case-sensitive: any change of case, an added blank or a line end gives the
// empty string, "0" means a failed command, and only the empty reply gives "Empty response".
TEST(ReplyOpsTest, ErrorFromReplyKnowsTheCodesExactly) {
    const struct {
        QByteArray Reply;
        const char* Message;
    } cases[] = {
        {"0", "Command failed"},
        {"OK", "OK"},
        {"ERR", "Error executing command"},
        {"DBERR", "Database error"},
        {"NPA", "Parameter error"},
        {"UC", "Unknown command"},
        {"ACC", "Access Denied"},
        {"", "Empty response"},
        {"acc", ""},
        {"ok", ""},
        {"OK\r\n", ""},
        {"OK ", ""},
        {" ACC", ""},
        {"admin", ""},
        {"http://127.0.0.1/stream", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorFromReply(c.Reply), QString::fromLatin1(c.Message)) << c.Reply.constData();
}

// Only one trailing empty item is dropped: ";;" gives two empty items, ";" gives one, "" gives
// none, and blanks and line ends stay inside the items.
TEST(ReplyOpsTest, SplitReplyKeepsEmptyItemsButNotATrailingEmptyOne) {
    using L = QList<QByteArray>;
    const struct {
        QByteArray Reply;
        L Items;
    } cases[] = {
        {"a;b", L{"a", "b"}},
        {"a;b;", L{"a", "b"}},
        {"a;;b", L{"a", "", "b"}},
        {";", L{""}},
        {"", L{}},
        {";;", L{"", ""}},
        {" a ; b\r\n", L{" a ", " b\r\n"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitReply(c.Reply), c.Items) << c.Reply.constData();
}

// The first item is skipped; items two to four fill cid, lang and url, and any items after the
// fourth are ignored.
TEST(ReplyOpsTest, AStatusOfFourOrMoreItemsIsABroadcast) {
    QByteArray cid = "old", lang = "old", url = "old";
    EXPECT_TRUE(ParseStatusReply("x;12;en;http://127.0.0.1:8080/bdc", cid, lang, url));
    EXPECT_EQ(cid, "12");
    EXPECT_EQ(lang, "en");
    EXPECT_EQ(url, "http://127.0.0.1:8080/bdc");

    EXPECT_TRUE(ParseStatusReply("x;3;de;http://h/b;extra;more", cid, lang, url));
    EXPECT_EQ(cid, "3");
    EXPECT_EQ(url, "http://h/b");
}

// "x;12;en;" fails too, because SplitReply drops its trailing empty item and leaves only three; on
// failure all three outputs keep whatever they held before.
TEST(ReplyOpsTest, AStatusOfFewerItemsLeavesTheOutputsAlone) {
    for (const QByteArray& reply :
         {QByteArray("x;12;en"), QByteArray("x;12;en;"), QByteArray(""), QByteArray("none")}) {
        QByteArray cid = "keep", lang = "keep", url = "keep";
        EXPECT_FALSE(ParseStatusReply(reply, cid, lang, url)) << reply.constData();
        EXPECT_EQ(cid, "keep");
        EXPECT_EQ(lang, "keep");
        EXPECT_EQ(url, "keep");
    }
}

// Items are dealt in triples of id, name and languages; an unfinished last triple still adds its
// id and its name, so "1;News;en,de;2" gives two ids but one name, and "7;News;;" splits into
// three items with an empty language.
TEST(ReplyOpsTest, ParseChannelListDealsTheItemsOut) {
    using L = QList<QByteArray>;
    const struct {
        QByteArray Reply;
        L Ids, Names, Languages;
    } cases[] = {
        {"1;News;en,de;2;Sport;fr", L{"1", "2"}, L{"News", "Sport"}, L{"en,de", "fr"}},
        {"1;News;en,de;2;Sport;fr;", L{"1", "2"}, L{"News", "Sport"}, L{"en,de", "fr"}},
        {"1;News;en,de;2", L{"1", "2"}, L{"News"}, L{"en,de"}},
        {"7;News;;", L{"7"}, L{"News"}, L{""}},
        {"7;News;", L{"7"}, L{"News"}, L{}},
        {"", L{}, L{}, L{}},
    };
    for (const auto& c : cases) {
        const TChannelLists lists = ParseChannelList(c.Reply);
        EXPECT_EQ(lists.ChannelIds, c.Ids) << c.Reply.constData();
        EXPECT_EQ(lists.ChannelNames, c.Names) << c.Reply.constData();
        EXPECT_EQ(lists.ChannelLanguages, c.Languages) << c.Reply.constData();
    }
}

// The scheme is matched case-insensitively and surrounding white space is ignored, but it must be
// http or https followed by "://".
TEST(ReplyOpsTest, OnlyHttpAndHttpsUrlsAreStreams) {
    const struct {
        QByteArray Url;
        bool Stream;
    } cases[] = {
        {"http://127.0.0.1:8080/live/11.ts", true},
        {"https://tv.example/b/4.ts", true},
        {"HTTPS://tv.example/b/4.ts", true},
        {" http://tv.example/b/4.ts\r\n", true},
        {"file:///etc/passwd", false},
        {"file:///tmp/http.ts", false},
        {"rtsp://tv.example/4", false},
        {"/home/anna/video.ts", false},
        {"httpx://tv.example", false},
        {"http:/tv.example", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStreamUrl(c.Url), c.Stream) << c.Url.toStdString();
}

// What web servers put around a reply goes before the operations read it; anything else in
// a reply keeps its exact reading.
TEST(ReplyOpsTest, RepliesAreReadAsTheServiceMeantThemWhateverTheWebServerAdded) {
    // bom holds the three bytes of the byte-order mark that ServiceReplyText removes when they
    // lead the body.
    const QByteArray bom = "\xEF\xBB\xBF";
    const struct {
        QByteArray Body;
        QByteArray Text;
        const char* Error; // ErrorFromReply of the text
    } cases[] = {
        {"OK\n", "OK", "OK"},
        {"OK\r\n", "OK", "OK"},
        {"ACC \r\n\r\n", "ACC", "Access Denied"},
        {bom + "DBERR", "DBERR", "Database error"},
        {bom + "0\t\n", "0", "Command failed"},
        {"\r\n", "", "Empty response"},
        {bom, "", "Empty response"},
        // Only a mark at the very start, and only white space at the end, go.
        {" OK", " OK", ""},
        {"\nOK", "\nOK", ""},
        {"O K\n", "O K", ""},
        {"OK" + bom, "OK" + bom, ""},
        {"x" + bom + "OK", "x" + bom + "OK", ""},
        {"OK\x0b", "OK\x0b", ""},
        {"1;News;en,de;\r\n", "1;News;en,de;", ""},
        {"http://tv.example/live/4.ts\n", "http://tv.example/live/4.ts", ""},
        {"OK", "OK", "OK"},
    };
    for (const auto& c : cases) {
        const QByteArray text = ServiceReplyText(c.Body);
        // The body is percent-encoded in failure output so that control bytes and the mark show up
        // visibly.
        EXPECT_EQ(text, c.Text) << c.Body.toPercentEncoding().constData();
        EXPECT_EQ(ErrorFromReply(text), QString::fromLatin1(c.Error))
            << c.Body.toPercentEncoding().constData();
    }
    // The lists and the status as a PHP service with a stray line end sends them.
    const TChannelLists lists = ParseChannelList(ServiceReplyText("1;News;en,de;2;Sport;fr;\n"));
    EXPECT_EQ(lists.ChannelIds, (QList<QByteArray>{"1", "2"}));
    EXPECT_EQ(lists.ChannelLanguages, (QList<QByteArray>{"en,de", "fr"}));
    QByteArray cid, lang, url;
    ASSERT_TRUE(ParseStatusReply(ServiceReplyText(bom + "1;4;de;https://tv.example/b.ts\r\n"), cid,
                                 lang, url));
    EXPECT_EQ(url, "https://tv.example/b.ts");
}

} // namespace
