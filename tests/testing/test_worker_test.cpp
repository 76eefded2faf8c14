#include "testing/engine_fakes.h"
#include "core/test_files.h"
#include "testing/test_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr int64_t MS_PER_MINUTE = 1000;
constexpr time_t CYCLE_GAP = 300; // seconds the fake clock moves during a wait

class WorkerTest : public ::testing::Test {
protected:
    WorkerTest() {
        m_probes.m_pClock = &m_clock;
        m_seams.pProbes = &m_probes;
        m_seams.pAlerts = &m_alerts;
        m_seams.pRowSink = &m_rows;
        m_seams.pClock = &m_clock;
        m_seams.nMillisecondsPerMinute = MS_PER_MINUTE;
        EXPECT_TRUE(m_doc.OnNewDocument(m_dir / "Vantrel.dat", CAppSettings()));
    }

    CHost& AddHost(const std::string& strURL, int32_t bTesting = 1) {
        auto* pHost = new CHost;
        pHost->m_strTestURL = strURL;
        pHost->m_bTesting = bTesting;
        m_doc.AddHost(pHost);
        return *pHost;
    }

    // Runs the worker on this thread until its nCycles-th wait, which the stop ends.
    unsigned RunCycles(int nCycles) {
        int nWaits = 0;
        m_clock.m_onWait = [this, nCycles, &nWaits](const CEvent& evStop, int64_t nMs) {
            m_clock.Advance(CYCLE_GAP);
            if (m_onWait)
                m_onWait(++nWaits, nMs);
            else
                ++nWaits;
            if (nWaits >= nCycles)
                m_doc.m_hStopEvent.Set();
            return evStop.IsSet();
        };
        const unsigned nResult = TestWorker(m_doc, m_seams);
        m_doc.m_hStopEvent.Reset();
        return nResult;
    }

    uintmax_t DataFileSize() const { return std::filesystem::file_size(m_doc.GetDataPath()); }

    CTempDir m_dir;
    CEventLog m_log;
    CRecordingSink m_sink{&m_log};
    CVantrelDoc m_doc{m_sink, nullptr};
    CFakeProbes m_probes{&m_log};
    CRecordingAlerts m_alerts{&m_log};
    CRecordingRows m_rows{&m_log};
    CFakeClock m_clock;
    CEngineSeams m_seams;
    std::function<void(int nWait, int64_t nMs)> m_onWait; // called at every wait, 1-based
};

// One row of the host state table: state before, what the server does, what follows.
struct CTransition {
    int32_t nBefore;
    bool bAnswers;
    bool bWebUp;
    int32_t nAfter;
    bool bAlert;
};

class StateTableTest : public WorkerTest, public ::testing::WithParamInterface<CTransition> {};

TEST_P(StateTableTest, OneTestMovesTheHostAsTheTableSays) {
    const CTransition& row = GetParam();
    CHost& host = AddHost("http://www.alpha.test/index.html");
    host.m_nState = row.nBefore;
    m_probes.SetServer("www.alpha.test", {true, row.bAnswers, 37, 0, row.bWebUp});

    EXPECT_EQ(RunCycles(1), 0u);

    EXPECT_EQ(host.m_nState, row.nAfter);
    EXPECT_EQ(host.m_nTests, 1);
    EXPECT_EQ(host.m_nTestsUp, row.nAfter == HOST_UP ? 1 : 0);
    // The round-trip time is kept whenever the echo was answered, even if the page was not.
    if (row.bAnswers) {
        EXPECT_THAT(*host.m_pPingHistory, ElementsAre(37u));
        EXPECT_EQ(host.m_nPingTotal, 37);
        ASSERT_EQ(m_probes.GetRequests().size(), 1u);
    } else {
        EXPECT_THAT(*host.m_pPingHistory, IsEmpty());
        EXPECT_EQ(host.m_nPingTotal, 0);
        EXPECT_THAT(m_probes.GetRequests(), IsEmpty()) << "no web request after a failed echo";
        EXPECT_EQ(m_probes.GetPings().size(), 4u);
    }
    if (row.bAlert)
        EXPECT_THAT(m_alerts.GetServers(), ElementsAre("www.alpha.test"));
    else
        EXPECT_THAT(m_alerts.GetServers(), IsEmpty());
    EXPECT_EQ(host.GetStatusText(), row.nAfter == HOST_UP ? "Testing - Up" : "Testing - Down");
    EXPECT_THAT(m_sink.GetMessages(), IsEmpty());
    EXPECT_THAT(m_rows.GetRows(), ElementsAre(0));
}

