// vantrelctl's engine verbs against hosts in network namespaces made here.
#include "core/history_store.h"
#include "core/test_control.h"
#include "e2e/hub_lab.h"
#include "platform/ping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>
#include <sstream>
#include <tuple>

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using namespace std::chrono_literals;

namespace {

const std::string UP_LINE = "\tTesting - Up\t[^\t]+\t100.0%\t[0-9]+.[0-9] ms\n";
constexpr int64_t ALL = INT64_MAX;

// The hosts of a cycle report as their tests end: their lines in row order.
std::string SortedLines(const std::string& strText) {
    std::multiset<std::string> setLines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);)
        setLines.insert(strLine + "\n");
    return std::accumulate(setLines.begin(), setLines.end(), std::string());
}

time_t AwaitLines(const std::string& strPath, long nLines) {
    EXPECT_TRUE(
        WaitFor([&] { return std::ranges::count(ReadFileBytes(strPath), '\n') >= nLines; }, 15s))
        << nLines;
    return time(nullptr);
}

// vantrelctl in c; the default route, which the connection check wants, points into h2.
class EngineLab : public ::testing::Test, public CHubLab {
protected:
    EngineLab() : CHubLab("eng") {}
    void SetUp() override {
        if (const std::string strWhy = CNetnsLab::WhyUnavailable(); !strWhy.empty())
            GTEST_SKIP() << "The engine's end-to-end tests make network namespaces: " << strWhy;
        Open(3, 2);
    }
    // web_server.py in hN, over TLS with MakeCertificates' strCert or not; its request log.
    std::string StartPyWeb(int nHost, const std::string& strAddress, int nPort,
                           const std::string& strOptions = "", const std::string& strCert = "") {
        const std::string strLog = m_dir / ("web" + std::to_string(++m_nRuns) + ".log");
        // Debian's Python, whatever Python or PYTHONPATH the caller has.
        m_lab.Exec(
            Ns(nHost),
            "env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 /usr/bin/python3 " VANTREL_WEB_SERVER " " +
                strAddress + " " + std::to_string(nPort) + " " + strLog + " " + strOptions +
                (strCert.empty() ? "" : " --cert " + m_dir / strCert) + " >/dev/null 2>&1 &");
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(strLog + ".ready"); }, 6s))
            << "web_server.py did not start";
        return strLog;
    }
    // vantrelctl in c with folders of its own; strArgs is shell syntax.
    CShellRun RunCli(const std::string& strArgs, const std::string& strWrapper = "") {
        const std::string& strDir = m_dir.Path();
        return RunShell(m_dir, "XDG_CONFIG_HOME=" + strDir + "/config XDG_DATA_HOME=" + strDir +
                                   " XDG_RUNTIME_DIR=" + strDir + " ip netns exec " + m_strC + " " +
                                   strWrapper + " " VANTRELCTL_PATH " " + strArgs);
    }
    // The file the next RunCli writes its standard output to, emptied.
    std::string NextOutput() const {
        std::filesystem::remove(m_dir / "out");
        return m_dir / "out";
    }
    // The history ids of the hosts WriteData made, in list order.
    std::vector<int64_t> Ids(CHistoryStore& store, const std::vector<std::string>& arrURLs,
                             const std::string& strData = "") {
        EXPECT_EQ(store.Open(CHistoryStore::PathFor(strData.empty() ? m_strData : strData)),
                  CHistoryStore::EOpen::OK);
        EXPECT_EQ(store.CheckIntegrity(), "ok");
        std::vector<CHistoryStore::CHostKey> arrKeys;
        for (const std::string& strURL : arrURLs)
            arrKeys.push_back({std::to_string(arrKeys.size()), strURL});
        return store.Find(arrKeys);
    }

    const std::string m_strRun = "run --data " + m_strData;
    int m_nRuns = 0;
};

