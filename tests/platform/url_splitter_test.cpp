#include "platform/url_splitter.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* pszURL;
    uint32_t dwService;
    const char* pszServer;
    const char* pszObject;
    uint16_t nPort;
    const char* pszUser;
    const char* pszPassword;
};

void ExpectSplit(const SplitCase& c) {
    SCOPED_TRACE(c.pszURL);
    CURLParts parts;
    ASSERT_TRUE(ParseURLEx(c.pszURL, parts));
    EXPECT_EQ(parts.m_dwServiceType, c.dwService);
    EXPECT_EQ(parts.m_strServer, c.pszServer);
    EXPECT_EQ(parts.m_strObject, c.pszObject);
    EXPECT_EQ(parts.m_nPort, c.nPort);
    EXPECT_EQ(parts.m_strUserName, c.pszUser);
    EXPECT_EQ(parts.m_strPassword, c.pszPassword);
}

} // namespace

TEST(ParseURLEx, SchemesGiveTheirServiceCodeAndDefaultPort) {
    const SplitCase cases[] = {
        {"http://www.example.com/index.html", 3, "www.example.com", "/index.html", 80, "", ""},
        {"https://secure.example.com/a", 0x100B, "secure.example.com", "/a", 443, "", ""},
        {"ftp://files.example.com/pub/", 1, "files.example.com", "/pub/", 21, "", ""},
        {"gopher://g.example.com/", 2, "g.example.com", "/", 70, "", ""},
        {"file://server/share/x.txt", 0x1001, "server", "/share/x.txt", 0, "", ""},
        {"mailto://postmaster.example.com", 0x1002, "postmaster.example.com", "/", 0, "", ""},
        {"mid://m.example", 0x1003, "m.example", "/", 0, "", ""},
        {"cid://c.example", 0x1004, "c.example", "/", 0, "", ""},
        {"news://news.example.com/comp.lang", 0x1005, "news.example.com", "/comp.lang", 119, "",
         ""},
        {"nntp://news.example.com/", 0x1006, "news.example.com", "/", 119, "", ""},
        {"prospero://p.example/", 0x1007, "p.example", "/", 1525, "", ""},
        {"telnet://bbs.example.com", 0x1008, "bbs.example.com", "/", 23, "", ""},
        {"wais://w.example/db", 0x1009, "w.example", "/db", 210, "", ""},
        {"afs://cell.example/u", 0x100A, "cell.example", "/u", 0, "", ""},
        // Schemes we do not know are still URLs: the engine tests them over HTTP.
        {"httpx://host.example/p", 0x1000, "host.example", "/p", 0, "", ""},
        {"svn+ssh://host.example/", 0x1000, "host.example", "/", 0, "", ""},
        // Scheme names are not case-sensitive; the server keeps its spelling.
        {"HTTP://WWW.Example.COM/Path", 3, "WWW.Example.COM", "/Path", 80, "", ""},
        {"HtTpS://h.example", 0x100B, "h.example", "/", 443, "", ""},
    };
    for (const SplitCase& c : cases)
        ExpectSplit(c);
}

