#include "core/hosts_file.h"
#include "core/test_files.h"
#include "core/vantrel_doc.h"
#include "platform/ping.h"
#include "testing/engine_fakes.h"
#include "testing/gui_thread_fakes.h"
#include "testing/host_probe.h"
#include "testing/system_clock.h"
#include "testing/test_commands.h"
#include "testing/test_engine.h"
#include "testing/test_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using ::testing::ElementsAre;

namespace {

constexpr time_t CYCLE_GAP = 300; // seconds the fake clock moves during each wait

CHost& AddHost(CVantrelDoc& doc, const std::string& strURL, int32_t nState = HOST_UNKNOWN) {
    auto* pHost = new CHost;
    pHost->m_strTestURL = strURL;
    pHost->m_bTesting = 1;
    pHost->m_nState = nState;
    doc.AddHost(pHost);
    return *pHost;
}

// The worker on the test's thread in a fake world.
class WorkerTest : public ::testing::Test {
protected:
    WorkerTest() { EXPECT_TRUE(m_doc.OnNewDocument(m_dir / "Vantrel.dat", CAppSettings())); }

    // Runs the worker until its nCycles-th wait; onWait(n) runs in the n-th wait.
    void RunCycles(int nCycles, const std::function<void(int)>& onWait = nullptr) {
        int nWaits = 0;
        m_world.m_onWait = [&](const CEvent& evStop, int64_t) {
            m_world.Advance(CYCLE_GAP);
            if (onWait)
                onWait(nWaits + 1);
            if (++nWaits >= nCycles)
                m_doc.m_hStopEvent.Set();
            return evStop.IsSet();
        };
        EXPECT_EQ(TestWorker(m_doc, {&m_world, &m_world, &m_world, &m_world, 1000, m_pRecorder}),
                  0u);
        m_world.m_onWait = nullptr;
        m_doc.m_hStopEvent.Reset();
    }