TEST_F(EngineLab, OneCycleDecidesEachHostAStopEndsWithinAnEchoAndTheVerbsAgree) {
    StartWeb(1, EMode::Reply, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
    CLoopbackHttpServer& dropper = StartWeb(2, EMode::Reply);
    ASSERT_TRUE(m_lab.Exec(Ns(2), "sysctl -q net.ipv4.icmp_echo_ignore_all=1"));
    CLoopbackHttpServer& port80 = StartWeb(3, EMode::Reply);
    WriteData({"http://10.77.1.2/broken", "http://10.77.2.2/", "http://10.77.3.2/"});
    auto start = std::chrono::steady_clock::now();
    const CShellRun run = RunCli(m_strRun + " --cycles 1");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 19s) << "four echoes of 5000 ms";
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // A server error is down, its echo timed; a host dropping echoes is down with no ping.
    EXPECT_THAT(SortedLines(run.strOut),
                MatchesRegex("0\t0\tTesting - Down\t[^\t]+\t0.0%\t[0-9]+.[0-9] ms\n"
                             "1\t1\tTesting - Down\t[^\t]+\t0.0%\t- ms\n2\t2" +
                             UP_LINE));
    EXPECT_EQ(dropper.GetConnections(), 0);

    // Stopped by SIGTERM while host 1's first echo waits: its test is not counted, the others' are.
    start = std::chrono::steady_clock::now();
    const CShellRun stopped = RunCli(m_strRun, "timeout --preserve-status -s TERM 2");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s + 1s) << "a stop within a second";
    EXPECT_EQ(stopped.nExit, 0);
    EXPECT_EQ(stopped.strErr, "vantrelctl: stopping after the test in progress\n");
    EXPECT_THAT(SortedLines(stopped.strOut),
                MatchesRegex("0\t0\tTesting - Down\t[^\n]+\n2\t2\tTesting - Up\t[^\n]+\n"));

    // The request goes to the URL's own port: only h1 serves 8080; h3's server on 80 is not asked.
    CLoopbackHttpServer& only8080 = StartWeb(1, EMode::Reply, OK_REPLY, 8080);
    const int nPort80Connections = port80.GetConnections();
    EXPECT_EQ(RunCli("probe http://10.77.1.2:8080/panel").nExit, 0);
    EXPECT_EQ(RunCli("probe http://10.77.3.2:8080/panel").nExit, 1);
    EXPECT_EQ(
        only8080.GetRequests(),
        std::vector<std::string>{"GET /panel HTTP/1.1\r\nHost: 10.77.1.2:8080\r\nUser-Agent: "
                                 "Vantrel https://www.vantrel.example/\r\nAccept: */*\r\n\r\n"});
    EXPECT_EQ(port80.GetConnections(), nPort80Connections);

    // A default route on a link without carrier is no connection: the message, no host tested.
    ASSERT_TRUE(m_lab.Ip(Ns(2), "link set vh2 down")); // c's vc2 loses its carrier
    const CShellRun none = RunCli(m_strRun + " --cycles 1 --minute-ms 100");
    EXPECT_EQ(
        std::tuple(none.nExit, none.strOut, none.strErr),
        std::tuple(0, std::string(), "vantrelctl: " + std::string(NO_CONNECTION_TEXT) + "\n"));
}