INSTANTIATE_TEST_SUITE_P(Transitions, StateTableTest,
                         ::testing::Values(CTransition{HOST_UNKNOWN, true, true, HOST_UP, false},
                                           CTransition{HOST_UNKNOWN, false, true, HOST_DOWN, false},
                                           CTransition{HOST_UNKNOWN, true, false, HOST_DOWN, false},
                                           CTransition{HOST_UP, true, true, HOST_UP, false},
                                           CTransition{HOST_UP, false, true, HOST_DOWN, true},
                                           CTransition{HOST_UP, true, false, HOST_DOWN, true},
                                           CTransition{HOST_DOWN, true, true, HOST_UP, false},
                                           CTransition{HOST_DOWN, false, false, HOST_DOWN, false}));

TEST_F(WorkerTest, AlertOnlyWhenAnUpHostGoesDown) {
    CHost& host = AddHost("http://www.alpha.test/");
    // Results per cycle: down first (no alert), up, down (alert), down (none), up, down (alert).
    const bool arrUp[] = {false, true, false, false, true, false};
    m_probes.SetServer("www.alpha.test", {true, arrUp[0], 10, 0, true});
    std::vector<size_t> arrAlertsAfterCycle;
    m_onWait = [&](int nWait, int64_t) {
        arrAlertsAfterCycle.push_back(m_alerts.GetServers().size());
        if (nWait < 6)
            m_probes.SetServer("www.alpha.test", {true, arrUp[nWait], 10, 0, true});
    };
    RunCycles(6);

    EXPECT_THAT(arrAlertsAfterCycle, ElementsAre(0u, 0u, 1u, 1u, 1u, 2u));
    EXPECT_EQ(host.m_nTests, 6);
    EXPECT_EQ(host.m_nTestsUp, 2);
    EXPECT_THAT(*host.m_pPingHistory, ElementsAre(10u, 10u));
    EXPECT_EQ(host.m_nState, HOST_DOWN);
}

TEST_F(WorkerTest, EchoesWithTheEngineArgumentsUntilOneIsAnswered) {
    AddHost("http://www.alpha.test/");
    int nAttempt = 0;
    // Two ICMP errors (a reply, but status not 0), then a timeout, then an echo reply.
    m_probes.m_onPing = [&nAttempt](const std::string&, CPingResult& reply) {
        ++nAttempt;
        if (nAttempt == 3)
            return false;
        reply.RTT = nAttempt == 4 ? 44 : 1;
        reply.Status = nAttempt == 4 ? 0 : PING_STATUS_DEST_HOST_UNREACHABLE;
        return true;
    };
    RunCycles(1);

    const auto arrPings = m_probes.GetPings();
    ASSERT_EQ(arrPings.size(), 4u);
    for (const auto& call : arrPings) {
        EXPECT_EQ(call.strHost, "www.alpha.test");
        EXPECT_EQ(call.nTTL, 64);
        EXPECT_EQ(call.dwTimeoutMs, 5000u);
        EXPECT_EQ(call.nSize, 32);
        EXPECT_EQ(call.nTOS, 0);
        EXPECT_FALSE(call.bDontFragment);
    }
    CHost& host = *m_doc.m_arrHosts[0];
    EXPECT_THAT(*host.m_pPingHistory, ElementsAre(44u));
    EXPECT_EQ(host.m_nState, HOST_UP);
}

