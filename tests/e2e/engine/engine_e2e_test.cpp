// vantrelctl's engine verbs against real hosts: network namespaces made here
// and joined by veth links, HTTP servers in them, and aiosmtpd. Nothing is sent
// anywhere else.
#include "core/history_store.h"
#include "core/test_control.h"
#include "core/test_files.h"
#include "core/vantrel_doc.h"
#include "platform/loopback_http_server.h"
#include "platform/netns_lab.h"
#include "platform/ping.h"
#include "testing/engine_fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>
#include <sstream>
#include <tuple>

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using namespace std::chrono_literals;
using EMode = CLoopbackHttpServer::EMode;

namespace {

// Debian's Python with an environment of its own, whatever Python or PYTHONPATH
// the caller has.
const std::string PYTHON = "env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 /usr/bin/python3 ";
const char OK_REPLY[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

struct CRun {
    int nExit;
    std::string strOut, strErr;
};

// The hosts of a cycle report as their tests end: their lines in row order.
std::string SortedLines(const std::string& strText) {
    std::vector<std::string> arrLines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);)
        arrLines.push_back(strLine + "\n");
    std::ranges::sort(arrLines);
    return std::accumulate(arrLines.begin(), arrLines.end(), std::string());
}

// vantrelctl runs in namespace c, which reaches namespace hN at 10.77.N.2 (N =
// 1, 2, 3); its default route, which the connection check wants, points into
// h2.
class EngineLab : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string strWhy = CNetnsLab::WhyUnavailable(); !strWhy.empty())
            GTEST_SKIP() << "The engine's end-to-end tests make network namespaces: " << strWhy;
        m_strC = m_lab.Add("c");
        for (const std::string n : {"1", "2", "3"})
            ASSERT_TRUE(m_lab.Link(m_strC, "vc" + n, "10.77." + n + ".1/24", m_lab.Add("h" + n),
                                   "vh" + n, "10.77." + n + ".2/24"));
        ASSERT_TRUE(m_lab.Ip(m_strC, "route add default via 10.77.2.2"));
    }
    void TearDown() override { // the SMTP sink, web servers, any vantrelctl left by a failure
        if (m_strC.empty())
            return;
        std::filesystem::remove_all(Etc());
        for (const std::string& strNs : {m_strC, Ns(1), Ns(2), Ns(3)})
            m_lab.Run("ip netns pids " + strNs + " | xargs -r kill");
    }

    std::string Ns(int n) { return m_strC.substr(0, m_strC.size() - 1) + "h" + std::to_string(n); }
    CLoopbackHttpServer& StartWeb(int nHost, EMode mode, const std::string& strReply,
                                  uint16_t nPort = 80) {
        return *m_arrWeb.emplace_back(m_lab.InNamespace(Ns(nHost), [&] {
            return std::make_unique<CLoopbackHttpServer>(mode, strReply, "0.0.0.0", nPort);
        }));
    }
    void WriteSettings(const std::string& strSettings) {
        std::filesystem::create_directories(m_dir / "config/Vantrel Software");
        WriteFileBytes(m_dir / "config/Vantrel Software/Vantrel.conf",
                       "[Settings]\n" + strSettings);
    }
    // aiosmtpd on 127.0.0.1 port 25 of c, writing N.eml and N.env, and mail
    // settings for it.
    void StartSmtpSink() {
        WriteSettings("AlertEmail=1\nEmailFrom=Vantrel <alerts@example.test>\n"
                      "EmailTo=ops@example.test\nSMTP=127.0.0.1\n");
        std::filesystem::create_directory(m_strMail);
        m_lab.Exec(m_strC, PYTHON + VANTREL_SMTP_SINK " 25 " + m_strMail +
                               " watcher pa55 >/dev/null 2>&1 &");
        for (int i = 0; i < 300 && !std::filesystem::exists(m_strMail + "/ready"); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(std::filesystem::exists(m_strMail + "/ready"))
            << "aiosmtpd did not start; /usr/bin/python3 needs python3-aiosmtpd "
               "(scripts/setup)";
    }
    // web_server.py in namespace hN on strAddress:nPort; strOptions: --auth,
    // --cert, --key. Returns the file its request heads go to.
    std::string StartPyWeb(int nHost, const std::string& strAddress, int nPort,
                           const std::string& strOptions = "") {
        const std::string strLog = m_dir / ("web" + std::to_string(++m_nRuns) + ".log");
        m_lab.Exec(Ns(nHost), PYTHON + VANTREL_WEB_SERVER " " + strAddress + " " +
                                  std::to_string(nPort) + " " + strLog + " " + strOptions +
                                  " >/dev/null 2>&1 &");
        for (int i = 0; i < 300 && !std::filesystem::exists(strLog + ".ready"); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(std::filesystem::exists(strLog + ".ready")) << "web_server.py did not start";
        return strLog;
    }
    // A CA of the test's own and a certificate it signs for strName (an IP
    // address), valid for nDays.
    bool MakeCertificates(const std::string& strName, int nDays = 2) {
        const std::string K = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes",
                          AND = " 2>/dev/null && openssl ";
        WriteFileBytes(m_dir / "san.ext", "subjectAltName=IP:" + strName + "\n");
        return CNetnsLab::Run("cd " + m_dir.Path() + " && openssl req -x509" + K +
                              " -keyout ca.key -out ca.pem -days 2 -subj /CN=Vantrel-Test-CA" +
                              AND + "req" + K +
                              " -keyout srv.key -out srv.csr -subj /CN=" + strName + AND +
                              "x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
                              "srv.pem -days " +
                              std::to_string(nDays) + " -extfile san.ext" + AND + "req -x509" + K +
                              " -keyout self.key -out self.pem -days 2 -subj /CN=" + strName +
                              " -addext subjectAltName=IP:" + strName + " 2>/dev/null");
    }
    // Names c resolves: "ip netns exec" puts /etc/netns/NS/* over /etc.
    void WriteEtc(const std::string& strHosts, const std::string& strNameServer) {
        std::filesystem::create_directories(Etc());
        WriteFileBytes(Etc() / "hosts", strHosts);
        WriteFileBytes(Etc() / "resolv.conf", "nameserver " + strNameServer + "\n");
    }
    std::filesystem::path Etc() const { return "/etc/netns/" + m_strC; }
    // The tests host 0 of the data file counts.
    int32_t TestsCounted() {
        CVantrelDoc doc(m_sink, nullptr);
        doc.LoadHosts(m_strData);
        return doc.m_arrHosts.size() == 1 ? doc.m_arrHosts[0]->m_nTests : -1;
    }
    std::string Mail(const std::string& strName) {
        return ReadFileBytes(m_strMail + "/" + strName);
    }
    // A data file of tested hosts, named by their index unless names are given.
    void WriteData(const std::vector<std::string>& arrURLs,
                   const std::vector<std::string>& arrNames = {}) {
        std::filesystem::remove(m_strData);
        CVantrelDoc doc(m_sink, nullptr);
        ASSERT_TRUE(doc.OnNewDocument(m_strData, CAppSettings()));
        for (const std::string& strURL : arrURLs) {
            auto* pHost = new CHost;
            const size_t n = doc.m_arrHosts.size();
            pHost->m_strName = n < arrNames.size() ? arrNames[n] : std::to_string(n);
            pHost->m_strTestURL = strURL;
            pHost->m_bTesting = 1;
            doc.AddHost(pHost);
        }
        doc.m_nIntervalMinutes = 1;
        ASSERT_TRUE(doc.SaveHosts());
    }
    // vantrelctl in c with folders of its own; strArgs is shell syntax.
    CRun RunCli(const std::string& strArgs, const std::string& strWrapper = "") {
        const std::string strOut = m_dir / ("out" + std::to_string(++m_nRuns)),
                          &strDir = m_dir.Path();
        const int nStatus = std::system(
            ("XDG_CONFIG_HOME=" + strDir + "/config XDG_DATA_HOME=" + strDir +
             " XDG_RUNTIME_DIR=" + strDir + " ip netns exec " + m_strC + " " + strWrapper +
             " " VANTRELCTL_PATH " " + strArgs + " </dev/null >" + strOut + " 2>" + strOut + "e")
                .c_str());
        return {WEXITSTATUS(nStatus), ReadFileBytes(strOut), ReadFileBytes(strOut + "e")};
    }

    CTempDir m_dir;
    const std::string m_strMail = m_dir / "mail", m_strData = m_dir / "hosts.dat",
                      m_strRun = "run --data " + m_strData;
    CNetnsLab m_lab{"eng"};
    std::string m_strC;
    std::vector<std::unique_ptr<CLoopbackHttpServer>> m_arrWeb;
    int m_nRuns = 0;
    CFakeWorld m_sink;
};

TEST_F(EngineLab, OneCycleDecidesEachHostAStopEndsWithinAnEchoAndTheVerbsAgree) {
    StartWeb(1, EMode::Reply, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
    CLoopbackHttpServer& dropper = StartWeb(2, EMode::Reply, OK_REPLY);
    ASSERT_TRUE(m_lab.Exec(Ns(2), "sysctl -q net.ipv4.icmp_echo_ignore_all=1"));
    CLoopbackHttpServer& huge =
        StartWeb(3, EMode::EndlessBody, "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
    WriteData({"http://10.77.1.2/broken", "http://10.77.2.2/", "http://10.77.3.2/1GiB"});
    auto start = std::chrono::steady_clock::now();
    const CRun run = RunCli(m_strRun + " --cycles 1");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 19s) << "four echoes of 5000 ms";
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // A server error is down, its echo timed; a host dropping echoes is down with
    // no ping; a 1 GiB page is up.
    EXPECT_THAT(SortedLines(run.strOut),
                MatchesRegex("0\t0\tTesting - Down\t[^\t]+\t0.0%\t[0-9]+.[0-9] ms\n"
                             "1\t1\tTesting - Down\t[^\t]+\t0.0%\t- ms\n"
                             "2\t2\tTesting - Up\t[^\t]+\t100.0%\t[0-9]+.[0-9] ms\n"));
    EXPECT_EQ(dropper.GetConnections(), 0);
    for (int i = 0; i < 200 && !huge.ClientWentAway(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(huge.ClientWentAway()) << "decided at the headers";
    EXPECT_LT(huge.GetBodyBytesSent(), 64u << 20);

    // Stopped by SIGTERM while host 1's first echo waits: its test is not
    // counted, the other hosts' are.
    start = std::chrono::steady_clock::now();
    const CRun stopped = RunCli("run --data " + m_strData, "timeout --preserve-status -s TERM 2");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s + 1s) << "a stop within a second";
    EXPECT_EQ(stopped.nExit, 0);
    EXPECT_EQ(stopped.strErr, "vantrelctl: stopping after the test in progress\n");
    EXPECT_THAT(SortedLines(stopped.strOut),
                MatchesRegex("0\t0\tTesting - Down\t[^\n]+\n2\t2\tTesting - Up\t[^\n]+\n"));

    // Exit codes: 0 up, 1 down, 2 a URL the engine cannot test (with its reason).
    // The request goes to the URL's own port: only h1 serves 8080, and h3's
    // server on 80 is not asked.
    CLoopbackHttpServer& only8080 = StartWeb(1, EMode::Reply, OK_REPLY, 8080);
    const int nHugeConnections = huge.GetConnections();
    const char* arrCases[][3] = {
        {"probe http://10.77.1.2:8080/panel", "0", ""},
        {"probe http://10.77.3.2:8080/panel", "1", ""},
        {"ping 10.77.1.2", "0", ""},
        {"probe http://10.77.1.2/status", "1", ""}, // 500
        {"probe http://10.77.2.2/", "1", ""},
        {"probe ftp://10.77.1.2/pub", "2",
         "vantrelctl: Unknown service type for URL:ftp://10.77.1.2/pub\nThe "
         "tests will stop for "
         "this host.\n"},
        {"probe 'not a url'", "2",
         "vantrelctl: Cannot parse server URL:not a url\nThe tests will stop for "
         "this host.\n"}};
    for (const auto& arrCase : arrCases) {
        const CRun cli = RunCli(arrCase[0]);
        EXPECT_EQ(std::to_string(cli.nExit) + cli.strErr, arrCase[1] + std::string(arrCase[2]))
            << arrCase[0];
    }
    EXPECT_EQ(
        only8080.GetRequests(),
        std::vector<std::string>{"GET /panel HTTP/1.1\r\nHost: 10.77.1.2:8080\r\nUser-Agent: "
                                 "Vantrel https://www.vantrel.example/\r\nAccept: */*\r\n\r\n"});
    EXPECT_EQ(huge.GetConnections(), nHugeConnections);
}

TEST_F(EngineLab, HostThatGoesDownSendsOneAlertMail) {
    ASSERT_NO_FATAL_FAILURE(StartSmtpSink());
    CLoopbackHttpServer& web = StartWeb(1, EMode::Reply, OK_REPLY);
    WriteData({"http://10.77.1.2/index.html"});
    CRun run;
    std::thread engine([&] { run = RunCli(m_strRun + " --cycles 3 --minute-ms 1000"); });
    while (web.GetConnections() == 0) // up in the first cycle, down from its wait of 1 s on
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(m_lab.Ip(Ns(1), "link set vh1 down"));
    engine.join();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut,
                MatchesRegex("0\t0\tTesting - Up\t.*\n(0\t0\tTesting - Down\t.*\n){2}"));
    EXPECT_EQ(web.GetRequests().at(0).rfind("GET /index.html HTTP/1.1\r\nHost: 10.77.1.2\r\n", 0),
              0u);
    EXPECT_THAT(Mail("1.eml"), HasSubstr("\r\nSubject: The host 10.77.1.2 went down\r\n"));
    EXPECT_THAT(Mail("1.eml"), HasSubstr("\r\n\r\nThis is an automatically generated message.\r\n"
                                         "The host http://10.77.1.2 went down.\r\n"));
    EXPECT_EQ(Mail("2.eml"), "") << "one alert for one change to down";
    const std::string strEnvelope = Mail("1.env"); // sent without login
    EXPECT_EQ(strEnvelope.substr(strEnvelope.find('\n')),
              "\n-\nalerts@example.test\nops@example.test\n");

    EXPECT_EQ(RunCli("alert-test --server-name www.alpha.test").nExit, 0);
    // The test e-mail says that it is one; its subject is folded at 78
    // characters.
    EXPECT_THAT(Mail("2.eml"),
                HasSubstr("\r\nSubject: Vantrel test e-mail: The host www.alpha.test "
                          "went down (not a real\r\n alert)\r\n"));
    EXPECT_THAT(Mail("2.eml"), HasSubstr("\r\n\r\nThis is a test e-mail from Vantrel's mail "
                                         "settings. No host went down.\r\n"));
}

// https: verified against the trust store SSL_CERT_FILE names; an untrusted
// certificate is down with the reason; credentials go out only after the 401,
// only over TLS, never to port 80.
TEST_F(EngineLab, HttpsIsVerifiedAndCredentialsWaitForTheChallenge) {
    ASSERT_TRUE(MakeCertificates("10.77.1.2")) << "openssl cannot make the test certificates";
    ASSERT_TRUE(m_lab.Exec(Ns(3), "ip addr add 10.77.1.2/32 dev lo")); // the same name, self-signed
    const std::string strDir = m_dir.Path();
    const std::string strTrusted = StartPyWeb(
        1, "0.0.0.0", 443, "--auth --cert " + strDir + "/srv.pem --key " + strDir + "/srv.key");
    CLoopbackHttpServer& plain = StartWeb(1, EMode::Reply, OK_REPLY);
    const std::string strUseCA = "env SSL_CERT_FILE=" + strDir + "/ca.pem";

    CRun cli = RunCli("probe https://admin:S3cret@10.77.1.2/cp", strUseCA);
    EXPECT_EQ(cli.nExit, 0) << cli.strOut << cli.strErr;
    EXPECT_THAT(cli.strOut, HasSubstr("Up: ping "));
    const std::string strLog = ReadFileBytes(strTrusted);
    const size_t nSecond = strLog.find("GET /cp HTTP/1.1", 1);
    ASSERT_EQ(strLog.rfind("GET /cp HTTP/1.1\r\n", 0), 0u) << strLog;
    ASSERT_NE(nSecond, std::string::npos) << strLog;
    EXPECT_EQ(strLog.substr(0, nSecond).find("Authorization"), std::string::npos) << strLog;
    EXPECT_THAT(strLog.substr(nSecond), HasSubstr("Authorization: Basic YWRtaW46UzNjcmV0\r\n"));
    EXPECT_EQ(plain.GetConnections(), 0) << "nothing in clear text on port 80";

    // The system's store does not know the test's CA.
    cli = RunCli("probe https://admin:S3cret@10.77.1.2/cp");
    EXPECT_EQ(cli.nExit, 1);
    EXPECT_THAT(cli.strOut, HasSubstr(", TLS failure: unable to get local issuer certificate\n"));
    EXPECT_EQ(ReadFileBytes(strTrusted), strLog) << "no request without a trusted handshake";

    // A trusted certificate for 10.77.1.2 shown by 10.77.3.2.
    const std::string strOtherName = StartPyWeb(
        3, "10.77.3.2", 443, "--cert " + strDir + "/srv.pem --key " + strDir + "/srv.key");
    cli = RunCli("probe https://10.77.3.2/cp", strUseCA);
    EXPECT_EQ(cli.nExit, 1);
    EXPECT_THAT(cli.strOut, HasSubstr(", TLS failure: SSL: no alternative certificate subject "
                                      "name matches target host name '10.77.3.2'\n"));
    EXPECT_EQ(ReadFileBytes(strOtherName), "");

    // Through h3, whose 10.77.1.2 shows a self-signed certificate.
    ASSERT_TRUE(m_lab.Ip(m_strC, "route add 10.77.1.2/32 via 10.77.3.2"));
    const std::string strSelf = StartPyWeb(
        3, "10.77.1.2", 443, "--cert " + strDir + "/self.pem --key " + strDir + "/self.key");
    cli = RunCli("probe https://10.77.1.2/cp", strUseCA);
    EXPECT_EQ(cli.nExit, 1);
    EXPECT_THAT(cli.strOut, HasSubstr(", TLS failure: self-signed certificate\n"));
    EXPECT_EQ(ReadFileBytes(strSelf), "");
}

// A user who may not send echoes (ping_group_range "1 0", no CAP_NET_RAW) gets
// TCP times and the hint from probe, and the hint and exit status 1 from ping.
TEST_F(EngineLab, WithoutIcmpPermissionOrWithPingMethod1TheTimeComesFromATcpConnect) {
    StartWeb(1, EMode::Reply, OK_REPLY);
    ASSERT_TRUE(m_lab.Exec(m_strC, "sysctl -qw net.ipv4.ping_group_range='1 0'"));
    const std::string strNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const std::string strHint = "vantrelctl: " + std::string(ICMP_NOT_PERMITTED_TEXT) + "\n";
    CRun cli = RunCli("probe http://10.77.1.2/", strNobody);
    EXPECT_EQ(cli.nExit, 0) << cli.strErr;
    EXPECT_EQ(cli.strErr, strHint);
    EXPECT_THAT(cli.strOut,
                MatchesRegex("Connect 1: answer from 10.77.1.2, time [0-9]+ ms\n"
                             "Up: ping [0-9]+ ms by TCP connect to port 80 over IPv4\n"));
    cli = RunCli("ping 10.77.1.2", strNobody);
    EXPECT_EQ(std::tuple(cli.nExit, cli.strOut, cli.strErr), std::tuple(1, std::string(), strHint));
    cli = RunCli("probe http://10.77.1.2/"); // root: echoes
    EXPECT_THAT(cli.strOut, HasSubstr("Up: ping "));
    EXPECT_THAT(cli.strOut, HasSubstr(" ms by ICMP echo over IPv4\n"));

    // With PingMethod 1 a host that drops ICMP is up, its ping time from the
    // connect.
    StartWeb(2, EMode::Reply, OK_REPLY);
    ASSERT_TRUE(m_lab.Exec(Ns(2), "sysctl -q net.ipv4.icmp_echo_ignore_all=1"));
    WriteSettings("PingMethod=1\n");
    WriteData({"http://10.77.2.2/"});
    const auto start = std::chrono::steady_clock::now();
    const CRun run = RunCli(m_strRun + " --cycles 1");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "no echo time-outs";
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, MatchesRegex("0\t0\tTesting - Up\t[^\t]+\t100.0%\t[0-9]+.[0-9] ms\n"));
    EXPECT_THAT(ReadFileBytes(m_dir / "config/Vantrel Software/Vantrel.conf"),
                HasSubstr("PingMethod=1"));
}

// A host reached only over IPv6: ICMPv6 echo and the web request over IPv6, by
// address and by a name with only an IPv6 address; with only the IPv6 default
// route left, still connected. A name whose IPv4 address is black-holed goes on
// over IPv6 and counts up.
TEST_F(EngineLab, Ipv6OnlyAndDualStackHostsAreTestedOverIpv6) {
    ASSERT_TRUE(m_lab.Ip(m_strC, "addr add fd77:1::1/64 dev vc1 nodad") &&
                m_lab.Ip(Ns(1), "addr add fd77:1::2/64 dev vh1 nodad") &&
                m_lab.Ip(m_strC, "-6 route add default via fd77:1::2") &&
                m_lab.Ip(Ns(2), "route add blackhole 10.77.9.0/24") &&
                m_lab.Exec(Ns(2), "sysctl -qw net.ipv4.ip_forward=1"));
    const std::string strLog = StartPyWeb(1, "::", 80);
    // A resolver on the namespace's own loopback answers nothing from outside.
    WriteEtc("fd77:1::2 v6only.test\n10.77.9.9 dual.test\nfd77:1::2 dual.test\n", "127.0.0.1");
    CRun cli = RunCli("ping [fd77:1::2]");
    EXPECT_EQ(cli.nExit, 0) << cli.strOut << cli.strErr;
    EXPECT_THAT(cli.strOut,
                MatchesRegex("Echo 1: reply from fd77:1::2, time [0-9]+ ms, status 0\n"));
    for (const char* pszURL : {"http://[fd77:1::2]/v6", "http://v6only.test/name"}) {
        cli = RunCli(std::string("probe ") + pszURL);
        EXPECT_EQ(cli.nExit, 0) << cli.strOut << cli.strErr;
        EXPECT_THAT(cli.strOut, HasSubstr("Up: ping "));
    }
    cli = RunCli("probe http://dual.test/both");
    EXPECT_EQ(cli.nExit, 0) << cli.strOut << cli.strErr;
    EXPECT_THAT(cli.strOut, MatchesRegex("(Echo [1-4]: no reply, last error 11010\n){4}"
                                         "Echo 1: reply from fd77:1::2, time [0-9]+ ms, status 0\n"
                                         "Up: ping [0-9]+ ms by ICMP echo over IPv6\n"));
    // Both in a run; then with only the IPv6 default route left, still connected.
    const std::string strUp = "\tTesting - Up\t[^\t]+\t100.0%\t[0-9]+.[0-9] ms\n";
    WriteData({"http://dual.test/both", "http://[fd77:1::2]/v6"});
    CRun run = RunCli(m_strRun + " --cycles 1");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(SortedLines(run.strOut), MatchesRegex("0\t0" + strUp + "1\t1" + strUp));
    ASSERT_TRUE(m_lab.Ip(m_strC, "route del default"));
    WriteData({"http://[fd77:1::2]/v6"});
    run = RunCli(m_strRun + " --cycles 1");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, MatchesRegex("0\t0" + strUp));
    const std::string strRequests = ReadFileBytes(strLog);
    for (const char* pszHead : {"GET /v6 HTTP/1.1\r\nHost: [fd77:1::2]\r\n",
                                "GET /name HTTP/1.1\r\nHost: v6only.test\r\n",
                                "GET /both HTTP/1.1\r\nHost: dual.test\r\n"})
        EXPECT_THAT(strRequests, HasSubstr(pszHead));
}