    CTempDir m_dir;
    CFakeWorld m_world;
    CVantrelDoc m_doc{m_world, nullptr};
    CFakeRecorder m_recorder{m_world};
    CHistoryRecorder* m_pRecorder = nullptr; // &m_recorder: the tests are recorded
};

// A host found down after it was up is back after two waits: one down alert, one up alert
// with the time since the test that found it down; an outage noticed before any up (after a
// start) gives neither.
TEST_F(WorkerTest, UpAgainFollowsOnlyADownAlert) {
    AddHost(m_doc, "http://h0.test/", HOST_UP);
    AddHost(m_doc, "http://h1.test/", HOST_UNKNOWN);
    for (const char* pszServer : {"h0.test", "h1.test"})
        m_world.SetServer(pszServer, {.bAnswers = false});
    RunCycles(3, [&](int nWait) {
        if (nWait == 2)
            for (const char* pszServer : {"h0.test", "h1.test"})
                m_world.SetServer(pszServer, {});
    });
    EXPECT_EQ(m_world.Get("alert "), std::vector<std::string>{"alert h0.test"});
    EXPECT_EQ(m_world.Get("up "), std::vector<std::string>{"up h0.test 600"});
    EXPECT_EQ(m_doc.m_arrHosts[0]->m_tDownSince, 0);
}

// One host per row, tested twice with the same outcome: the second test changes no state and
// raises no alert (two downs after an up give one alert; a first result down gives none).
TEST_F(WorkerTest, StateTable) {
    struct CRow {
        int nBefore, nAnswers, nStatus, nWebUp, nAfter, nAlert, nTestsUp, nEchoes, nHistory;
    } const arrRows[] = {
        {HOST_UNKNOWN, 1, 0, 1, HOST_UP, 0, 2, 2, 2},
        {HOST_UNKNOWN, 0, 0, 1, HOST_DOWN, 0, 0, 8, 0},
        {HOST_UNKNOWN, 1, 0, 0, HOST_DOWN, 0, 0, 2, 2}, // the echo's time is kept all the same
        {HOST_UP, 1, 0, 1, HOST_UP, 0, 2, 2, 2},
        {HOST_UP, 0, 0, 1, HOST_DOWN, 1, 0, 8, 0},
        {HOST_UP, 1, 0, 0, HOST_DOWN, 1, 0, 2, 2},
        {HOST_UP, 1, PING_STATUS_DEST_HOST_UNREACHABLE, 1, HOST_DOWN, 1, 0, 8, 0},
        {HOST_DOWN, 1, 0, 1, HOST_UP, 0, 2, 2, 2},
        {HOST_DOWN, 0, 0, 0, HOST_DOWN, 0, 0, 8, 0},
    };
    std::vector<std::string> arrAlerts;
    for (const CRow& row : arrRows) {
        const std::string strServer = "h" + std::to_string(&row - arrRows) + ".test";
        AddHost(m_doc, "http://" + strServer + "/", row.nBefore);
        m_world.SetServer(strServer, {true, row.nAnswers != 0, 30,
                                      static_cast<uint32_t>(row.nStatus), row.nWebUp != 0});
        if (row.nAlert)
            arrAlerts.push_back("alert " + strServer);
    }
    RunCycles(2);
    // The hosts of a cycle are tested at the same time: their alerts come in any order.
    std::vector<std::string> arrRaised = m_world.Get("alert ");
    std::ranges::sort(arrRaised);
    EXPECT_EQ(arrRaised, arrAlerts);
    for (const CRow& row : arrRows) {
        const CHost& host = *m_doc.m_arrHosts[&row - arrRows];
        const std::string strServer = "h" + std::to_string(&row - arrRows) + ".test";
        // The page is requested only after an answered echo.
        EXPECT_EQ(std::tuple(host.m_nState, host.m_nTests, host.m_nTestsUp,
                             m_world.Get("ping " + strServer + " ").size(),
                             m_world.Get("request http " + strServer + ":80 ").size(),
                             *host.m_pPingHistory, host.m_nPingTotal,
                             host.m_nPublishedPings.load()),
                  std::tuple(row.nAfter, 2, row.nTestsUp, size_t(row.nEchoes), size_t(row.nHistory),
                             std::vector<uint32_t>(size_t(row.nHistory), 30), 30 * row.nHistory,
                             uint32_t(row.nHistory))) // the published count is seen lock-free
            << strServer;
    }
}

// One host at a time: each unusable test URL ends its host's tests with its message, a name
// that does not resolve counts down with a notice, both shown with no lock held; a usable one
// is resolved, echoed and requested under the lock, and its row update and alert come after the
// lock is released.
TEST_F(WorkerTest, OneCycleInOrder) {
    m_doc.m_nConcurrentTests = 1;
    for (const char* pszURL : {"not a url", "http://nowhere.test/", "ftp://files.test/pub/"})
        AddHost(m_doc, pszURL).m_bNewRun = 0;
    AddHost(m_doc, "http://user:secret@www.alpha.test:8080/status?x=1", HOST_UP);
    m_world.SetServer("nowhere.test", {false});
    m_world.SetServer("www.alpha.test", {true, true, 15, 0, false});
    std::vector<std::string> arrSeen;
    m_world.m_onAdd = [&](const std::string& str) {
        const bool bLocked = std::ranges::any_of(
            m_doc.m_arrHosts, [](CHost* pHost) { return IsHeldByAnyone(*pHost->m_pMutex); });
        arrSeen.push_back(str + (bLocked ? " [locked]" : ""));
    };
    RunCycles(1);
    EXPECT_THAT(arrSeen,
                ElementsAre("open Vantrel https://www.vantrel.example/", "connected?", "connected?",
                            "box Cannot parse server URL:not a url\nThe tests will stop for this "
                            "host.",
                            "row 0", "resolve nowhere.test [locked]",
                            "box Test URL http://nowhere.test/ could not be resolved.\nThe host "
                            "counts as down and is looked up again at its next test.",
                            "row 1", "resolve files.test [locked]",
                            "box Unknown service type for URL:ftp://files.test/pub/\nThe tests "
                            "will stop for this host.",
                            "row 2", "resolve www.alpha.test [locked]",
                            "ping www.alpha.test 64 5000 32 0 0 [locked]",
                            "request http www.alpha.test:8080 /status?x=1 user secret [locked]",
                            "row 3", "alert www.alpha.test", "wait 5000"));
    for (int i : {0, 2})
        EXPECT_EQ(m_doc.m_arrHosts[i]->GetStatusText() +
                      std::to_string(m_doc.m_arrHosts[i]->m_bNewRun),
                  "Not Testing1");
    EXPECT_EQ(m_doc.m_arrHosts[1]->GetStatusText(), "Testing - Down");
}

// A name the resolver denies leaves testing on its third test in a row, with the message it
// always had; until then, and for a failing resolver or a name that resolved before, the host
// counts down each cycle with one notice per failing streak.
TEST_F(WorkerTest, NamesThatDoNotResolveAreTriedAgain) {
    struct CCase {
        const char* pszServer;
        bool bLookupFails, bResolvedBefore;
        std::vector<bool> arrResolves; // per cycle
        const char* pszStatus;
        int nTests, nNotices, nGoneBoxes, nAlerts;
    } const cases[] = {
        {"gone.test", false, false, {false, false, false, false}, "Not Testing", 2, 1, 1, 1},
        {"flaky.test", false, false, {false, false, true, false}, "Testing - Down", 4, 2, 0, 2},
        {"servfail.test", true, false, {false, false, false, false}, "Testing - Down", 4, 1, 0, 1},
        {"lapsed.test", false, true, {false, false, false, false}, "Testing - Down", 4, 1, 0, 1},
    };
    for (const CCase& c : cases)
        AddHost(m_doc, "http://" + std::string(c.pszServer) + "/", HOST_UP).m_bResolved =
            c.bResolvedBefore;
    const auto setCycle = [&](size_t nCycle) {
        for (const CCase& c : cases)
            m_world.SetServer(c.pszServer,
                              {.bResolves = c.arrResolves[nCycle], .bLookupFails = c.bLookupFails});
    };
    setCycle(0);
    RunCycles(4, [&](int nWait) {
        if (nWait < 4)
            setCycle(static_cast<size_t>(nWait));
    });
    for (const CCase& c : cases) {
        const CHost& host = *m_doc.m_arrHosts[static_cast<size_t>(&c - cases)];
        const std::string strURL = "http://" + std::string(c.pszServer) + "/";
        EXPECT_EQ(std::tuple(host.GetStatusText(), host.m_nTests,
                             m_world.Get("box " + CHostProbe::LookupFailedText(strURL)).size(),
                             m_world.Get("box " + CHostProbe::UnresolvedText(strURL)).size(),
                             m_world.Get("alert " + std::string(c.pszServer)).size()),
                  std::tuple(std::string(c.pszStatus), c.nTests, size_t(c.nNotices),
                             size_t(c.nGoneBoxes), size_t(c.nAlerts)))
            << c.pszServer;
    }
}

// A name with both families whose IPv4 echoes are not answered is tried over IPv6 in the same
// test; its ping time is the IPv6 one.
TEST_F(WorkerTest, DualStackFallsBackToIpv6) {
    struct CCase {
        CFakeWorld::CServer server;
        std::vector<std::string> arrEvents;
        const char* pszStatus;
        std::vector<uint32_t> arrHistory;
    } const cases[] = {
        {{.bIPv6 = true}, {"ping", "request"}, "Testing - Up", {20}},
        {{.bAnswers = false, .bIPv6 = true},
         {"ping", "ping", "ping", "ping", "ping6", "request6"},
         "Testing - Up",
         {22}},
        {{.bAnswers = false, .bIPv6 = true, .bAnswers6 = false},
         {"ping", "ping", "ping", "ping", "ping6", "ping6", "ping6", "ping6"},
         "Testing - Down",
         {}},
        {{.bIPv4 = false, .bIPv6 = true}, {"ping6", "request6"}, "Testing - Up", {22}},
    };
    for (const CCase& c : cases) {
        const std::string strServer = "d" + std::to_string(&c - cases) + ".test";
        AddHost(m_doc, "http://" + strServer + "/");
        m_world.SetServer(strServer, c.server);
    }
    RunCycles(1);
    for (const CCase& c : cases) {
        const std::string strServer = "d" + std::to_string(&c - cases) + ".test";
        std::vector<std::string> arrEvents;
        for (const std::string& str : m_world.Get())
            if (str.find(" " + strServer) != std::string::npos && !str.starts_with("resolve"))
                arrEvents.push_back(str.substr(0, str.find(' ')));
        const CHost& host = *m_doc.m_arrHosts[static_cast<size_t>(&c - cases)];
        EXPECT_EQ(std::tuple(arrEvents, host.GetStatusText(), *host.m_pPingHistory),
                  std::tuple(c.arrEvents, std::string(c.pszStatus), c.arrHistory))
            << strServer;
    }
}

// The hosts of a cycle are tested at once, at most the set number at a time. Each host sees
// the same events in the same order, and ends with the same statistics, as when the hosts are
// tested one after another.
TEST_F(WorkerTest, ConcurrentCycleKeepsEachHostsOrderAndStatistics) {
    constexpr int HOSTS = 12;
    struct CRun {
        std::vector<std::vector<std::string>> arrEvents; // per host
        std::vector<std::tuple<int, int, int, std::vector<uint32_t>>> arrStats;
        int nMaxInFlight = 0;
    };
    const auto run = [&](int nLimit) {
        CFakeWorld world;
        CVantrelDoc doc(world, nullptr);
        EXPECT_TRUE(doc.OnNewDocument(m_dir / ("c" + std::to_string(nLimit)), CAppSettings()));
        doc.m_nConcurrentTests = nLimit;
        for (int i = 0; i < HOSTS; ++i) {
            const std::string strServer = "h" + std::to_string(i) + ".test";
            AddHost(doc, "http://" + strServer + "/", i % 2 ? HOST_UP : HOST_DOWN);
            world.SetServer(strServer,
                            {true, i % 4 != 0, uint32_t(10 + i),
                             i % 4 == 2 ? PING_STATUS_DEST_HOST_UNREACHABLE : 0, i % 3 != 0});
        }
        // The first echo of each host waits (up to 5 s) until as many first echoes have begun
        // as may run at once: one host after another never gets there.
        std::mutex mtx;
        std::condition_variable cv;
        std::set<std::string> started;
        int nInFlight = 0;
        CRun result;
        const size_t nTogether = static_cast<size_t>(std::min(nLimit, HOSTS));
        world.m_onEcho = [&](const std::string& strHost, const CEvent&) {
            std::unique_lock lock(mtx);
            result.nMaxInFlight = std::max(result.nMaxInFlight, ++nInFlight);
            if (started.insert(strHost).second) {
                cv.notify_all();
                cv.wait_for(lock, std::chrono::seconds(5),
                            [&] { return started.size() >= nTogether; });
            }
            --nInFlight;
        };
        int nWaits = 0;
        world.m_onWait = [&](const CEvent&, int64_t) {
            world.Advance(CYCLE_GAP);
            return ++nWaits == 2;
        };
        EXPECT_EQ(TestWorker(doc, {&world, &world, &world, &world, 1000}), 0u);
        result.arrEvents.resize(HOSTS);
        for (const std::string& str : world.Get())
            for (int i = 0; i < HOSTS; ++i)
                if (str == "row " + std::to_string(i) ||
                    str.find("h" + std::to_string(i) + ".test") != std::string::npos)
                    result.arrEvents[i].push_back(str);
        for (const CHost* pHost : doc.m_arrHosts)
            result.arrStats.emplace_back(pHost->m_nState, pHost->m_nTests, pHost->m_nTestsUp,
                                         *pHost->m_pPingHistory);
        return result;
    };
    const CRun sequential = run(1);
    EXPECT_EQ(sequential.nMaxInFlight, 1);
    EXPECT_EQ(sequential.arrEvents[4],
              std::vector<std::string>(
                  {"resolve h4.test", "ping h4.test 64 5000 32 0 0", "ping h4.test 64 5000 32 0 0",
                   "ping h4.test 64 5000 32 0 0", "ping h4.test 64 5000 32 0 0", "row 4",
                   "resolve h4.test", "ping h4.test 64 5000 32 0 0", "ping h4.test 64 5000 32 0 0",
                   "ping h4.test 64 5000 32 0 0", "ping h4.test 64 5000 32 0 0", "row 4"}));
    for (const int nLimit : {4, 64}) {
        const CRun concurrent = run(nLimit);
        EXPECT_EQ(concurrent.nMaxInFlight, std::min(nLimit, HOSTS)) << nLimit;
        EXPECT_EQ(concurrent.arrEvents, sequential.arrEvents) << nLimit;
        EXPECT_EQ(concurrent.arrStats, sequential.arrStats) << nLimit;
    }
}

// A host whose lock the user interface holds (Edit Host) is passed over, however many hosts
// run at once; the others are tested, the cycle ends, and the host is tested once it is free.
TEST_F(WorkerTest, AHostHeldElsewhereDoesNotHoldUpTheCycle) {
    for (const char* pszServer : {"a.test", "held.test", "c.test"})
        AddHost(m_doc, "http://" + std::string(pszServer) + "/");
    for (const int nLimit : {1, 64}) {
        m_doc.m_nConcurrentTests = nLimit;
        CEvent evHeld, evRelease;
        std::thread editor([&] {
            std::lock_guard lock(*m_doc.m_arrHosts[1]->m_pMutex);
            evHeld.Set();
            evRelease.Wait(30000);
        });
        evHeld.Wait(30000);
        const size_t nBefore = m_world.Get("resolve held.test").size();
        RunCycles(2, [&](int nWait) {
            if (nWait == 1) {
                EXPECT_EQ(m_world.Get("resolve held.test").size(), nBefore);
                evRelease.Set();
                editor.join();
            }
        });
        EXPECT_EQ(m_world.Get("resolve held.test").size(), nBefore + 1) << nLimit;
        EXPECT_EQ(m_world.Get("resolve a.test").size(), m_world.Get("resolve c.test").size());
    }
    EXPECT_EQ(std::tuple(m_doc.m_arrHosts[0]->m_nTests, m_doc.m_arrHosts[1]->m_nTests),
              std::tuple(4, 2));
}

// The connection is checked before each cycle; the interval is read as each wait begins, and
// any interval a data file may hold gives a wait of 1 to 60 minutes (1000 ms a minute here).
TEST_F(WorkerTest, ConnectionGateAndLossAndTheIntervalReadAsEachWaitBegins) {
    AddHost(m_doc, "http://www.alpha.test/");
    AddHost(m_doc, "http://www.beta.test/");
    m_world.m_arrConnected = {false, true, true, false, false, true}; // gate twice, 6 cycles
    const int32_t arrIntervals[] = {160000000, INT32_MAX, 61, 60, 0, INT32_MIN};
    RunCycles(7, [&](int nWait) { // set mid-wait
        if (nWait < 7)
            m_doc.m_nIntervalMinutes = arrIntervals[nWait - 1];
    });
    EXPECT_EQ(m_world.Get("box "),
              std::vector<std::string>(2, std::string("box ") + NO_CONNECTION_TEXT));
    EXPECT_EQ(m_world.Get("ping ").size(), 8u);
    EXPECT_EQ(m_doc.m_nRunSeconds, 7 * CYCLE_GAP); // the disconnected wait counts as run time
    EXPECT_THAT(m_world.Get("wait "),
                ElementsAre("wait 5000", "wait 60000", "wait 60000", "wait 60000", "wait 60000",
                            "wait 1000", "wait 1000"));
}

// Counters a file may hold at their limit stay there as tests go on.
TEST_F(WorkerTest, CountersAtTheirLimitDoNotOverflow) {
    CHost& host = AddHost(m_doc, "http://www.alpha.test/");
    m_world.SetServer("www.alpha.test", {true, true, 30, 0, true});
    host.m_nTests = host.m_nTestsUp = host.m_nPingTotal = host.m_nSecondsTested = INT32_MAX;
    m_doc.m_nRunSeconds = INT32_MAX - 1;
    RunCycles(2);
    EXPECT_EQ(std::vector<int32_t>({host.m_nTests, host.m_nTestsUp, host.m_nPingTotal,
                                    host.m_nSecondsTested, m_doc.m_nRunSeconds}),
              std::vector<int32_t>(5, INT32_MAX));
    EXPECT_EQ(host.m_pPingHistory->size(), 2u);
    EXPECT_EQ(host.GetStatusText(), "Testing - Up");
}

TEST_F(WorkerTest, SecondsTestedAcrossRunsAndAStopDuringAnEchoOrRequestChangesNothing) {
    CHost& host = AddHost(m_doc, "http://www.alpha.test/");
    bool bStopInEcho = false;
    m_world.m_onAdd = [&](const std::string& str) {
        if (!str.starts_with("ping "))
            return;
        m_world.Advance(2); // each echo takes 2 s
        if (bStopInEcho)
            m_doc.m_hStopEvent.Set();
    };
    RunCycles(2);
    // The run's first test counts its own 2 s; the next, the time since the one before.
    EXPECT_EQ(host.m_nSecondsTested, 2 + CYCLE_GAP + 2);
    EXPECT_EQ(m_doc.m_nRunSeconds, 2 * (CYCLE_GAP + 2));
    m_world.Advance(10000); // stopped meanwhile: not tested time
    RunCycles(1);
    EXPECT_EQ(host.m_nSecondsTested, 2 + CYCLE_GAP + 2 + 2);
    bStopInEcho = true; // the echo is answered, but the stop came while it waited
    RunCycles(1);
    EXPECT_EQ(host.m_nSecondsTested, 2 + CYCLE_GAP + 2 + 2);
    EXPECT_EQ(host.m_nTestsUp, 3);
    EXPECT_EQ(host.m_bNewRun, 1); // the run ended
    // A stop during the web request leaves the host's statistics as they were too.
    bStopInEcho = false;
    m_world.m_onRequest = [&](const CEvent&) { m_doc.m_hStopEvent.Set(); };
    const size_t nRows = m_world.Get("row ").size();
    EXPECT_EQ(TestWorker(m_doc, {&m_world, &m_world, &m_world, &m_world, 1000}), 0u);
    EXPECT_EQ(m_world.Get("request ").size(), 4u);
    EXPECT_EQ(std::tuple(host.m_nTests, host.m_nState, host.m_pPingHistory->size(),
                         host.m_nPingTotal, m_world.Get("row ").size()),
              std::tuple(3, HOST_UP, size_t(3), 60, nRows));
    EXPECT_TRUE(m_world.Get("alert ").empty());
}

// What measures the time: the chosen method, or TCP connects to the request port when echoes
// are not permitted, with the hint shown once for all hosts and cycles; what is requested.
TEST_F(WorkerTest, PingMethodAndTheRequestPort) {
    // Credentials travel only over the scheme written: never for one we do not know.
    const char* const arrURLs[] = {"http://u:p@a.test:8080/x", "https://b.test/",
                                   "foo://u:p@c.test:99/"};
    const char* const arrRequests[] = {"request http a.test:8080 /x u p",
                                       "request https b.test:443 /  ",
                                       "request http c.test:80 /  "};
    const char* const arrConnects[] = {"connect a.test 8080 5000", "connect b.test 443 5000",
                                       "connect c.test 80 5000"};
    struct CCase {
        int nMethod;
        bool bPermitted, bConnects;
    } const cases[] = {{PING_METHOD_ICMP, true, false},
                       {PING_METHOD_TCP, true, true},
                       {PING_METHOD_ICMP, false, true},
                       {PING_METHOD_TCP, false, true}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.nMethod) + " permitted " + std::to_string(c.bPermitted));
        CFakeWorld world;
        CVantrelDoc doc(world, nullptr);
        ASSERT_TRUE(doc.OnNewDocument(m_dir / ("m" + std::to_string(&c - cases)), CAppSettings()));
        for (const char* pszURL : arrURLs)
            AddHost(doc, pszURL);
        doc.m_nPingMethod = c.nMethod;
        world.m_bEchoPermitted = c.bPermitted;
        int nWaits = 0;
        world.m_onWait = [&](const CEvent&, int64_t) { return ++nWaits == 2; };
        EXPECT_EQ(TestWorker(doc, {&world, &world, &world, &world, 1000}), 0u);
        std::vector<std::string> arrExpected;
        if (!c.bPermitted && c.nMethod == PING_METHOD_ICMP)
            arrExpected.push_back(std::string("box ") + ICMP_NOT_PERMITTED_TEXT);
        EXPECT_EQ(world.Get("box "), arrExpected);
        EXPECT_EQ(world.Get("ping ").size(), c.bConnects ? 0u : 6u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(world.Get(arrConnects[i]).size(), c.bConnects ? 2u : 0u) << arrURLs[i];
            EXPECT_EQ(world.Get(arrRequests[i]).size(), 2u) << arrURLs[i];
            // The connect's time (the fake's echo time + 1) is the ping time.
            EXPECT_EQ(*doc.m_arrHosts[i]->m_pPingHistory,
                      std::vector<uint32_t>(2, c.bConnects ? 21 : 20));
            EXPECT_EQ(doc.m_arrHosts[i]->m_nState, HOST_UP);
        }
    }
}

