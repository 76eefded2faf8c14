#include "testing/metrics_exposition.h"

#include <gtest/gtest.h>

using EFormat = CMetricsExposition::EFormat;

namespace {

// URLs lose their user name and password only; label values are escaped and become UTF-8.
TEST(MetricsExposition, UrlsWithoutCredentialsAndEscapedLabels) {
    const std::tuple<bool, std::string, std::string> arrCases[] = {
        // true: a URL
        {true, "http://user:pw@example.com/x", "http://example.com/x"},
        {true, "https://user@example.com:8443/", "https://example.com:8443/"},
        {true, "http://a:p@ss@example.com/", "http://example.com/"}, // last '@' ends them
        {true, "http://example.com/x?mail=a@b.test", "http://example.com/x?mail=a@b.test"},
        {true, "http://example.com/#a@b", "http://example.com/#a@b"},
        {true, "u:p@example.com/x", "example.com/x"}, // no scheme
        {false, "a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
        {false, "\\n", "\\\\n"},                                   // a backslash before n stays two
        {false, "Caf\xE9\xFF\x80", "Caf\xC3\xA9\xC3\xBF\xC2\x80"}, // from ISO-8859-1
        {false, "tab\tcr\r", "tab\tcr\r"},
    };
    for (const auto& [bURL, strIn, strOut] : arrCases)
        EXPECT_EQ(bURL ? CMetricsExposition::StripCredentials(strIn)
                       : CMetricsExposition::EscapeLabelValue(strIn),
                  strOut)
            << strIn;
}

// One host tested twice (up once, pings 10 and 25 ms); one never tested and not testing, at
// index 2: index 1 is never reported and must not show up as an empty host.
void Fill(CMetricsExposition& metrics) {
    CHost up, idle;
    up.m_strName = "Q\"1";
    up.m_strTestURL = "http://me:secret@10.0.0.1/t";
    up.m_nTests = 2;
    up.m_nTestsUp = 1;
    up.m_pPingHistory->assign({10, 25});
    up.m_nPingTotal = 35;
    up.m_tLastTest = 1700000000;
    up.m_bTesting = 1;
    up.m_nState = HOST_DOWN;
    idle.m_strName = "idle";
    idle.m_strTestURL = "http://10.0.0.2/";
    metrics.UpdateHost(2, CMetricsExposition::Capture(idle));
    metrics.UpdateHost(0, CMetricsExposition::Capture(up));
}

TEST(MetricsExposition, TextFormatIsExactWithSecondsAndOnlyKnownValues) {
    CMetricsExposition metrics("1.2", "");
    Fill(metrics);
    metrics.EndCycle(3.5);
    // $1 and $2: the two hosts' labels.
    std::string strExpected =
        R"(# HELP vantrel_host_up Whether the host's last test found it up (1) or down (0).
# TYPE vantrel_host_up gauge
vantrel_host_up$1 0
# HELP vantrel_host_tests_total Tests of the host.
# TYPE vantrel_host_tests_total counter
vantrel_host_tests_total$1 2
vantrel_host_tests_total$2 0
# HELP vantrel_host_tests_up_total Tests that found the host up.
# TYPE vantrel_host_tests_up_total counter
vantrel_host_tests_up_total$1 1
vantrel_host_tests_up_total$2 0
# HELP vantrel_host_ping_seconds Round-trip time of the host's last answered ping.
# TYPE vantrel_host_ping_seconds gauge
vantrel_host_ping_seconds$1 0.025
# HELP vantrel_host_ping_seconds_average Average round-trip time of the host's answered pings.
# TYPE vantrel_host_ping_seconds_average gauge
vantrel_host_ping_seconds_average$1 0.0175
# HELP vantrel_host_last_test_timestamp_seconds When the host's last test ended, in seconds since 1970.
# TYPE vantrel_host_last_test_timestamp_seconds gauge
vantrel_host_last_test_timestamp_seconds$1 1700000000
# HELP vantrel_host_testing Whether the host takes part in the test cycles.
# TYPE vantrel_host_testing gauge
vantrel_host_testing$1 1
vantrel_host_testing$2 0
# HELP vantrel_cycles_total Test cycles ended by this run.
# TYPE vantrel_cycles_total counter
vantrel_cycles_total 1
# HELP vantrel_cycle_duration_seconds How long the last test cycle took.
# TYPE vantrel_cycle_duration_seconds gauge
vantrel_cycle_duration_seconds 3.5
# HELP vantrel_build_info The running program's version.
# TYPE vantrel_build_info gauge
vantrel_build_info{version="1.2"} 1
)";
    for (const auto& [strMark, strLabels] :
         {std::pair<std::string, std::string>{"$1", R"({host="Q\"1",url="http://10.0.0.1/t"})"},
          {"$2", R"({host="idle",url="http://10.0.0.2/"})"}})
        for (size_t n; (n = strExpected.find(strMark)) != std::string::npos;)
            strExpected.replace(n, 2, strLabels);
    EXPECT_EQ(metrics.Format(EFormat::TEXT), strExpected);
    EXPECT_STREQ(CMetricsExposition::ContentType(EFormat::TEXT),
                 "text/plain; version=0.0.4; charset=utf-8");
}

} // namespace