// 50 hosts, 5 with a silent web server, 5 black-holed: one time-out, not the sum of ten.
TEST_F(EngineLab, FiftyHostsFiveBlackHoledFiveSilentEndAfterOneTimeout) {
    StartWeb(1, EMode::Reply);
    StartWeb(3, EMode::Silent);
    ASSERT_TRUE(m_lab.Ip(m_strC, "route add 10.78.1.0/24 via 10.77.1.2") &&
                m_lab.Ip(m_strC, "route add 10.78.3.0/24 via 10.77.3.2") &&
                m_lab.Ip(Ns(2), "route add blackhole 10.78.9.0/24") &&
                m_lab.Exec(Ns(2), "sysctl -qw net.ipv4.ip_forward=1"));
    std::vector<std::string> arrURLs, arrRows;
    for (int i = 0; i < 50; ++i) {
        const int nNet = i >= 45 ? 9 : i % 9 == 4 ? 3 : 1;
        const std::string strAddress = "10.78." + std::to_string(nNet) + "." + std::to_string(i);
        ASSERT_TRUE(nNet == 9 || m_lab.Ip(Ns(nNet), "addr add " + strAddress + "/32 dev lo"));
        arrURLs.push_back("http://" + strAddress + "/");
        arrRows.push_back(std::to_string(i) + "\t" + std::to_string(i) +
                          (nNet == 1   ? UP_LINE
                           : nNet == 3 ? "\tTesting - Down\t[^\t]+\t0.0%\t[0-9]+.[0-9] ms\n"
                                       : "\tTesting - Down\t[^\t]+\t0.0%\t- ms\n"));
    }
    WriteData(arrURLs);
    const std::string strOut = NextOutput();
    CShellRun run;
    const auto tStart = std::chrono::steady_clock::now();
    std::thread engine([&] { run = RunCli(m_strRun + " --cycles 1"); });
    AwaitLines(strOut, 40);
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, 2s) << "the answering hosts";
    engine.join();
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, 75s) << "one web time-out, not the sum";
    std::ranges::sort(arrRows);
    EXPECT_THAT(SortedLines(run.strOut),
                MatchesRegex(std::accumulate(arrRows.begin(), arrRows.end(), std::string())));
}

// Credentials only after the 401, only over TLS; an untrusted certificate is down with why.
TEST_F(EngineLab, HttpsIsVerifiedCredentialsWaitForTheChallengeAndNoIcmpMeansATcpConnect) {
    ASSERT_TRUE(MakeCertificates(m_dir.Path(), "10.77.1.2"));
    const std::string strTrusted = StartPyWeb(1, "0.0.0.0", 443, "--auth", "srv");
    CLoopbackHttpServer& plain = StartWeb(1, EMode::Reply);
    const std::string strUseCA = "env SSL_CERT_FILE=" + m_dir / "ca.pem";

    CShellRun cli = RunCli("probe https://admin:S3cret@10.77.1.2/cp", strUseCA);
    EXPECT_EQ(cli.nExit, 0) << cli.strOut << cli.strErr;
    const std::string strLog = ReadFileBytes(strTrusted);
    const size_t nSecond = strLog.find("GET /cp HTTP/1.1", 1);
    ASSERT_EQ(strLog.rfind("GET /cp HTTP/1.1\r\n", 0), 0u) << strLog;
    ASSERT_NE(nSecond, std::string::npos) << strLog;
    EXPECT_EQ(strLog.substr(0, nSecond).find("Authorization"), std::string::npos) << strLog;
    EXPECT_THAT(strLog.substr(nSecond), HasSubstr("Authorization: Basic YWRtaW46UzNjcmV0\r\n"));
    EXPECT_EQ(plain.GetConnections(), 0) << "nothing in clear text on port 80";

    // Unknown CA, certificate for another address, self-signed: no request is made.
    const std::string strOther = StartPyWeb(3, "10.77.3.2", 443, "", "srv"),
                      strSelf = StartPyWeb(3, "10.77.3.2", 8443, "", "self");
    for (const auto& [pszArgs, strWrapper, pszReason] :
         {std::tuple{"probe https://admin:S3cret@10.77.1.2/cp", std::string(),
                     "unable to get local issuer certificate"},
          {"probe https://10.77.3.2/cp", strUseCA,
           "SSL: no alternative certificate subject name matches target host "
           "name '10.77.3.2'"},
          {"probe https://10.77.3.2:8443/cp", strUseCA, "self-signed certificate"}}) {
        cli = RunCli(pszArgs, strWrapper);
        EXPECT_EQ(cli.nExit, 1) << pszArgs;
        EXPECT_THAT(cli.strOut, HasSubstr(std::string(", TLS failure: ") + pszReason + "\n"));
    }
    EXPECT_EQ(ReadFileBytes(strTrusted) + ReadFileBytes(strOther) + ReadFileBytes(strSelf), strLog);

    // A user who may not send echoes gets TCP times and the hint from probe, the hint from ping.
    ASSERT_TRUE(m_lab.Exec(m_strC, "sysctl -qw net.ipv4.ping_group_range='1 0'"));
    const std::string strNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const std::string strHint = "vantrelctl: " + std::string(ICMP_NOT_PERMITTED_TEXT) + "\n";
    cli = RunCli("probe http://10.77.1.2/", strNobody);
    EXPECT_EQ(std::tuple(cli.nExit, cli.strErr), std::tuple(0, strHint));
    EXPECT_THAT(cli.strOut,
                MatchesRegex("Connect 1: answer from 10.77.1.2, time [0-9]+ ms\n"
                             "Up: ping [0-9]+ ms by TCP connect to port 80 over IPv4\n"));
    cli = RunCli("ping 10.77.1.2", strNobody);
    EXPECT_EQ(std::tuple(cli.nExit, cli.strOut, cli.strErr), std::tuple(1, std::string(), strHint));
}