TEST_F(WorkerTest, AnsweredEchoIsNotCarriedOverToTheNextHost) {
    // The first host answers; the second never does and must not borrow the first's reply.
    AddHost("http://up.test/");
    CHost& silent = AddHost("http://silent.test/");
    m_probes.SetServer("silent.test", {true, false, 0, 0, true});
    RunCycles(1);

    EXPECT_EQ(silent.m_nState, HOST_DOWN);
    EXPECT_THAT(*silent.m_pPingHistory, IsEmpty());
    ASSERT_EQ(m_probes.GetRequests().size(), 1u);
    EXPECT_EQ(m_probes.GetRequests()[0].strServer, "up.test");
}

TEST_F(WorkerTest, WebRequestUsesThePartsOfTheTestURL) {
    AddHost("http://user:secret@www.alpha.test:8080/status/check.php?x=1");
    AddHost("https://secure.test/");
    AddHost("weird://odd.test/x"); // a scheme the splitter does not know is requested too
    RunCycles(1);

    const auto arrRequests = m_probes.GetRequests();
    ASSERT_EQ(arrRequests.size(), 3u);
    EXPECT_EQ(arrRequests[0].strServer, "www.alpha.test");
    EXPECT_EQ(arrRequests[0].strObject, "/status/check.php?x=1");
    EXPECT_EQ(arrRequests[0].strUser, "user");
    EXPECT_EQ(arrRequests[0].strPassword, "secret");
    EXPECT_EQ(arrRequests[1].strServer, "secure.test");
    EXPECT_EQ(arrRequests[1].strObject, "/");
    EXPECT_EQ(arrRequests[2].strServer, "odd.test");
    for (CHost* pHost : m_doc.m_arrHosts)
        EXPECT_EQ(pHost->m_nState, HOST_UP);
    EXPECT_THAT(m_probes.m_arrAgents, ElementsAre("Vantrel https://www.vantrel.example/"));
}

TEST_F(WorkerTest, UnusableTestURLsStopTheirHostWithTheirMessage) {
    const char* arrURLs[] = {"not a url", "http://nowhere.test/", "ftp://files.test/pub/"};
    for (const char* pszURL : arrURLs) {
        CHost& host = AddHost(pszURL);
        host.m_bNewRun = 0; // in the middle of a run
        host.m_nTests = 3;
        host.m_nSecondsTested = 900;
    }
    CHost& good = AddHost("http://www.alpha.test/");
    m_probes.SetServer("nowhere.test", {false, true, 0, 0, true});
    m_sink.m_onShow = [&](const std::string&) {
        // The box is open under the host's lock, before the flags change.
        const size_t nIndex = m_sink.GetMessages().size() - 1;
        CHost& host = *m_doc.m_arrHosts[nIndex];
        EXPECT_TRUE(IsHeldByAnyone(*host.m_pMutex));
        EXPECT_EQ(host.m_bTesting, 1);
    };
    RunCycles(2);

    EXPECT_THAT(m_sink.GetMessages(),
                ElementsAre("Cannot parse server URL:not a url\nThe tests will stop for this host.",
                            "Test URL http://nowhere.test/ could not be resolved.\nThe tests "
                            "will not be held for this host.",
                            "Unknown service type for URL:ftp://files.test/pub/\nThe tests will "
                            "stop for this host."));
    for (int i = 0; i < 3; ++i) {
        const CHost& host = *m_doc.m_arrHosts[static_cast<size_t>(i)];
        EXPECT_EQ(host.m_bTesting, 0) << i;
        EXPECT_EQ(host.m_bNewRun, 1) << i;
        EXPECT_EQ(host.m_nTests, 3) << i;
        EXPECT_EQ(host.m_nSecondsTested, 900) << i;
        EXPECT_EQ(host.GetStatusText(), "Not Testing") << i;
    }
    // Only the good host was pinged; every row got its update, the good one in each cycle.
    for (const auto& call : m_probes.GetPings())
        EXPECT_EQ(call.strHost, "www.alpha.test");
    EXPECT_EQ(good.m_nTests, 2);
    EXPECT_THAT(m_rows.GetRows(), ElementsAre(0, 1, 2, 3, 3));
    EXPECT_THAT(m_alerts.GetServers(), IsEmpty());
}