// How a test's answer reads, with 5xx counted down and with the old rule (every answer up).
TEST_F(WorkerTest, StatusRulesAndReasons) {
    using CServer = CFakeWorld::CServer;
    const std::tuple<CServer, const char*, const char*> arrRows[] = {
        {{.nHttpStatus = 200}, "Up 200 ", "Up 200 "},
        {{.nHttpStatus = 301}, "Up 301 ", "Up 301 "},
        {{.nHttpStatus = 404},
         "Up 404 answers 404: check the test URL",
         "Up 404 answers 404: check the test URL"},
        {{.nHttpStatus = 401},
         "Up 401 answers 401: check the test URL",
         "Up 401 answers 401: check the test URL"},
        {{.nHttpStatus = 500}, "Down 500 HTTP 500", "Up 500 "},
        {{.nHttpStatus = 503}, "Down 503 HTTP 503", "Up 503 "},
        {{.bWebUp = false}, "Down 0 connection refused", "Down 0 connection refused"},
        {{.bAnswers = false}, "Down 0 no echo answered", "Down 0 no echo answered"},
        {{.bResolves = false}, "Down 0 name not found", "Down 0 name not found"},
        {{.bResolves = false, .bLookupFails = true},
         "Down 0 name look-up failed",
         "Down 0 name look-up failed"},
    };
    for (size_t i = 0; i < std::size(arrRows); ++i) {
        const std::string strServer = "h" + std::to_string(i) + ".test";
        AddHost(m_doc, "http://" + strServer + "/").m_bResolved = 1;
        m_world.SetServer(strServer, std::get<0>(arrRows[i]));
    }
    for (const bool bServerErrorsDown : {true, false}) {
        m_doc.m_bServerErrorsDown = bServerErrorsDown;
        RunCycles(1);
        for (size_t i = 0; i < std::size(arrRows); ++i) {
            const CHost& host = *m_doc.m_arrHosts[i];
            const CTestRecord& last = host.m_lastTest;
            EXPECT_EQ((host.m_nState == HOST_UP ? "Up " : "Down ") +
                          std::to_string(last.nHttpStatus) + " " + last.strReason,
                      bServerErrorsDown ? std::get<1>(arrRows[i]) : std::get<2>(arrRows[i]))
                << i;
            EXPECT_EQ(last.bUp, host.m_nState == HOST_UP);
        }
    }
}