// IPv6 by address and by name; a name whose IPv4 address is black-holed goes on over IPv6.
TEST_F(EngineLab, Ipv6OnlyAndDualStackHostsAreTestedOverIpv6) {
    ASSERT_TRUE(m_lab.Ip(m_strC, "addr add fd77:1::1/64 dev vc1 nodad") &&
                m_lab.Ip(Ns(1), "addr add fd77:1::2/64 dev vh1 nodad") &&
                m_lab.Ip(m_strC, "-6 route add default via fd77:1::2") &&
                m_lab.Ip(Ns(2), "route add blackhole 10.77.9.0/24") &&
                m_lab.Exec(Ns(2), "sysctl -qw net.ipv4.ip_forward=1"));
    const std::string strLog = StartPyWeb(1, "::", 80);
    // A resolver on c's own loopback answers nothing from outside.
    std::filesystem::create_directories(Etc());
    WriteFileBytes(Etc() / "hosts",
                   "fd77:1::2 v6only.test\n10.77.9.9 dual.test\nfd77:1::2 dual.test\n");
    WriteFileBytes(Etc() / "resolv.conf", "nameserver 127.0.0.1\n");
    const CShellRun cli = RunCli("probe http://dual.test/both");
    EXPECT_EQ(cli.nExit, 0) << cli.strOut << cli.strErr;
    EXPECT_THAT(cli.strOut, MatchesRegex("(Echo [1-4]: no reply, last error 11010\n){4}"
                                         "Echo 1: reply from fd77:1::2, time [0-9]+ ms, status 0\n"
                                         "Up: ping [0-9]+ ms by ICMP echo over IPv6\n"));
    WriteData({"http://dual.test/both", "http://[fd77:1::2]/v6", "http://v6only.test/name"});
    const CShellRun run = RunCli(m_strRun + " --cycles 1");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(SortedLines(run.strOut),
                MatchesRegex("0\t0" + UP_LINE + "1\t1" + UP_LINE + "2\t2" + UP_LINE));
    const std::string strRequests = ReadFileBytes(strLog);
    for (const char* pszHead : {"GET /v6 HTTP/1.1\r\nHost: [fd77:1::2]\r\n",
                                "GET /name HTTP/1.1\r\nHost: v6only.test\r\n",
                                "GET /both HTTP/1.1\r\nHost: dual.test\r\n"})
        EXPECT_THAT(strRequests, HasSubstr(pszHead));
}