TEST_F(WorkerTest, ServerNameIsResolvedOnceUntilTheHostIsModified) {
    CHost& host = AddHost("http://www.alpha.test/");
    m_onWait = [&](int nWait, int64_t) {
        if (nWait == 2)
            host.m_bResolved = 0; // what modifying the host does
    };
    RunCycles(3);
    EXPECT_THAT(m_probes.m_arrResolves, ElementsAre("www.alpha.test", "www.alpha.test"));
    EXPECT_EQ(host.m_bResolved, 1);
    EXPECT_EQ(host.m_nTests, 3);
}

TEST_F(WorkerTest, StopAfterTheUnresolvableMessageLeavesTheHostLoop) {
    AddHost("http://nowhere.test/");
    CHost& next = AddHost("http://www.alpha.test/");
    m_probes.SetServer("nowhere.test", {false, true, 0, 0, true});
    m_sink.m_onShow = [&](const std::string&) { m_doc.m_hStopEvent.Set(); };
    RunCycles(1);
    EXPECT_EQ(next.m_nTests, 0);
    EXPECT_THAT(m_probes.GetPings(), IsEmpty());
}

TEST_F(WorkerTest, NoConnectionAtStartWaitsWithoutMessageOrSave) {
    CHost& host = AddHost("http://www.alpha.test/");
    m_probes.m_arrConnected = {false, false, true, true};
    std::vector<int32_t> arrTestsAtWait;
    std::vector<uintmax_t> arrFileSizeAtWait;
    m_onWait = [&](int, int64_t) {
        arrTestsAtWait.push_back(host.m_nTests);
        arrFileSizeAtWait.push_back(DataFileSize());
    };
    RunCycles(4);

    EXPECT_THAT(m_sink.GetMessages(), IsEmpty());
    EXPECT_THAT(arrTestsAtWait, ElementsAre(0, 0, 1, 2));
    // Disconnected waits do not write the file; the first real cycle's save does.
    EXPECT_EQ(arrFileSizeAtWait[0], 0u);
    EXPECT_EQ(arrFileSizeAtWait[1], 0u);
    EXPECT_EQ(arrFileSizeAtWait[2], 0u);
    EXPECT_GT(arrFileSizeAtWait[3], 0u);
    // Every wait is the interval; the disconnected ones count as run time too.
    EXPECT_THAT(m_clock.GetWaits(), ElementsAre(5000, 5000, 5000, 5000));
    EXPECT_EQ(m_doc.m_nRunSeconds, 4 * CYCLE_GAP);
}

TEST_F(WorkerTest, ConnectionLostAfterFirstCycleGivesOneMessagePerCycle) {
    CHost& first = AddHost("http://www.alpha.test/");
    CHost& second = AddHost("http://www.beta.test/");
    // Gate, then cycles 1 to 4: connected, lost, lost, back.
    m_probes.m_arrConnected = {true, true, false, false, true};
    RunCycles(4);

    EXPECT_THAT(m_sink.GetMessages(), ElementsAre(NO_CONNECTION_TEXT, NO_CONNECTION_TEXT));
    EXPECT_EQ(first.m_nTests, 2);
    EXPECT_EQ(second.m_nTests, 2);
    EXPECT_EQ(m_probes.m_nConnectionChecks, 5);
    EXPECT_THAT(m_alerts.GetServers(), IsEmpty());
}

