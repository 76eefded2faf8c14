#include "platform/url_splitter.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// "service|server|object|port|user|password" of a split URL, "false " before it on failure.
std::string Split(const char* pszURL) {
    CURLParts p{99, "left", "/x", 8, "over", "pw"};
    const bool bSplit = ParseURLEx(pszURL, p);
    char szService[16];
    std::snprintf(szService, sizeof(szService), "%#x", p.m_dwServiceType);
    return (bSplit ? "" : "false ") + std::string(szService) + "|" + p.m_strServer + "|" +
           p.m_strObject + "|" + std::to_string(p.m_nPort) + "|" + p.m_strUserName + "|" +
           p.m_strPassword;
}

} // namespace

TEST(ParseURLEx, SplitsServiceServerObjectPortAndCredentialsOrFailsWithNothingLeft) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.example.com/index.html", "0x3|www.example.com|/index.html|80||"},
        {"HtTpS://h.example", "0x100b|h.example|/|443||"},
        {"ftp://f.example/pub/", "0x1|f.example|/pub/|21||"},
        {"news://n.example/comp", "0x1005|n.example|/comp|119||"},
        {"svn+ssh://h.example/p", "0x1000|h.example|/p|0||"}, // unknown: still a URL
        {"http://e.com/a/b.php?x=1&y=2#top", "0x3|e.com|/a/b.php?x=1&y=2|80||"},
        {"http://e.com?x=1#f?g", "0x3|e.com|/?x=1|80||"},
        {"https://e.com:8080/x", "0x100b|e.com|/x|8080||"},
        {"http://e.com:/x", "0x3|e.com|/x|80||"},
        {"http://us%65r:p%40ss%3Aw@e.com:65535/", "0x3|e.com|/|65535|user|p@ss:w"},
        {"http://me:a@b@e.com/~me@home", "0x3|e.com|/~me@home|80|me|a@b"},
        {"http://:100%zz@[fe80::1]:81", "0x3|fe80::1|/|81||100%zz"},
        {"http://a%4zb:%e@e.com/", "0x3|e.com|/|80|a%4zb|%e"}, // half escapes stay as written
        {" http://m\xFCnchen.example/my p\xE4ge \r\n", "0x3|m\xFCnchen.example|/my p\xE4ge|80||"},
    };
    for (const auto& [pszURL, pszParts] : cases)
        EXPECT_EQ(Split(pszURL), pszParts) << pszURL;
    // clang-format off
    for (const char* pszURL : {"", "example.com/x", "http:/e.com", "http:e.com", "://e.com",
        "1http://e.com", "http://", "http:///path", "http://?q=1", "http://user@/x", "http://:80/",
        "http://e.com:0/", "http://e.com:65536/", "http://e.com:18446744073709551696/", "http://e.com:-1/", "http://e.com:80a/",
        "http://exa mple.com/", "http://e.com\\evil.com/", "http://e.com/a\tb", "http://[::1/",
        "http://[zz::1]/", "http://[]/"}) // clang-format on
        EXPECT_EQ(Split(pszURL), "false 0|||0||") << pszURL;
}