// Host 0 black-holed in cycles 2-3 of 5 is one outage; a 503 is down; a lost echo counts; a
// certificate expiring in 3 days gives one notice.
TEST_F(EngineLab, ABlackHoledHostGivesOneOutageA503IsDownAndACertificateOneNotice) {
    StartWeb(1, EMode::Reply);
    StartWeb(2, EMode::Reply, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    StartWeb(3, EMode::Reply);
    ASSERT_TRUE(MakeCertificates(m_dir.Path(), "10.77.3.2", 3));
    StartPyWeb(3, "10.77.3.2", 443, "", "srv");
    ASSERT_TRUE(
        CNetnsLab::Run("{ d=$(openssl x509 -enddate -noout -in " + m_dir / "srv.pem" +
                       " | cut -d= -f2) && date -u -d \"$d\" '+%s|%b %-d, %Y' | tr -d '\\n' >" +
                       m_dir / "dates" + "; }"));
    const std::string strDates = ReadFileBytes(m_dir / "dates");
    ASSERT_TRUE(m_lab.Exec(Ns(3), "sysctl -q net.ipv4.icmp_echo_ignore_all=1"));
    const std::vector<std::string> arrURLs{"http://10.77.1.2/", "http://10.77.2.2/busy",
                                           "http://10.77.3.2/", "https://10.77.3.2/"};
    WriteData(arrURLs);
    std::filesystem::create_directories(m_dir / "config/Vantrel Software");
    WriteFileBytes(m_dir / "config/Vantrel Software/Vantrel.conf", "[Settings]\nAlertSystem=1\n");
    const std::string strOut = NextOutput();
    CShellRun run;
    std::thread engine([&] {
        run = RunCli(m_strRun + " --cycles 5 --minute-ms 1500",
                     "env SSL_CERT_FILE=" + m_dir / "ca.pem");
    });
    std::this_thread::sleep_for(2s); // within host 2's first echo of 5 s
    m_lab.Exec(Ns(3), "sysctl -q net.ipv4.icmp_echo_ignore_all=0");
    AwaitLines(strOut, 4);
    const time_t tHoleOn = time(nullptr);
    EXPECT_TRUE(m_lab.Ip(m_strC, "route add blackhole 10.77.1.2/32"));
    AwaitLines(strOut, 12);
    EXPECT_TRUE(m_lab.Ip(m_strC, "route del blackhole 10.77.1.2/32"));
    const time_t tHoleOff = time(nullptr), tFourth = AwaitLines(strOut, 16);
    engine.join();
    EXPECT_EQ(run.nExit, 0);
    // One notice for the certificate, one down and one up alert for host 0.
    EXPECT_THAT(run.strErr,
                MatchesRegex("vantrelctl: The certificate of 10.77.3.2 expires in 3 days \\(" +
                             strDates.substr(strDates.find('|') + 1) +
                             "\\)\\.\nvantrelctl: The URL http://10.77.1.2 became unavailable\\.\n"
                             "vantrelctl: The host 0 \\(http://10.77.1.2/\\) is up again after "
                             "[0-9]+ min; it was down since [0-9:]+\\.\n"));

    CHistoryStore store;
    const std::vector<int64_t> arrIds = Ids(store, arrURLs);
    const std::vector<CTestRecord> arrHole = store.Tests(arrIds.at(0), 0, ALL);
    ASSERT_EQ(arrHole.size(), 5u);
    std::string strUps;
    std::ranges::transform(arrHole, std::back_inserter(strUps),
                           [](auto& t) { return "DU"[t.bUp]; });
    EXPECT_EQ(strUps, "UDDUU");
    const std::vector<COutage> arrOutages = store.Outages(arrIds[0], 0, ALL);
    ASSERT_EQ(arrOutages.size(), 1u);
    const COutage& outage = arrOutages[0];
    EXPECT_EQ(
        std::tuple(outage.tLastSeenUp, outage.tStart, outage.tEnd, outage.nTests, outage.strReason),
        std::tuple(arrHole[0].tWhen, arrHole[1].tWhen, arrHole[3].tWhen, 2,
                   std::string("no echo answered")));
    EXPECT_TRUE(outage.tStart >= tHoleOn && outage.tStart <= tHoleOff && outage.tEnd >= tHoleOff &&
                outage.tEnd <= tFourth);
    EXPECT_EQ(std::tuple(arrHole[1].nEchoesSent, arrHole[1].nEchoesAnswered, arrHole[1].nPingTenths,
                         arrHole[1].nHttpStatus, arrHole[1].nTotalTenths),
              std::tuple(4, 0, -1, 0, -1));
    // The same outage as vantrelctl tells it.
    const auto Utc = [](int64_t t) {
        const time_t tTime = static_cast<time_t>(t);
        char szTime[32] = {};
        std::strftime(szTime, sizeof szTime, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&tTime));
        return std::string(szTime);
    };
    const CShellRun outages = RunCli("outages --hosts 0 --data " + m_strData);
    EXPECT_EQ(std::tuple(outages.nExit, outages.strErr, outages.strOut),
              std::tuple(0, std::string(),
                         "host,name,start,end,duration_s,last_seen_up,tests,"
                         "reason,ended_by\n0,0," +
                             Utc(outage.tStart) + "," + Utc(outage.tEnd) + "," +
                             std::to_string(outage.tEnd - outage.tStart) + "," +
                             Utc(outage.tLastSeenUp) + ",2,no echo answered,answered again\n"));

    // The 503: answered echoes and a response, timed, and down all the same.
    const std::vector<CTestRecord> arrBusy = store.Tests(arrIds[1], 0, ALL);
    ASSERT_EQ(arrBusy.size(), 5u);
    for (const CTestRecord& test : arrBusy) {
        EXPECT_EQ(std::tuple(test.bUp, test.strReason, test.nHttpStatus, test.nEchoesAnswered,
                             test.nFamily, test.nTlsTenths),
                  std::tuple(false, std::string("HTTP 503"), 503, 1, AF_INET, -1));
        EXPECT_TRUE(test.nPingTenths >= 0 && test.nConnectTenths >= test.nDnsTenths &&
                    test.nFirstByteTenths >= test.nConnectTenths &&
                    test.nTotalTenths >= test.nFirstByteTenths);
    }
    const std::vector<COutage> arrBusyOutages = store.Outages(arrIds[1], 0, ALL);
    ASSERT_EQ(arrBusyOutages.size(), 1u);
    EXPECT_EQ(
        std::tuple(arrBusyOutages[0].tStart, arrBusyOutages[0].tEnd, arrBusyOutages[0].strReason),
        std::tuple(arrBusy[0].tWhen, int64_t{0}, std::string("HTTP 503")));
    const CTestRecord lossy = store.Tests(arrIds[2], 0, ALL).at(0);
    EXPECT_EQ(std::tuple(lossy.bUp, lossy.nEchoesSent, lossy.nEchoesAnswered),
              std::tuple(true, 2, 1));
    // The certificate: its end of validity in every test as openssl states it.
    const std::vector<CTestRecord> arrTls = store.Tests(arrIds[3], 0, ALL);
    ASSERT_EQ(arrTls.size(), 5u);
    for (const CTestRecord& test : arrTls) {
        EXPECT_EQ(std::tuple(test.bUp, test.nHttpStatus, test.tCertExpiry),
                  std::tuple(true, 200, std::stoll(strDates)));
        EXPECT_GT(test.nTlsTenths, test.nConnectTenths);
    }
}