TEST_F(WorkerTest, ConnectionLostWithNoTestedHostSaysNothing) {
    AddHost("http://www.alpha.test/", 0);
    m_probes.m_arrConnected = {true, false, false};
    RunCycles(2);
    EXPECT_THAT(m_sink.GetMessages(), IsEmpty());
}

TEST_F(WorkerTest, IntervalIsReadWhenEachWaitBegins) {
    AddHost("http://www.alpha.test/");
    m_doc.m_nIntervalMinutes = 5;
    m_onWait = [&](int nWait, int64_t) {
        if (nWait == 1)
            m_doc.m_nIntervalMinutes = 7; // changed in the options during the first wait
    };
    RunCycles(3);
    EXPECT_THAT(m_clock.GetWaits(), ElementsAre(5000, 7000, 7000));
}

TEST_F(WorkerTest, StopDuringAnEchoLeavesTheStatisticsUnchanged) {
    CHost& host = AddHost("http://www.alpha.test/");
    host.m_nState = HOST_UP;
    host.m_nTests = 4;
    host.m_nTestsUp = 4;
    host.m_bNewRun = 0;
    host.m_tLastTest = static_cast<int32_t>(m_clock.Now());
    CHost& next = AddHost("http://www.beta.test/");
    int nAttempt = 0;
    // The stop arrives while the second echo waits; that echo is even answered.
    m_probes.m_onPing = [&](const std::string&, CPingResult& reply) {
        if (++nAttempt < 2)
            return false;
        m_doc.m_hStopEvent.Set();
        reply.RTT = 12;
        return true;
    };
    m_clock.m_onWait = nullptr;
    // The end-of-cycle wait returns at once: the event is set.
    EXPECT_EQ(TestWorker(m_doc, m_seams), 0u);

    EXPECT_EQ(nAttempt, 2);
    EXPECT_EQ(host.m_nTests, 4);
    EXPECT_EQ(host.m_nTestsUp, 4);
    EXPECT_THAT(*host.m_pPingHistory, IsEmpty());
    EXPECT_EQ(host.m_nState, HOST_UP);
    EXPECT_EQ(host.m_bNewRun, 1); // the run ended
    EXPECT_EQ(next.m_nTests, 0);
    EXPECT_THAT(m_probes.GetRequests(), IsEmpty());
    EXPECT_THAT(m_rows.GetRows(), IsEmpty());
    EXPECT_THAT(m_alerts.GetServers(), IsEmpty());
    // The cycle still ends with its save: the file holds the unchanged statistics.
    CRecordingSink sink;
    CVantrelDoc loaded(sink, nullptr);
    loaded.LoadHosts(m_doc.GetDataPath());
    ASSERT_EQ(loaded.m_arrHosts.size(), 2u);
    EXPECT_EQ(loaded.m_arrHosts[0]->m_nTests, 4);
}

TEST_F(WorkerTest, StopDuringAnAlertLeavesTheHostLoop) {
    CHost& first = AddHost("http://www.alpha.test/");
    first.m_nState = HOST_UP;
    CHost& next = AddHost("http://www.beta.test/");
    m_probes.SetServer("www.alpha.test", {true, false, 0, 0, true});
    m_alerts.m_onAlert = [&](const std::string&) { m_doc.m_hStopEvent.Set(); };
    m_clock.m_onWait = nullptr;
    TestWorker(m_doc, m_seams);
    EXPECT_EQ(first.m_nTests, 1);
    EXPECT_EQ(next.m_nTests, 0);
}

