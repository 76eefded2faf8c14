#include "core/hosts_file.h"
#include "core/test_files.h"
#include "core/vantrel_doc.h"
#include "platform/ping.h"
#include "testing/engine_fakes.h"
#include "testing/host_probe.h"
#include "testing/system_clock.h"
#include "testing/test_commands.h"
#include "testing/test_engine.h"
#include "testing/test_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

using ::testing::ElementsAre;

namespace {

constexpr time_t CYCLE_GAP = 300; // seconds the fake clock moves during each wait

std::string Server(size_t i) {
    return "h" + std::to_string(i) + ".test";
}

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
        m_doc.m_hStopEvent.Reset();
    }

    CTempDir m_dir;
    CFakeWorld m_world;
    CVantrelDoc m_doc{m_world, nullptr};
    CFakeRecorder m_recorder{m_world};
    CHistoryRecorder* m_pRecorder = nullptr; // &m_recorder: the tests are recorded
};

// One host per row, tested twice with the same outcome, at most 3 at a time: the second test
// changes no state and raises no alert (two downs after an up give one alert; a first result
// down gives none).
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
    for (const CRow& row : arrRows) {
        AddHost(m_doc, "http://" + Server(&row - arrRows) + "/", row.nBefore);
        m_world.SetServer(
            Server(&row - arrRows),
            {true, row.nAnswers != 0, 30, static_cast<uint32_t>(row.nStatus), row.nWebUp != 0});
    }
    m_doc.m_nConcurrentTests = 3;
    std::mutex mtx;
    std::condition_variable cv;
    int nBegun = 0, nInFlight = 0, nMaxInFlight = 0;
    m_world.m_onEcho = [&](const std::string&, const CEvent&) { // the first 3 wait for a 4th
        std::unique_lock lock(mtx);
        nMaxInFlight = std::max(nMaxInFlight, ++nInFlight);
        ++nBegun;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return nBegun > 3; });
        --nInFlight;
    };
    RunCycles(2);
    EXPECT_EQ(nMaxInFlight, 3);
    for (const CRow& row : arrRows) {
        const CHost& host = *m_doc.m_arrHosts[&row - arrRows];
        const std::string strServer = Server(&row - arrRows);
        // The page is requested only after an answered echo.
        EXPECT_EQ(std::tuple(host.m_nState, host.m_nTests, host.m_nTestsUp,
                             m_world.Get("ping " + strServer + " ").size(),
                             m_world.Get("request http " + strServer + ":80 ").size(),
                             *host.m_pPingHistory, host.m_nPingTotal, host.m_nPublishedPings.load(),
                             m_world.Get("alert " + strServer).size()),
                  std::tuple(row.nAfter, 2, row.nTestsUp, size_t(row.nEchoes), size_t(row.nHistory),
                             std::vector<uint32_t>(size_t(row.nHistory), 30), 30 * row.nHistory,
                             uint32_t(row.nHistory), size_t(row.nAlert))) // published: lock-free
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
    AddHost(m_doc, "foo://u:p@c.test:99/"); // no credentials for a scheme we do not know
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
                            "row 3", "alert www.alpha.test", "resolve c.test [locked]",
                            "ping c.test 64 5000 32 0 0 [locked]",
                            "request http c.test:80 /   [locked]", "row 4", "wait 5000"));
    std::string strStates;
    for (int i : {0, 1, 2})
        strStates += m_doc.m_arrHosts[i]->GetStatusText() + "," +
                     std::to_string(m_doc.m_arrHosts[i]->m_bNewRun) + " ";
    EXPECT_EQ(strStates, "Not Testing,1 Testing - Down,1 Not Testing,1 "); // run ended
}