// SIGTERM during a look-up at a DNS server that never answers, and while the
// web request waits for a server that accepted and stays silent, ends the run
// within a second; the test cut short is not counted.
TEST_F(EngineLab, AStopDuringASilentLookUpOrWebRequestTakesUnderASecondAndNoCarrierIsNoConnection) {
    ASSERT_TRUE(m_lab.Ip(Ns(2), "route add blackhole 10.77.9.0/24") &&
                m_lab.Exec(Ns(2), "sysctl -qw net.ipv4.ip_forward=1"));
    WriteEtc("127.0.0.1 localhost\n", "10.77.9.53");
    WriteData({"http://silent-dns.test/"});
    const auto start = std::chrono::steady_clock::now();
    const CRun lookup = RunCli(m_strRun, "timeout --preserve-status -s TERM 2");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s + 1s) << "a stop within a second";
    const std::tuple<int, std::string, std::string, int32_t> stopped(
        0, "", "vantrelctl: stopping after the test in progress\n", 0);
    EXPECT_EQ(std::tuple(lookup.nExit, lookup.strOut, lookup.strErr, TestsCounted()), stopped);

    CLoopbackHttpServer& silent = StartWeb(1, EMode::Silent, "");
    WriteData({"http://10.77.1.2/"});
    std::thread stopper([&] {
        while (silent.GetConnections() == 0)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(300ms);
        const auto tStart = std::chrono::steady_clock::now();
        m_lab.Run("ip netns pids " + m_strC + " | xargs -r kill -TERM");
        m_lab.Run("while [ -n \"$(ip netns pids " + m_strC + ")\" ]; do sleep 0.02; done");
        EXPECT_LT(std::chrono::steady_clock::now() - tStart, 1s);
    });
    const CRun run = RunCli(m_strRun);
    stopper.join();
    EXPECT_EQ(std::tuple(run.nExit, run.strOut, run.strErr, TestsCounted()), stopped);

    // A default route on a link without carrier is no connection: the message, no
    // host tested.
    ASSERT_TRUE(m_lab.Ip(Ns(2), "link set vh2 down")); // c's vc2 loses its carrier
    const CRun none = RunCli(m_strRun + " --cycles 1 --minute-ms 100");
    EXPECT_EQ(
        std::tuple(none.nExit, none.strOut, none.strErr),
        std::tuple(0, std::string(), "vantrelctl: " + std::string(NO_CONNECTION_TEXT) + "\n"));
}