TEST(ParseURLEx, ObjectPortAndCredentials) {
    const SplitCase cases[] = {
        // No path: the object is the root.
        {"http://example.com", 3, "example.com", "/", 80, "", ""},
        {"http://example.com/", 3, "example.com", "/", 80, "", ""},
        // The query belongs to the object, the fragment does not.
        {"http://example.com/a/b.php?x=1&y=2", 3, "example.com", "/a/b.php?x=1&y=2", 80, "", ""},
        {"http://example.com?x=1", 3, "example.com", "/?x=1", 80, "", ""},
        {"http://example.com/page#top", 3, "example.com", "/page", 80, "", ""},
        {"http://example.com#top", 3, "example.com", "/", 80, "", ""},
        {"http://example.com/a?q=1#f?g", 3, "example.com", "/a?q=1", 80, "", ""},
        // An explicit port replaces the default; an empty one keeps it.
        {"http://example.com:8080/x", 3, "example.com", "/x", 8080, "", ""},
        {"https://example.com:1/", 0x100B, "example.com", "/", 1, "", ""},
        {"http://example.com:65535", 3, "example.com", "/", 65535, "", ""},
        {"http://example.com:/x", 3, "example.com", "/x", 80, "", ""},
        {"http://10.1.2.3:81/", 3, "10.1.2.3", "/", 81, "", ""},
        // Credentials, percent-decoded; the last '@' ends them.
        {"http://user:secret@example.com/private/", 3, "example.com", "/private/", 80, "user",
         "secret"},
        {"http://user@example.com/", 3, "example.com", "/", 80, "user", ""},
        {"http://:pw@example.com/", 3, "example.com", "/", 80, "", "pw"},
        {"http://us%65r:p%40ss%3Aw@example.com:81/", 3, "example.com", "/", 81, "user", "p@ss:w"},
        {"http://me:a@b@example.com/", 3, "example.com", "/", 80, "me", "a@b"},
        {"http://me:100%zz@example.com/", 3, "example.com", "/", 80, "me", "100%zz"},
        // '@' after the server belongs to the object.
        {"http://example.com/~me@home", 3, "example.com", "/~me@home", 80, "", ""},
        // IPv6 literal without its brackets.
        {"http://[::1]:8080/x", 3, "::1", "/x", 8080, "", ""},
        {"http://[fe80::1]", 3, "fe80::1", "/", 80, "", ""},
        // Surrounding white space is ignored; spaces inside the object stay.
        {"  http://example.com/my page.html \r\n", 3, "example.com", "/my page.html", 80, "", ""},
    };
    for (const SplitCase& c : cases)
        ExpectSplit(c);
}

TEST(ParseURLEx, RejectsWhatIsNoURLAndClearsTheParts) {
    const char* arrBad[] = {
        "",
        "   ",
        "example.com",
        "www.example.com/index.html",
        "http:/example.com",
        "http:example.com",
        "://example.com",
        "1http://example.com",
        "ht tp://example.com",
        "http://",
        "http:///path",
        "http://?q=1",
        "http://user:pw@",
        "http://user@/x",
        "http://:80/",
        "http://example.com:0/",
        "http://example.com:65536/",
        "http://example.com:123456/",
        "http://example.com:-1/",
        "http://example.com:80a/",
        "http://example.com:8 0/",
        "http://exa mple.com/",
        "http://exa<mple.com/",
        "http://example.com\\evil.com/",
        "http://example.com/a\tb",
        "http://example.com/\x01",
        "http://[::1/",
        "http://[::1]x/",
        "http://[zz::1]/",
        "http://[]/",
    };
    for (const char* pszURL : arrBad) {
        SCOPED_TRACE(pszURL);
        CURLParts parts;
        parts.m_dwServiceType = 99;
        parts.m_strServer = "left";
        parts.m_strUserName = "over";
        EXPECT_FALSE(ParseURLEx(pszURL, parts));
        EXPECT_EQ(parts.m_dwServiceType, 0u);
        EXPECT_EQ(parts.m_strServer, "");
        EXPECT_EQ(parts.m_strObject, "");
        EXPECT_EQ(parts.m_nPort, 0);
        EXPECT_EQ(parts.m_strUserName, "");
        EXPECT_EQ(parts.m_strPassword, "");
    }
}

TEST(ParseURLEx, AssistantPrefixedTextsParse) {
    // The assistant puts "http://" before a bare host name; Latin-1 names are left to the
    // resolver.
    CURLParts parts;
    ASSERT_TRUE(ParseURLEx("http://my-host_1.example.co.uk", parts));
    EXPECT_EQ(parts.m_strServer, "my-host_1.example.co.uk");
    ASSERT_TRUE(ParseURLEx("http://b\xFC"
                           "cher.example/\xE9t\xE9",
                           parts));
    EXPECT_EQ(parts.m_strServer, "b\xFC"
                                 "cher.example");
    EXPECT_EQ(parts.m_strObject, "/\xE9t\xE9");
}