// A disk full in cycles 2-3: the tests go on, the user is told once, cycles 1 and 4 are kept.
// kill -9 thrice: a sound database of whole cycles, losing at most the one in flight.
TEST_F(EngineLab, AFullDiskLosesTheHistoryNotTheTestsAKillAtMostTheCycleInFlight) {
    const std::string strDisk = m_dir / "disk", strData = strDisk + "/hosts.dat";
    std::filesystem::create_directory(strDisk);
    ASSERT_TRUE(CNetnsLab::Run("mount -t tmpfs -o size=1m tmpfs " + strDisk));
    struct CUnmount {
        std::string strDir;
        ~CUnmount() { CNetnsLab::Run("umount -l " + strDir); }
    } unmount{strDisk};
    for (int n : {1, 2, 3})
        StartWeb(n, EMode::Reply);
    WriteData({"http://10.77.1.2/"});
    std::filesystem::copy_file(m_strData, strData);
    const std::string strOut = NextOutput();
    CShellRun run;
    std::thread engine(
        [&] { run = RunCli("run --data " + strData + " --cycles 4 --minute-ms 1000"); });
    AwaitLines(strOut, 1);
    std::this_thread::sleep_for(300ms); // the cycle's write
    CNetnsLab::Run("dd if=/dev/zero of=" + strDisk + "/fill bs=4k 2>/dev/null");
    AwaitLines(strOut, 3);
    std::this_thread::sleep_for(300ms);
    std::filesystem::remove(strDisk + "/fill");
    engine.join();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, MatchesRegex("(0\t0\tTesting - Up\t[^\n]+\n){4}"));
    EXPECT_THAT(run.strErr, MatchesRegex("vantrelctl: The test history cannot be written: [^\n]+\n"
                                         "The tests go on, but their history is not kept.\n"));
    CHistoryStore store;
    EXPECT_EQ(store.Tests(Ids(store, {"http://10.77.1.2/"}, strData).at(0), 0, ALL).size(), 2u);

    const std::vector<std::string> arrURLs{"http://10.77.1.2/", "http://10.77.2.2/",
                                           "http://10.77.3.2/"};
    WriteData(arrURLs);
    size_t nPrinted = 0;
    for (const int nMs : {900, 1400, 2300}) {
        const CShellRun killed =
            RunCli(m_strRun + " --minute-ms 50", "timeout -s KILL " + std::to_string(nMs / 1000.0));
        nPrinted += static_cast<size_t>(std::ranges::count(killed.strOut, '\n'));
        CHistoryStore history;
        size_t nRecorded = 0;
        for (const int64_t nId : Ids(history, arrURLs))
            nRecorded += history.Tests(nId, 0, ALL).size();
        EXPECT_EQ(nRecorded % 3, 0u) << "whole cycles";
        EXPECT_TRUE(nRecorded > 0 && nRecorded <= nPrinted && nRecorded + 3 >= nPrinted)
            << nRecorded << " of " << nPrinted << ", killed after " << nMs << " ms";
        nPrinted = nRecorded; // the lost cycle's lines are not in the next run's count
    }
}