// The history the runs leave beside the data file, read as the windows read it.
class HistoryLab : public EngineLab {
protected:
    static constexpr int64_t ALL = std::numeric_limits<int64_t>::max();
    // The history ids of the hosts WriteData made, in list order.
    std::vector<int64_t> Ids(CHistoryStore& store, const std::vector<std::string>& arrURLs) {
        EXPECT_EQ(store.Open(CHistoryStore::PathFor(m_strData)), CHistoryStore::EOpen::OK);
        std::vector<CHistoryStore::CHostKey> arrKeys;
        for (const std::string& strURL : arrURLs)
            arrKeys.push_back({std::to_string(arrKeys.size()), strURL});
        return store.Find(arrKeys);
    }
    // The file the next RunCli writes its standard output to, and its lines so
    // far.
    std::string NextOutput() const { return m_dir / ("out" + std::to_string(m_nRuns + 1)); }
    static size_t Lines(const std::string& strPath) {
        const std::string strText = ReadFileBytes(strPath);
        return static_cast<size_t>(std::ranges::count(strText, '\n'));
    }
    static time_t AwaitLines(const std::string& strPath, size_t nLines) {
        for (int i = 0; i < 3000 && Lines(strPath) < nLines; ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_GE(Lines(strPath), nLines);
        return time(nullptr);
    }
};

// Host 0 black-holed during cycles 2 and 3 of 5 is one outage from the first
// down test to the first up test after it; a 503 is down in every test with its
// status as the reason.
TEST_F(HistoryLab, ABlackHoledHostGivesOneOutageAndA503IsDownWithItsReason) {
    StartWeb(1, EMode::Reply, OK_REPLY);
    StartWeb(2, EMode::Reply, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    const std::vector<std::string> arrURLs{"http://10.77.1.2/", "http://10.77.2.2/busy"};
    WriteData(arrURLs);
    const std::string strOut = NextOutput();
    CRun run;
    std::thread engine([&] { run = RunCli(m_strRun + " --cycles 5 --minute-ms 1500"); });
    AwaitLines(strOut, 2);
    const time_t tHoleOn = time(nullptr);
    EXPECT_TRUE(m_lab.Ip(m_strC, "route add blackhole 10.77.1.2/32"));
    AwaitLines(strOut, 6);
    EXPECT_TRUE(m_lab.Ip(m_strC, "route del blackhole 10.77.1.2/32"));
    const time_t tHoleOff = time(nullptr);
    const time_t tFourth = AwaitLines(strOut, 8);
    engine.join();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "");

    CHistoryStore store;
    const std::vector<int64_t> arrIds = Ids(store, arrURLs);
    const std::vector<CTestRecord> arrHole = store.Tests(arrIds.at(0), 0, ALL);
    ASSERT_EQ(arrHole.size(), 5u);
    std::string strUps;
    for (const CTestRecord& test : arrHole)
        strUps += test.bUp ? "U" : "D";
    EXPECT_EQ(strUps, "UDDUU");
    const std::vector<COutage> arrOutages = store.Outages(arrIds[0], 0, ALL);
    ASSERT_EQ(arrOutages.size(), 1u);
    const COutage& outage = arrOutages[0];
    EXPECT_EQ(
        std::tuple(outage.tLastSeenUp, outage.tStart, outage.tEnd, outage.nTests, outage.strReason),
        std::tuple(arrHole[0].tWhen, arrHole[1].tWhen, arrHole[3].tWhen, 2,
                   std::string("no echo answered")));
    EXPECT_GE(outage.tStart, tHoleOn);
    EXPECT_LE(outage.tStart, tHoleOff);
    EXPECT_GE(outage.tEnd, tHoleOff);
    EXPECT_LE(outage.tEnd, tFourth);
    EXPECT_GE(outage.tEnd - outage.tStart, 2) << "two waits of 1.5 s";
    EXPECT_LE(outage.tEnd - outage.tStart, 6);
    // The same outage as vantrelctl tells it.
    const auto Utc = [](int64_t t) {
        const time_t tTime = static_cast<time_t>(t);
        char szTime[32] = {};
        std::strftime(szTime, sizeof szTime, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&tTime));
        return std::string(szTime);
    };
    const CRun outages = RunCli("outages --hosts 0 --data " + m_strData);
    EXPECT_EQ(std::tuple(outages.nExit, outages.strErr, outages.strOut),
              std::tuple(0, std::string(),
                         "host,name,start,end,duration_s,last_seen_up,tests,"
                         "reason,ended_by\n0,0," +
                             Utc(outage.tStart) + "," + Utc(outage.tEnd) + "," +
                             std::to_string(outage.tEnd - outage.tStart) + "," +
                             Utc(outage.tLastSeenUp) + ",2,no echo answered,answered again\n"));
    EXPECT_EQ(std::tuple(arrHole[1].nEchoesSent, arrHole[1].nEchoesAnswered, arrHole[1].nPingTenths,
                         arrHole[1].nHttpStatus, arrHole[1].nTotalTenths),
              std::tuple(4, 0, -1, 0, -1));