TEST_F(WorkerTest, EventsOfOneTestComeInOrderWithTheLockReleasedFirst) {
    CHost& host = AddHost("http://www.alpha.test/");
    host.m_nState = HOST_UP;
    m_probes.SetServer("www.alpha.test", {true, true, 15, 0, false});
    m_probes.m_onRequest = [&](const std::string&) {
        EXPECT_TRUE(IsHeldByAnyone(*host.m_pMutex)) << "the request runs under the lock";
        EXPECT_EQ(host.m_nTests, 0);
    };
    m_rows.m_onPost = [&](int) {
        EXPECT_FALSE(IsHeldByAnyone(*host.m_pMutex)) << "row update after the release";
        EXPECT_EQ(host.m_nTests, 1);
        EXPECT_EQ(host.GetStatusText(), "Testing - Down");
    };
    m_alerts.m_onAlert = [&](const std::string&) {
        EXPECT_FALSE(IsHeldByAnyone(*host.m_pMutex)) << "alert after the release";
    };
    RunCycles(1);
    EXPECT_THAT(m_log.Get(), ElementsAre("ping www.alpha.test", "request www.alpha.test/", "row 0",
                                         "alert www.alpha.test"));
}

TEST_F(WorkerTest, SecondsTestedCountOnlyInsideRuns) {
    CHost& host = AddHost("http://www.alpha.test/");
    m_probes.m_nPingSeconds = 2; // each test takes 2 s
    RunCycles(2);
    // First test of the run: its own 2 s; the second: the gap since the first ended.
    EXPECT_EQ(host.m_nSecondsTested, 2 + (CYCLE_GAP + 2));
    EXPECT_EQ(host.m_bNewRun, 1);
    EXPECT_EQ(host.m_tLastTest, static_cast<int32_t>(m_clock.Now() - CYCLE_GAP));
    EXPECT_EQ(m_doc.m_nRunSeconds, 2 * (CYCLE_GAP + 2));

    m_clock.Advance(10000); // the worker was stopped meanwhile
    RunCycles(1);
    EXPECT_EQ(host.m_nSecondsTested, 2 + (CYCLE_GAP + 2) + 2);
    EXPECT_EQ(host.m_nTests, 3);
    EXPECT_EQ(m_doc.m_nRunSeconds, 3 * (CYCLE_GAP + 2));
}

TEST_F(WorkerTest, EveryCycleEndsWithASaveOfItsResults) {
    AddHost("http://www.alpha.test/");
    std::vector<int32_t> arrSavedTests;
    m_onWait = [&](int, int64_t) {
        CRecordingSink sink;
        CVantrelDoc saved(sink, nullptr);
        saved.LoadHosts(m_doc.GetDataPath());
        arrSavedTests.push_back(saved.m_arrHosts.empty() ? -1 : saved.m_arrHosts[0]->m_nTests);
    };
    RunCycles(3);
    // Read during the wait of cycle n: the file written after cycle n - 1.
    EXPECT_THAT(arrSavedTests, ElementsAre(-1, 1, 2));
}

TEST_F(WorkerTest, EmptyListOnlyWaitsAndSaves) {
    m_doc.m_nIntervalMinutes = 9;
    RunCycles(2);
    EXPECT_THAT(m_clock.GetWaits(), ElementsAre(9000, 9000));
    EXPECT_THAT(m_sink.GetMessages(), IsEmpty());
    CRecordingSink sink;
    CVantrelDoc saved(sink, nullptr);
    saved.LoadHosts(m_doc.GetDataPath());
    EXPECT_EQ(saved.m_nIntervalMinutes, 9);
    EXPECT_EQ(saved.m_nRunSeconds, 2 * CYCLE_GAP);
}

TEST_F(WorkerTest, InternetHandleThatCannotOpenEndsTheWorker) {
    CHost& host = AddHost("http://www.alpha.test/");
    host.m_nState = HOST_UP;
    m_probes.m_bInternetOpens = false;
    EXPECT_EQ(TestWorker(m_doc, m_seams), 0u);
    EXPECT_THAT(m_sink.GetMessages(),
                ElementsAre("Cannot initialize internet functions. InternetOpen failed"));
    EXPECT_THAT(m_probes.GetPings(), IsEmpty());
    EXPECT_THAT(m_clock.GetWaits(), IsEmpty());
    EXPECT_EQ(host.m_nState, HOST_UP);
}

} // namespace