// Two runs in c (two locations) scraped every second by a real Prometheus in c.
TEST_F(EngineLab, TwoLocationsReachPrometheusRightWithoutPasswordsAndIdleClientsDelayNoCycle) {
    if (!CNetnsLab::Run("command -v prometheus && command -v promtool"))
        GTEST_SKIP() << "needs prometheus and promtool (scripts/setup)";
    // metrics_client.py in c (in braces: Run sends the group's output to /dev/null).
    const auto Client = [&](const std::string& strArgs) {
        const std::string strOut = m_dir / ("client" + std::to_string(++m_nRuns));
        CNetnsLab::Run("{ ip netns exec " + m_strC +
                       " /usr/bin/python3 " VANTREL_METRICS_CLIENT " " + strArgs + " >" + strOut +
                       " 2>/dev/null; }");
        return ReadFileBytes(strOut);
    };
    const auto Query = [&](const std::string& strPromQL) {
        return Client("query http://127.0.0.1:9090 '" + strPromQL + "'");
    };
    StartWeb(1, EMode::Reply);
    ASSERT_TRUE(m_lab.Ip(m_strC, "route add blackhole 10.77.9.0/24"));
    WriteData({"http://10.77.1.2/", "http://10.77.9.9/", "http://10.77.1.2/q",
               "http://watcher:pa55word@10.77.1.2/p"},
              {"Up", "Hole", "Q\"uo\\te", "Locked"});
    for (const auto& [pszLocation, pszPort] : {std::pair{"east", "9464"}, {"west", "9465"}}) {
        const std::string strDir = m_dir / pszLocation;
        std::filesystem::create_directory(strDir);
        std::filesystem::copy_file(m_strData, strDir + "/hosts.dat");
        m_lab.Exec(m_strC, "env XDG_CONFIG_HOME=" + strDir + " XDG_DATA_HOME=" + strDir +
                               " XDG_RUNTIME_DIR=" + strDir + " " VANTRELCTL_PATH " run --data " +
                               strDir + "/hosts.dat --minute-ms 1000 --metrics 127.0.0.1:" +
                               pszPort + " --location " + pszLocation + " >" + strDir + "/out 2>" +
                               strDir + "/err &");
    }
    WriteFileBytes(m_dir / "prometheus.yml",
                   "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n"
                   "  - job_name: vantrel\n    static_configs:\n"
                   "      - targets: ['127.0.0.1:9464', '127.0.0.1:9465']\n");
    m_lab.Exec(m_strC, "prometheus --config.file=" + m_dir / "prometheus.yml" +
                           " --storage.tsdb.path=" + m_dir / "tsdb" +
                           " --web.listen-address=127.0.0.1:9090 >" + m_dir / "prometheus.log" +
                           " 2>&1 &");
    std::string strWanted, strGot;
    for (const char* pszHost : {"Hole", "Locked", "Q\\\"uo\\\\te", "Up"})
        for (const char* pszLocation : {"east", "west"})
            strWanted += std::string("{\"host\": \"") + pszHost + "\", \"location\": \"" +
                         pszLocation + "\"} " + (*pszHost == 'H' ? "0" : "1") + "\n";
    WaitFor(
        [&] { return (strGot = Query("sum by (location, host) (vantrel_host_up)")) == strWanted; },
        60s);
    EXPECT_EQ(strGot, strWanted) << ReadFileBytes(m_dir / "east/err");

    // The run's own answers: a scrape promtool accepts, read-only, nothing but /metrics.
    WriteFileBytes(m_dir / "scrape.txt", Client("get http://127.0.0.1:9464/metrics"));
    EXPECT_TRUE(CNetnsLab::Run("promtool check metrics <" + m_dir / "scrape.txt" + " 2>&1"));
    EXPECT_EQ(Client("status http://127.0.0.1:9465 GET /metrics HEAD /metrics POST /metrics DELETE "
                     "/metrics GET / GET /metrics/x"),
              "200 None\n200 None\n405 GET, HEAD\n405 GET, HEAD\n404 None\n404 None\n");

    // The password never leaves the run; its host is there under the URL without it.
    const std::string strAll = Query("{__name__=~\"vantrel_.+\"}");
    EXPECT_THAT(strAll, Not(ContainsRegex("pa55word|watcher")));
    EXPECT_THAT(strAll, HasSubstr("\"url\": \"http://10.77.1.2/p\""));

    // 200 idle connections: the cycles go on as before, and scrapes work again afterwards.
    const auto Window = [&](bool bHostile) {
        const auto Cycles = [&] {
            return std::stol("0" + Query("sum(vantrel_cycles_total)").substr(3));
        };
        const auto tStart = std::chrono::steady_clock::now();
        const long nBefore = Cycles();
        if (bHostile)
            EXPECT_GE(std::stoi("0" + Client("idle 9464 200 6")), 32);
        else
            std::this_thread::sleep_for(6s);
        std::string strAfter;
        // The hostile scrapes failed meanwhile.
        WaitFor([&] { return !(strAfter = Client("get http://127.0.0.1:9464/metrics")).empty(); },
                10s);
        EXPECT_THAT(strAfter, HasSubstr("vantrel_cycles_total{location=\"east\"}"));
        std::this_thread::sleep_for(2500ms); // Prometheus scrapes both again
        return (Cycles() - nBefore) /
               std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    };
    const double dQuiet = Window(false), dHostile = Window(true);
    EXPECT_NEAR(dHostile, dQuiet, 0.4) << "cycles per second, both runs together";
    EXPECT_GT(dQuiet, 1.0);
    // Counters only grew, in every series of both runs.
    EXPECT_EQ(Query("sum(resets(vantrel_host_tests_total[5m])) + "
                    "sum(resets(vantrel_host_tests_up_total[5m])) + "
                    "sum(resets(vantrel_cycles_total[5m]))"),
              "{} 0\n");
}

} // namespace