    // The 503: answered echoes and a response, timed, and down all the same.
    const std::vector<CTestRecord> arrBusy = store.Tests(arrIds[1], 0, ALL);
    ASSERT_EQ(arrBusy.size(), 5u);
    for (const CTestRecord& test : arrBusy) {
        EXPECT_EQ(std::tuple(test.bUp, test.strReason, test.nHttpStatus, test.nEchoesAnswered,
                             test.nFamily, test.nTlsTenths),
                  std::tuple(false, std::string("HTTP 503"), 503, 1, AF_INET, -1));
        EXPECT_GE(test.nPingTenths, 0);
        EXPECT_GE(test.nConnectTenths, test.nDnsTenths);
        EXPECT_GE(test.nFirstByteTenths, test.nConnectTenths);
        EXPECT_GE(test.nTotalTenths, test.nFirstByteTenths);
    }
    const std::vector<COutage> arrBusyOutages = store.Outages(arrIds[1], 0, ALL);
    ASSERT_EQ(arrBusyOutages.size(), 1u);
    EXPECT_EQ(
        std::tuple(arrBusyOutages[0].tStart, arrBusyOutages[0].tEnd, arrBusyOutages[0].strReason),
        std::tuple(arrBusy[0].tWhen, int64_t{0}, std::string("HTTP 503")));
}