// Each cycle's finished tests go to the history in one write after the cycle, with their
// evidence; a test cut short by a stop is not among them. Hosts without an id get one.
TEST_F(WorkerTest, EachCycleIsWrittenOnceWithItsEvidence) {
    m_doc.m_nConcurrentTests = 1; // the hosts in list order: h0's test ends before h1's stop
    m_pRecorder = &m_recorder;
    CHost& known = AddHost(m_doc, "http://h0.test/");
    AddHost(m_doc, "https://h1.test/").m_nHistoryId = 0; // the store had none to give
    known.m_nHistoryId = 77;
    m_world.SetServer("h0.test", {.nRTT = 12, .nWebTenths = 100});
    m_world.SetServer(
        "h1.test", {.nRTT = 3, .nHttpStatus = 503, .nWebTenths = 40, .tCertExpiry = 1'800'000'000});
    const time_t tStart = m_world.m_tNow;
    const int arrWebTenths[] = {300, 200};
    RunCycles(3, [&](int nWait) {
        if (nWait <= 2)
            m_world.SetServer("h0.test", {.nRTT = 12, .nWebTenths = arrWebTenths[nWait - 1]});
    });
    // One write per cycle, after its tests and before its wait; one pruning in the run.
    std::vector<std::string> arrFlow;
    for (const std::string& str : m_world.Get())
        if (str.starts_with("write") || str.starts_with("wait") || str.starts_with("prune") ||
            str.starts_with("row") || str.starts_with("history"))
            arrFlow.push_back(str);
    const std::string strPrune = "prune " + std::to_string(tStart) + " 400";
    EXPECT_THAT(arrFlow, ElementsAre("row 0", "row 1", "write 2", strPrune, "wait 5000", "row 0",
                                     "row 1", "write 2", "wait 5000", "row 0", "row 1", "write 2",
                                     "wait 5000", "history closed"));
    ASSERT_EQ(m_recorder.m_arrCycles.size(), 3u);
    const CTestRecord& up = m_recorder.m_arrCycles[2][0];
    const CTestRecord& down = m_recorder.m_arrCycles[2][1];
    const int64_t tThird = tStart + 2 * CYCLE_GAP;
    EXPECT_EQ(
        std::tuple(up.nHostId, up.tWhen, up.bUp, up.strReason, up.nPingTenths, up.nMethod,
                   up.nFamily, up.nEchoesSent, up.nEchoesAnswered, up.nHttpStatus),
        std::tuple(77, tThird, true, std::string(), 120, PING_METHOD_ICMP, AF_INET, 1, 1, 200));
    EXPECT_EQ(std::tuple(up.nDnsTenths, up.nConnectTenths, up.nTlsTenths, up.nFirstByteTenths,
                         up.nTotalTenths, up.tCertExpiry),
              std::tuple(0, 66, -1, 200, 200, int64_t{0}));
    EXPECT_EQ(std::tuple(down.nHostId, down.bUp, down.strReason, down.nTlsTenths, down.tCertExpiry),
              std::tuple(int64_t{2}, false, std::string("HTTP 503"), 20, int64_t{1'800'000'000}));
    EXPECT_EQ(m_doc.m_arrHosts[1]->m_nHistoryId, 2);
    // The web response time is the median of the latest up tests: 100, 300, 200.
    EXPECT_EQ(known.m_nMedianResponseTenths, 200);
    EXPECT_EQ(m_doc.m_arrHosts[1]->m_nMedianResponseTenths, -1) << "no up test";
    EXPECT_EQ(known.m_lastTest.nTotalTenths, 200);

    // The next run starts from the history's times (100, 300, 200, then 1000: 300), and a test
    // stopped during its echo is neither counted nor written.
    m_world.SetServer("h0.test", {.nWebTenths = 1000});
    m_world.m_onEcho = [&](const std::string& strHost, const CEvent&) {
        if (strHost == "h1.test")
            m_doc.m_hStopEvent.Set();
    };
    RunCycles(1);
    EXPECT_EQ(known.m_nMedianResponseTenths, 300);
    ASSERT_EQ(m_recorder.m_arrCycles.size(), 4u);
    ASSERT_EQ(m_recorder.m_arrCycles[3].size(), 1u);
    EXPECT_EQ(m_recorder.m_arrCycles[3][0].nTotalTenths, 1000);
    EXPECT_EQ(m_doc.m_arrHosts[1]->m_nTests, 3);
}

// A disk that takes no history leaves the tests running and says so once, until a write works
// again; without a history nothing is written at all.
TEST_F(WorkerTest, AHistoryThatCannotBeWrittenIsToldOnce) {
    m_pRecorder = &m_recorder;
    CHost& host = AddHost(m_doc, "http://h0.test/");
    const std::string strBox = "box The test history cannot be written: the disk is full\nThe "
                               "tests go on, but their history is not kept.";
    m_recorder.m_bFull = true;
    RunCycles(3, [&](int nWait) { m_recorder.m_bFull = nWait != 1; });
    EXPECT_EQ(m_world.Get("box "), std::vector<std::string>(2, strBox));
    EXPECT_EQ(m_world.Get("write ").size(), 3u);
    EXPECT_EQ(host.m_nTests, 3);
    EXPECT_EQ(m_recorder.m_arrCycles.size(), 1u);
    m_recorder.m_bOpens = false;
    RunCycles(1);
    EXPECT_EQ(std::tuple(m_world.Get("write ").size(), host.m_nTests), std::tuple(3u, 4));
}

// A certificate within the warning days is told once a day per host; one further away, one
// over plain HTTP and a warning of 0 days are never.
TEST_F(WorkerTest, ACertificateAboutToExpireIsToldOnceADay) {
    const time_t tNow = m_world.m_tNow;
    const std::tuple<const char*, int64_t> arrHosts[] = {
        {"https://soon.test/", tNow + 3 * 86400 + 100},
        {"https://later.test/", tNow + 16 * 86400},
        {"http://plain.test/", tNow + 86400},
    };
    for (const auto& [pszURL, tExpiry] : arrHosts) {
        const std::string strURL = pszURL;
        AddHost(m_doc, strURL);
        m_world.SetServer(
            strURL.substr(strURL.find("//") + 2, strURL.size() - strURL.find("//") - 3),
            {.tCertExpiry = tExpiry});
    }
    RunCycles(3);
    EXPECT_EQ(m_world.Get("cert "), std::vector<std::string>{"cert soon.test 3"});
    m_world.Advance(86400 - 3 * CYCLE_GAP);
    RunCycles(1);
    EXPECT_EQ(m_world.Get("cert ").size(), 2u);
    m_doc.m_nCertWarningDays = 0;
    m_world.Advance(86400);
    RunCycles(1);
    EXPECT_EQ(m_world.Get("cert ").size(), 2u);
}

// The worker on its own thread with the real clock, in a fake world.
class TestEngine : public ::testing::Test {
protected:
    // An engine with these seams and a document over it; the hosts are added before the start.
    void Make(const CEngineSeams& seams, const std::vector<std::string>& arrURLs) {
        m_pEngine = std::make_unique<CTestEngine>(seams, &m_world);
        m_pDoc = std::make_unique<CVantrelDoc>(m_world, m_pEngine.get());
        for (const std::string& strURL : arrURLs)
            AddHost(*m_pDoc, strURL);
    }
    bool Start() { return m_pDoc->OnNewDocument(m_dir / "Vantrel.dat", CAppSettings()); }
    // Polls fnDone every millisecond for up to 5 s.
    static bool WaitUntil(const std::function<bool()>& fnDone) {
        for (int i = 0; i < 5000 && !fnDone(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fnDone();
    }

    CTempDir m_dir;
    CFakeWorld m_world;
    CSystemClock m_clock;
    std::unique_ptr<CTestEngine> m_pEngine;
    std::unique_ptr<CVantrelDoc> m_pDoc;
};

// Start tests ends the wait at once; a shorter interval ends it at the new length counted from
// its start; a stop ends it within a fraction of a second.
TEST_F(TestEngine, WakesForStartedHostsAndAShorterInterval) {
    using namespace std::chrono;
    Make({&m_world, &m_world, &m_world, &m_clock, 1000}, {"http://www.alpha.test/"});
    CVantrelDoc& doc = *m_pDoc;
    doc.m_nIntervalMinutes = 60; // a minute is a second here: the wait is 60 s
    std::vector<steady_clock::time_point> arrTests;
    std::mutex mtx;
    m_world.m_onAdd = [&](const std::string& str) {
        if (str.starts_with("row ")) {
            std::lock_guard lock(mtx);
            arrTests.push_back(steady_clock::now());
        }
    };
    const auto waitForTests = [&](size_t n) {
        return WaitUntil([&] { return std::lock_guard(mtx), arrTests.size() >= n; });
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(waitForTests(1));
    std::this_thread::sleep_for(milliseconds(300));
    const auto tStart = steady_clock::now();
    StartTestsOnHosts(doc, {0}, &m_world, nullptr);
    ASSERT_TRUE(waitForTests(2));
    EXPECT_LT(arrTests[1] - tStart, milliseconds(500));

    // The next wait began at the second test; 2 s from then, set 1.5 s into it.
    std::this_thread::sleep_for(milliseconds(1500) - (steady_clock::now() - arrTests[1]));
    doc.m_nIntervalMinutes = 2;
    doc.m_hWakeEvent.Set();
    ASSERT_TRUE(waitForTests(3));
    EXPECT_GE(arrTests[2] - arrTests[1], milliseconds(2000));
    EXPECT_LT(arrTests[2] - arrTests[1], milliseconds(2400));

    doc.m_nIntervalMinutes = 60;
    std::this_thread::sleep_for(milliseconds(300));
    const auto tStop = steady_clock::now();
    doc.StopTests();
    EXPECT_LT(steady_clock::now() - tStop, milliseconds(300));
    EXPECT_FALSE(waitForTests(4)) << "no test after the stop";
}

// The worker on its thread shows each unresolvable host's notice, with no host lock held. The
// stop command stops the worker first, and StopTests serves the boxes while it waits for the
// worker, or both wait for ever.
TEST_F(TestEngine, StopCommandAndStopTestsServeTheWorkersBoxes) {
    CWatchdog watchdog(std::chrono::seconds(30), "a wait behind the worker's box");
    Make({&m_world, &m_world, nullptr, &m_clock}, {"http://lost.test/", "http://lost.test/again"});
    CVantrelDoc& doc = *m_pDoc;
    m_world.SetServer("lost.test", {false});
    m_world.m_onAdd = [&](const std::string& str) { // a box stays open until it is served
        if (!str.starts_with("box "))
            return;
        m_world.m_evServed.Reset();
        m_world.m_evServed.Wait(60000);
        m_world.Add("closed");
    };
    const auto boxes = [&] { return m_world.Get("box ").size(); };
    ASSERT_TRUE(Start());
    while (boxes() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    size_t nClosedWhenLocked = 0, nShownWhenLocked = 0;
    StopTestsOnHosts(doc, {0}, &m_world, [&](int) {
        nClosedWhenLocked = m_world.Get("closed").size();
        nShownWhenLocked = boxes();
    });
    // The command stopped the worker before it took a lock, serving every box meanwhile; the
    // worker started again shows host 1's notice anew.
    EXPECT_EQ(nClosedWhenLocked, nShownWhenLocked);
    while (boxes() < nShownWhenLocked + 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    doc.StopTests();
    EXPECT_EQ(m_world.Get("closed").size(), nShownWhenLocked + 1);
    EXPECT_FALSE(m_pEngine->IsRunning());
    EXPECT_FALSE(doc.m_hStopEvent.IsSet()) << "the next worker must start with it clear";
    EXPECT_EQ(doc.m_arrHosts[0]->GetStatusText() + ", " + doc.m_arrHosts[1]->GetStatusText(),
              "Not Testing, Testing - Down");
}

// Stop tests while another host's echo waits for an answer that never comes: the command is
// done at once, as it stops the worker before it takes a lock. The held test is cut short and
// not counted; the third host's run goes on, and the file holds the stopped host.
TEST_F(TestEngine, StopTestsDoesNotWaitForAnotherHostsTest) {
    using namespace std::chrono;
    CWatchdog watchdog(seconds(30), "stop tests behind an echo that never ends");
    Make({&m_world, &m_world, &m_world, &m_clock, 1000},
         {"http://held.test/", "http://stopped.test/", "http://kept.test/"});
    CVantrelDoc& doc = *m_pDoc;
    doc.m_nIntervalMinutes = 60;
    CEvent evHeld;
    m_world.m_onEcho = [&](const std::string& strHost, const CEvent& evStop) {
        if (strHost == "held.test")
            evHeld.Set(), evStop.Wait(60000);
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(evHeld.Wait(10000));
    WaitUntil([&] { return !m_world.Get("row 1").empty() && !m_world.Get("row 2").empty(); });
    std::string strWhenChanged;
    const auto tStart = steady_clock::now();
    StopTestsOnHosts(doc, {1}, &m_world, [&](int) {
        strWhenChanged = std::to_string(doc.m_arrHosts[0]->m_nTests) +
                         std::to_string(doc.m_arrHosts[2]->m_nTests) +
                         std::to_string(doc.m_arrHosts[2]->m_bNewRun);
    });
    EXPECT_LT(steady_clock::now() - tStart, milliseconds(500));
    EXPECT_EQ(strWhenChanged, "010"); // the held and the kept host's tests; the kept run goes on
    EXPECT_TRUE(m_pEngine->IsRunning());
    std::vector<CHost*> arrStored;
    int32_t nRun = 0, nInterval = 0;
    CHostsFile::Load(m_dir / "Vantrel.dat", arrStored, nRun, nInterval);
    std::string strTesting;
    for (CHost* pHost : arrStored)
        strTesting += std::to_string(pHost->m_bTesting), delete pHost;
    EXPECT_EQ(strTesting, "101");
    doc.StopTests();
}

// Starts, stops, edits and removals while the worker tests 20 hosts at once, cycle after cycle
// (also run under ThreadSanitizer): nothing deadlocks, the other hosts are tested while one is
// held by an edit, the edited host is tested with its new URL, and a removed host is never
// tested again.
TEST_F(TestEngine, StartsStopsEditsAndRemovalsInFlight) {
    using namespace std::chrono;
    CWatchdog watchdog(seconds(120), "the worker under starts, stops, edits and removals");
    std::vector<std::string> arrURLs;
    for (int i = 0; i < 20; ++i)
        arrURLs.push_back("http://h" + std::to_string(i) + ".test/");
    Make({&m_world, &m_world, &m_world, &m_clock, 1}, arrURLs); // 5 ms between cycles
    CVantrelDoc& doc = *m_pDoc;
    m_world.m_onEcho = [](const std::string&, const CEvent&) {
        std::this_thread::sleep_for(milliseconds(1));
    };
    const auto moreTests = [&](const std::string& strServer, size_t nMore) {
        const size_t nWanted = m_world.Get("resolve " + strServer).size() + nMore;
        return WaitUntil([&] { return m_world.Get("resolve " + strServer).size() >= nWanted; });
    };
    ASSERT_TRUE(Start());
    std::vector<std::pair<std::string, size_t>> arrRemoved;
    for (int nRound = 0; nRound < 5; ++nRound) {
        StopTestsOnHosts(doc, {1, 2}, &m_world, nullptr);
        StartTestsOnHosts(doc, {1, 2}, &m_world, nullptr);
        const std::string strEdited = "edited" + std::to_string(nRound) + ".test";
        {
            std::lock_guard lock(*doc.m_arrHosts[3]->m_pMutex);
            doc.m_arrHosts[3]->m_strTestURL = "http://" + strEdited + "/";
            EXPECT_TRUE(moreTests("h0.test", 2)) << "others are tested while host 3 is held";
        }
        EXPECT_TRUE(moreTests(strEdited, 1));
        doc.StopTests();
        const std::string strServer = doc.m_arrHosts.back()->m_strTestURL.substr(
            7, doc.m_arrHosts.back()->m_strTestURL.size() - 8);
        arrRemoved.emplace_back(strServer, m_world.Get("resolve " + strServer).size());
        doc.RemoveHost(static_cast<int>(doc.m_arrHosts.size()) - 1);
        doc.StartTests();
        EXPECT_TRUE(moreTests("h0.test", 1));
    }
    doc.StopTests();
    for (const auto& [strServer, nTests] : arrRemoved)
        EXPECT_EQ(m_world.Get("resolve " + strServer).size(), nTests) << strServer;
    EXPECT_EQ(doc.m_arrHosts.size(), 15u);
}

} // namespace