// A name the resolver denies leaves testing on its third test in a row, with the message it
// always had; until then, and for a failing resolver or a name that resolved before, the host
// counts down each cycle with one notice per failing streak.
TEST_F(WorkerTest, NamesThatDoNotResolveAreTriedAgain) {
    struct CCase {
        const char *pszServer, *pszResolves; // per cycle: 'y' resolves
        bool bLookupFails, bResolvedBefore;
        const char* pszStatus;
        int nTests, nNotices, nGoneBoxes, nAlerts;
    } const cases[] = {
        {"gone.test", "nnnn", false, false, "Not Testing", 2, 1, 1, 1},
        {"flaky.test", "nnyn", false, false, "Testing - Down", 4, 2, 0, 2},
        {"servfail.test", "nnnn", true, false, "Testing - Down", 4, 1, 0, 1},
        {"lapsed.test", "nnnn", false, true, "Testing - Down", 4, 1, 0, 1},
    };
    for (const CCase& c : cases)
        AddHost(m_doc, "http://" + std::string(c.pszServer) + "/", HOST_UP).m_bResolved =
            c.bResolvedBefore;
    const auto setCycle = [&](int nCycle) {
        for (const CCase& c : cases)
            m_world.SetServer(c.pszServer, {.bResolves = c.pszResolves[nCycle] == 'y',
                                            .bLookupFails = c.bLookupFails});
    };
    setCycle(0);
    RunCycles(4, setCycle); // in the 4th wait: past the cycles, no name resolves
    for (const CCase& c : cases) {
        const CHost& host = *m_doc.m_arrHosts[static_cast<size_t>(&c - cases)];
        const std::string strURL = host.m_strTestURL;
        EXPECT_EQ(std::tuple(host.GetStatusText(), host.m_nTests,
                             m_world.Get("box " + CHostProbe::LookupFailedText(strURL)).size(),
                             m_world.Get("box " + CHostProbe::UnresolvedText(strURL)).size(),
                             m_world.Get("alert " + std::string(c.pszServer)).size()),
                  std::tuple(std::string(c.pszStatus), c.nTests, size_t(c.nNotices),
                             size_t(c.nGoneBoxes), size_t(c.nAlerts)))
            << c.pszServer;
    }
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

// The run's first test counts its own time; the next, the time since the one before. Time
// stopped or a clock set back is no tested time, and a stop while an echo waits changes
// nothing. Counters a file may hold at their limit stay there.
TEST_F(WorkerTest, SecondsTestedAndCountersAtTheirLimit) {
    m_doc.m_nConcurrentTests = 1;
    CHost& host = AddHost(m_doc, "http://a.test/");
    CHost& full = AddHost(m_doc, "http://full.test/");
    full.m_nTests = full.m_nTestsUp = full.m_nPingTotal = full.m_nSecondsTested = INT32_MAX;
    m_doc.m_nRunSeconds = INT32_MAX - 1;
    bool bStopInEcho = false;
    m_world.m_onEcho = [&](const std::string& strHost, const CEvent&) {
        if (strHost == "a.test")
            m_world.Advance(2); // its echo takes 2 s
        if (bStopInEcho)
            m_doc.m_hStopEvent.Set();
    };
    RunCycles(2);
    EXPECT_EQ(std::vector<int32_t>({full.m_nTests, full.m_nTestsUp, full.m_nPingTotal,
                                    full.m_nSecondsTested, m_doc.m_nRunSeconds}),
              std::vector<int32_t>(5, INT32_MAX));
    EXPECT_EQ(std::tuple(full.m_pPingHistory->size(), host.m_nSecondsTested),
              std::tuple(size_t(2), 2 + CYCLE_GAP + 2));
    m_world.Advance(10000);
    RunCycles(2, [&](int) { m_world.Advance(-3 * CYCLE_GAP); }); // the clock set back
    EXPECT_EQ(host.m_nSecondsTested, 2 + CYCLE_GAP + 2 + 2);
    bStopInEcho = true; // the echo is answered, but the stop came while it waited
    RunCycles(1);
    EXPECT_EQ(std::tuple(host.m_nSecondsTested, host.m_nTests, host.m_nTestsUp, host.m_bNewRun),
              std::tuple(2 + CYCLE_GAP + 2 + 2, 4, 4, 1));
}

// How a test's answer reads, with 5xx counted down and with the old rule (every answer up).
TEST_F(WorkerTest, StatusRulesAndReasons) {
    using CServer = CFakeWorld::CServer;
    const std::tuple<CServer, const char*, const char*> arrRows[] = {
        {{.nHttpStatus = 200}, "Up 200 ", "Up 200 "},
        {{.nHttpStatus = 301}, "Up 301 ", "Up 301 "},
        {{.nHttpStatus = 404}, "Up 404 answers 404: check the test URL", nullptr},
        {{.nHttpStatus = 401}, "Up 401 answers 401: check the test URL", nullptr},
        {{.nHttpStatus = 500}, "Down 500 HTTP 500", "Up 500 "},
        {{.nHttpStatus = 503}, "Down 503 HTTP 503", "Up 503 "},
        {{.bWebUp = false}, "Down 0 connection refused", nullptr},
        {{.bAnswers = false}, "Down 0 no echo answered", nullptr},
        {{.bResolves = false}, "Down 0 name not found", nullptr},
        {{.bResolves = false, .bLookupFails = true}, "Down 0 name look-up failed", nullptr},
    }; // nullptr: the same under either rule
    for (size_t i = 0; i < std::size(arrRows); ++i) {
        AddHost(m_doc, "http://" + Server(i) + "/").m_bResolved = 1;
        m_world.SetServer(Server(i), std::get<0>(arrRows[i]));
    }
    for (const bool bServerErrorsDown : {true, false}) {
        m_doc.m_bServerErrorsDown = bServerErrorsDown;
        RunCycles(1);
        for (size_t i = 0; i < std::size(arrRows); ++i) {
            const CHost& host = *m_doc.m_arrHosts[i];
            const auto& [server, pszDown, pszOld] = arrRows[i];
            EXPECT_EQ((host.m_nState == HOST_UP ? "Up " : "Down ") +
                          std::to_string(host.m_lastTest.nHttpStatus) + " " +
                          host.m_lastTest.strReason,
                      bServerErrorsDown || !pszOld ? pszDown : pszOld)
                << i;
            EXPECT_EQ(host.m_lastTest.bUp, host.m_nState == HOST_UP);
        }
    }
}

// Each cycle's tests go to the history in one write after the cycle; a host without an id gets
// one. The web response time is the median of the latest up tests, also those of earlier runs;
// a test cut short by a stop is neither counted nor written.
TEST_F(WorkerTest, EachCycleIsWrittenOnceAndTheMedianResponseTime) {
    m_doc.m_nConcurrentTests = 1; // in list order: h0's test ends before h1's stop
    m_pRecorder = &m_recorder;
    CHost& known = AddHost(m_doc, "http://h0.test/");
    AddHost(m_doc, "https://h1.test/").m_nHistoryId = 0; // the store had none to give
    known.m_nHistoryId = 77;
    m_world.SetServer("h1.test", {.nHttpStatus = 503});
    const int arrWebTenths[] = {100, 300, 200, 1000};
    const auto setWeb = [&](int nCycle) {
        m_world.SetServer("h0.test", {.nWebTenths = arrWebTenths[nCycle]});
    };
    setWeb(0);
    RunCycles(3, setWeb);
    std::vector<std::string> arrFlow;
    for (const std::string& str : m_world.Get())
        if (str.find(".test") == std::string::npos && !str.starts_with("co") &&
            !str.starts_with("open"))
            arrFlow.push_back(str);
    EXPECT_THAT(arrFlow, ElementsAre("row 0", "row 1", "write 2", "prune 1700000000 400",
                                     "wait 5000", "row 0", "row 1", "write 2", "wait 5000", "row 0",
                                     "row 1", "write 2", "wait 5000", "history closed"));
    const std::vector<CTestRecord>& arrLast = m_recorder.m_arrCycles.back();
    EXPECT_EQ(std::tuple(m_recorder.m_arrCycles.size(), arrLast[0].nHostId, arrLast[1].nHostId,
                         arrLast[1].strReason, m_doc.m_arrHosts[1]->m_nHistoryId),
              std::tuple(3u, 77, 2, std::string("HTTP 503"), 2));
    EXPECT_EQ(
        std::tuple(known.m_nMedianResponseTenths, m_doc.m_arrHosts[1]->m_nMedianResponseTenths),
        std::tuple(200, -1)); // of 100, 300, 200; h1 was never up
    m_world.m_onEcho = [&](const std::string& strHost, const CEvent&) {
        if (strHost == "h1.test")
            m_doc.m_hStopEvent.Set();
    };
    RunCycles(1); // 100, 300, 200, 1000
    EXPECT_EQ(std::tuple(known.m_nMedianResponseTenths, m_recorder.m_arrCycles.size(),
                         m_recorder.m_arrCycles.back().size(), m_doc.m_arrHosts[1]->m_nTests),
              std::tuple(300, 4u, 1u, 3));
}

// A host found down after it was up is back two waits later: one down alert, one up alert with
// the time since the test that found it down; an outage before any up gives neither. A
// certificate within the warning days is told once a day per host; one further away, one over
// plain HTTP and a warning of 0 days are never.
TEST_F(WorkerTest, ACertificateAndAnOutageAreToldOnce) {
    AddHost(m_doc, "http://h0.test/", HOST_UP);
    AddHost(m_doc, "http://h1.test/", HOST_UNKNOWN);
    const time_t tNow = m_world.m_tNow;
    const std::tuple<const char*, const char*, int64_t> arrHosts[] = {
        {"https://soon.test/", "soon.test", tNow + 3 * 86400 + 100},
        {"https://later.test/", "later.test", tNow + 16 * 86400},
        {"http://plain.test/", "plain.test", tNow + 86400}};
    for (const auto& [pszURL, pszServer, tExpiry] : arrHosts) {
        AddHost(m_doc, pszURL);
        m_world.SetServer(pszServer, {.tCertExpiry = tExpiry});
    }
    const auto setAnswers = [&](bool bAnswers) {
        for (const char* pszServer : {"h0.test", "h1.test"})
            m_world.SetServer(pszServer, {.bAnswers = bAnswers});
    };
    setAnswers(false);
    RunCycles(3, [&](int nWait) { setAnswers(nWait >= 2); });
    EXPECT_EQ(std::tuple(m_world.Get("alert "), m_world.Get("up "), m_world.Get("cert ")),
              std::tuple(std::vector<std::string>{"alert h0.test"},
                         std::vector<std::string>{"up h0.test 600"},
                         std::vector<std::string>{"cert soon.test 3"}));
    EXPECT_EQ(m_doc.m_arrHosts[0]->m_tDownSince, 0);
    m_world.Advance(86400 - 3 * CYCLE_GAP);
    RunCycles(1);
    EXPECT_EQ(m_world.Get("cert ").size(), 2u);
    m_doc.m_nCertWarningDays = 0;
    m_world.Advance(86400);
    RunCycles(1);
    EXPECT_EQ(m_world.Get("cert ").size(), 2u);
}

// Stop tests on the worker's thread while another host's echo waits for an answer that never
// comes: the command is done at once, as it stops the worker before it takes a lock. The held
// test is cut short and not counted; the third host's run goes on, and the file holds the
// stopped host.
TEST(TestEngine, StopTestsDoesNotWaitForAnotherHostsTest) {
    using namespace std::chrono;
    CTempDir dir;
    CFakeWorld world;
    CSystemClock clock;
    CEvent evHeld;
    world.m_onEcho = [&](const std::string& strHost, const CEvent& evStop) {
        if (strHost == "held.test")
            evHeld.Set(), evStop.Wait(60000);
    };
    CTestEngine engine({&world, &world, &world, &clock, 1000}, &world);
    CVantrelDoc doc(world, &engine);
    for (const char* pszServer : {"held", "stopped", "kept"})
        AddHost(doc, "http://" + std::string(pszServer) + ".test/");
    ASSERT_TRUE(doc.OnNewDocument(dir / "Vantrel.dat", CAppSettings()));
    ASSERT_TRUE(evHeld.Wait(10000));
    for (int i = 0; i < 5000 && (world.Get("row 1").empty() || world.Get("row 2").empty()); ++i)
        std::this_thread::sleep_for(milliseconds(1));
    std::string strWhenChanged;
    const auto tStart = steady_clock::now();
    StopTestsOnHosts(doc, {1}, &world, [&](int) {
        strWhenChanged = std::to_string(doc.m_arrHosts[0]->m_nTests) +
                         std::to_string(doc.m_arrHosts[2]->m_nTests) +
                         std::to_string(doc.m_arrHosts[2]->m_bNewRun);
    });
    EXPECT_LT(steady_clock::now() - tStart, milliseconds(500));
    EXPECT_EQ(strWhenChanged, "010"); // the held and the kept host's tests; the kept run goes on
    EXPECT_TRUE(engine.IsRunning());
    std::vector<CHost*> arrStored;
    int32_t nRun = 0, nInterval = 0;
    CHostsFile::Load(dir / "Vantrel.dat", arrStored, nRun, nInterval);
    std::string strTesting;
    for (CHost* pHost : arrStored)
        strTesting += std::to_string(pHost->m_bTesting), delete pHost;
    EXPECT_EQ(strTesting, "101");
    doc.StopTests();
    EXPECT_FALSE(doc.m_hStopEvent.IsSet()) << "the next worker must start with it clear";
}

// Starts, stops, edits and removals while the worker runs: the others are tested while one host
// is held, an edited address is tested, and a removed host is never tested again.
TEST(TestEngine, StartsStopsEditsAndRemovalsInFlight) {
    using namespace std::chrono;
    CTempDir dir;
    CFakeWorld world;
    CSystemClock clock;
    world.m_onEcho = [](const std::string&, const CEvent&) {
        std::this_thread::sleep_for(milliseconds(1));
    };
    CTestEngine engine({&world, &world, &world, &clock, 1}, &world); // 5 ms between cycles
    CVantrelDoc doc(world, &engine);
    for (size_t i = 0; i < 12; ++i)
        AddHost(doc, "http://" + Server(i) + "/");
    const auto moreTests = [&](const std::string& strServer, size_t nMore) {
        const size_t nWanted = world.Get("resolve " + strServer).size() + nMore;
        for (int i = 0; i < 20000 && world.Get("resolve " + strServer).size() < nWanted; ++i)
            std::this_thread::sleep_for(milliseconds(1));
        return world.Get("resolve " + strServer).size() >= nWanted;
    };
    ASSERT_TRUE(doc.OnNewDocument(dir / "Vantrel.dat", CAppSettings()));
    std::vector<std::pair<std::string, size_t>> arrRemoved;
    for (int nRound = 0; nRound < 5; ++nRound) {
        StopTestsOnHosts(doc, {1, 2}, &world, nullptr);
        StartTestsOnHosts(doc, {1, 2}, &world, nullptr);
        const std::string strEdited = "edited" + std::to_string(nRound) + ".test";
        {
            std::lock_guard lock(*doc.m_arrHosts[3]->m_pMutex);
            doc.m_arrHosts[3]->m_strTestURL = "http://" + strEdited + "/";
            EXPECT_TRUE(moreTests(Server(0), 2)) << "others are tested while host 3 is held";
        }
        EXPECT_TRUE(moreTests(strEdited, 1));
        doc.StopTests();
        const std::string strRemoved = Server(11 - nRound);
        arrRemoved.emplace_back(strRemoved, world.Get("resolve " + strRemoved).size());
        doc.RemoveHost(static_cast<int>(doc.m_arrHosts.size()) - 1);
        doc.StartTests();
        EXPECT_TRUE(moreTests(Server(0), 1));
    }
    doc.StopTests();
    for (const auto& [strServer, nTests] : arrRemoved)
        EXPECT_EQ(world.Get("resolve " + strServer).size(), nTests) << strServer;
    EXPECT_EQ(doc.m_arrHosts.size(), 7u);
}

} // namespace