// Echo replies that the link loses while the test waits: the first echo goes
// unanswered, the next one is, and the history counts both.
TEST_F(HistoryLab, EchoesLostOnTheLinkShowInTheCounts) {
    StartWeb(3, EMode::Reply, OK_REPLY);
    ASSERT_TRUE(m_lab.Exec(Ns(3), "sysctl -q net.ipv4.icmp_echo_ignore_all=1"));
    WriteData({"http://10.77.3.2/"});
    std::thread mend([&] {
        std::this_thread::sleep_for(2s); // within the first echo's 5 s
        m_lab.Exec(Ns(3), "sysctl -q net.ipv4.icmp_echo_ignore_all=0");
    });
    const CRun run = RunCli(m_strRun + " --cycles 1");
    mend.join();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, MatchesRegex("0\t0\tTesting - Up\t[^\n]+\n"));
    CHistoryStore store;
    const int64_t nId = Ids(store, {"http://10.77.3.2/"}).at(0);
    const CHistoryStore::CSummary summary = store.Summarize(nId, 0, ALL);
    EXPECT_EQ(
        std::tuple(summary.nTests, summary.nTestsUp, summary.nEchoesSent, summary.nEchoesAnswered),
        std::tuple(int64_t{1}, int64_t{1}, int64_t{2}, int64_t{1}));
}

// A certificate from the test's CA that expires in 3 days: one notice in three
// cycles, and its end of validity in the history as openssl states it.
TEST_F(HistoryLab, ACertificateExpiringIn3DaysGivesOneNotice) {
    ASSERT_TRUE(MakeCertificates("10.77.1.2", 3)) << "openssl cannot make the test certificates";
    const std::string strDir = m_dir.Path();
    StartPyWeb(1, "0.0.0.0", 443, "--cert " + strDir + "/srv.pem --key " + strDir + "/srv.key");
    const std::string strDates = m_dir / "dates";
    ASSERT_EQ(
        std::system(("d=$(openssl x509 -enddate -noout -in " + strDir +
                     "/srv.pem | cut -d= -f2) && date -u -d \"$d\" '+%s %b %-d, %Y' >" + strDates)
                        .c_str()),
        0);
    const std::string strDate = ReadFileBytes(strDates);
    const int64_t tExpiry = std::stoll(strDate);
    WriteSettings("AlertSystem=1\n");
    WriteData({"https://10.77.1.2/"});
    const CRun run =
        RunCli(m_strRun + " --cycles 3 --minute-ms 300", "env SSL_CERT_FILE=" + strDir + "/ca.pem");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "vantrelctl: The certificate of 10.77.1.2 expires in 3 days (" +
                              strDate.substr(strDate.find(' ') + 1,
                                             strDate.size() - 1 - strDate.find(' ') - 1) +
                              ").\n");
    CHistoryStore store;
    const std::vector<CTestRecord> arrTests =
        store.Tests(Ids(store, {"https://10.77.1.2/"}).at(0), 0, ALL);
    ASSERT_EQ(arrTests.size(), 3u);
    for (const CTestRecord& test : arrTests) {
        EXPECT_EQ(std::tuple(test.bUp, test.nHttpStatus, test.tCertExpiry),
                  std::tuple(true, 200, tExpiry));
        EXPECT_GT(test.nTlsTenths, test.nConnectTenths);
    }
}

// The data file and its history on a disk that fills up after the first cycle
// and has room again after the third: the tests go on, the user is told once,
// cycles 1 and 4 are kept.
TEST_F(HistoryLab, AFullDiskLosesTheHistoryNotTheTestsAndIsToldOnce) {
    const std::string strDisk = m_dir / "disk", strData = strDisk + "/hosts.dat";
    std::filesystem::create_directory(strDisk);
    ASSERT_TRUE(CNetnsLab::Run("mount -t tmpfs -o size=1m tmpfs " + strDisk));
    struct CUnmount {
        std::string strDir;
        ~CUnmount() { CNetnsLab::Run("umount -l " + strDir); }
    } unmount{strDisk};
    StartWeb(1, EMode::Reply, OK_REPLY);
    WriteData({"http://10.77.1.2/"});
    std::filesystem::copy_file(m_strData, strData);
    const std::string strOut = NextOutput();
    CRun run;
    std::thread engine(
        [&] { run = RunCli("run --data " + strData + " --cycles 4 --minute-ms 1000"); });
    AwaitLines(strOut, 1);
    std::this_thread::sleep_for(300ms); // the cycle's write
    (void)std::system(("dd if=/dev/zero of=" + strDisk + "/fill bs=4k 2>/dev/null").c_str());
    AwaitLines(strOut, 3);
    std::this_thread::sleep_for(300ms);
    std::filesystem::remove(strDisk + "/fill");
    engine.join();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, MatchesRegex("(0\t0\tTesting - Up\t[^\n]+\n){4}"));
    EXPECT_THAT(run.strErr, MatchesRegex("vantrelctl: The test history cannot be written: [^\n]+\n"
                                         "The tests go on, but their history is not kept.\n"));
    CHistoryStore store;
    ASSERT_EQ(store.Open(CHistoryStore::PathFor(strData)), CHistoryStore::EOpen::OK);
    EXPECT_EQ(store.CheckIntegrity(), "ok");
    const std::vector<int64_t> arrIds = store.Find({{"0", "http://10.77.1.2/"}});
    EXPECT_EQ(store.Tests(arrIds.at(0), 0, ALL).size(), 2u);
}

// kill -9 at three moments of running cycles: the database passes its integrity
// check each time and holds whole cycles only, all but at most the one in
// flight.
TEST_F(HistoryLab, KilledDuringCyclesTheHistoryStaysSoundAndLosesAtMostTheCycleInFlight) {
    for (int n : {1, 2, 3})
        StartWeb(n, EMode::Reply, OK_REPLY);
    const std::vector<std::string> arrURLs{"http://10.77.1.2/", "http://10.77.2.2/",
                                           "http://10.77.3.2/"};
    WriteData(arrURLs);
    size_t nPrinted = 0;
    for (const int nMs : {900, 1400, 2300}) {
        const std::string strOut = NextOutput();
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
            m_lab.Run("ip netns pids " + m_strC + " | xargs -r kill -9");
        });
        RunCli(m_strRun + " --minute-ms 50");
        killer.join();
        nPrinted += Lines(strOut);
        CHistoryStore store;
        const std::vector<int64_t> arrIds = Ids(store, arrURLs);
        EXPECT_EQ(store.CheckIntegrity(), "ok");
        size_t nRecorded = 0;
        for (const int64_t nId : arrIds)
            nRecorded += store.Tests(nId, 0, ALL).size();
        EXPECT_EQ(nRecorded % 3, 0u) << "whole cycles";
        EXPECT_LE(nRecorded, nPrinted);
        EXPECT_GE(nRecorded + 3, nPrinted) << "killed after " << nMs << " ms";
        EXPECT_GT(nRecorded, 0u);
        nPrinted = nRecorded; // the lost cycle's lines are not in the next run's count
    }
}

} // namespace

// Two vantage points (two runs with their own folders in c) scraped every
// second by a real Prometheus in c. Host h1 serves the web; 10.77.9.0/24 is
// black-holed.
class MetricsLab : public EngineLab {
protected:
    // Output of metrics_client.py run in c.
    std::string Client(const std::string& strArgs) {
        const std::string strOut = m_dir / ("client" + std::to_string(++m_nRuns));
        // Not Exec: it sends stdout to /dev/null.
        (void)std::system(("ip netns exec " + m_strC +
                           " /usr/bin/python3 " VANTREL_METRICS_CLIENT " " + strArgs + " >" +
                           strOut + " 2>/dev/null")
                              .c_str());
        return ReadFileBytes(strOut);
    }
    std::string Query(const std::string& strPromQL) {
        return Client("query http://127.0.0.1:9090 '" + strPromQL + "'");
    }
    // Waits up to a minute for the query to give strWanted; returns what it gave
    // last.
    std::string AwaitQuery(const std::string& strPromQL, const std::string& strWanted) {
        std::string strGot;
        for (int i = 0; i < 120 && (strGot = Query(strPromQL)) != strWanted; ++i)
            std::this_thread::sleep_for(500ms);
        return strGot;
    }
    long Cycles() { return std::stol("0" + Query("sum(vantrel_cycles_total)").substr(3)); }
};

TEST_F(MetricsLab, TwoLocationsReachPrometheusRightWithoutPasswordsAndIdleClientsDelayNoCycle) {
    if (!CNetnsLab::Run("command -v prometheus && command -v promtool"))
        GTEST_SKIP() << "needs prometheus and promtool (scripts/setup)";
    StartWeb(1, EMode::Reply, OK_REPLY);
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

    std::string strWanted;
    for (const auto& [pszHost, pszUp] :
         {std::pair{"Hole", "0"}, {"Locked", "1"}, {"Q\\\"uo\\\\te", "1"}, {"Up", "1"}})
        for (const char* pszLocation : {"east", "west"})
            strWanted += std::string("{\"host\": \"") + pszHost + "\", \"location\": \"" +
                         pszLocation + "\"} " + pszUp + "\n";
    EXPECT_EQ(AwaitQuery("sum by (location, host) (vantrel_host_up)", strWanted), strWanted)
        << ReadFileBytes(m_dir / "east/err") << ReadFileBytes(m_dir / "prometheus.log");

    // The run's own answers: a scrape promtool accepts, read-only, nothing but
    // /metrics.
    const std::string strScrape = Client("get http://127.0.0.1:9464/metrics");
    WriteFileBytes(m_dir / "scrape.txt", strScrape);
    EXPECT_TRUE(CNetnsLab::Run("promtool check metrics <" + m_dir / "scrape.txt" + " 2>&1"))
        << strScrape;
    for (const auto& [strArgs, pszStatus] : {std::pair{std::string("GET /metrics"), "200 None\n"},
                                             {"HEAD /metrics", "200 None\n"},
                                             {"POST /metrics", "405 GET, HEAD\n"},
                                             {"DELETE /metrics", "405 GET, HEAD\n"},
                                             {"GET /", "404 None\n"},
                                             {"GET /metrics/x", "404 None\n"}}) {
        const size_t nSpace = strArgs.find(' ');
        EXPECT_EQ(Client("status " + strArgs.substr(0, nSpace) + " http://127.0.0.1:9465" +
                         strArgs.substr(nSpace + 1)),
                  pszStatus)
            << strArgs;
    }

    // The password never leaves the run; its host is there under the URL without
    // it.
    const std::string strAll = Query("{__name__=~\"vantrel_.+\"}");
    EXPECT_THAT(strAll, Not(HasSubstr("pa55word")));
    EXPECT_THAT(strAll, Not(HasSubstr("watcher")));
    EXPECT_THAT(strAll, HasSubstr("\"url\": \"http://10.77.1.2/p\""));

    // 200 connections that send nothing: the cycles go on as before (one a
    // second: tests of a few milliseconds and a one-second interval), and scrapes
    // work again afterwards.
    const auto Window = [&](bool bHostile) {
        const auto tStart = std::chrono::steady_clock::now();
        const long nBefore = Cycles();
        if (bHostile)
            EXPECT_GE(std::stoi("0" + Client("idle 9464 200 6")), 32);
        else
            std::this_thread::sleep_for(6s);
        std::string strAfter;
        for (int i = 0; i < 40 && strAfter.empty(); ++i) // the hostile scrapes failed meanwhile
            if ((strAfter = Client("get http://127.0.0.1:9464/metrics")).empty())
                std::this_thread::sleep_for(250ms);
        EXPECT_THAT(strAfter, HasSubstr("vantrel_cycles_total{location=\"east\"}"));
        std::this_thread::sleep_for(2500ms); // Prometheus scrapes both again
        const long nCycles = Cycles() - nBefore;
        return nCycles /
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
