#include "core/test_files.h"
#include "core/vantrel_doc.h"
#include "testing/engine_fakes.h"
#include "testing/test_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr time_t CYCLE_GAP = 300; // seconds the fake clock moves during each wait

int Count(const std::vector<std::string>& arrEvents, const std::string& strPrefix) {
    return static_cast<int>(std::count_if(arrEvents.begin(), arrEvents.end(),
                                          [&](auto& str) { return str.starts_with(strPrefix); }));
}

class WorkerTest : public ::testing::Test {
protected:
    WorkerTest() { EXPECT_TRUE(m_doc.OnNewDocument(m_dir / "Vantrel.dat", CAppSettings())); }

    CHost& AddHost(const std::string& strURL, int32_t nState = HOST_UNKNOWN) {
        auto* pHost = new CHost;
        pHost->m_strTestURL = strURL;
        pHost->m_bTesting = 1;
        pHost->m_nState = nState;
        m_doc.AddHost(pHost);
        return *pHost;
    }

    // Runs the worker here until its nCycles-th wait; onWait(n) runs in the n-th wait.
    void RunCycles(int nCycles, const std::function<void(int)>& onWait = nullptr) {
        int nWaits = 0;
        m_clock.m_onWait = [&](const CEvent& evStop, int64_t) {
            m_clock.Advance(CYCLE_GAP);
            if (onWait)
                onWait(nWaits + 1);
            if (++nWaits >= nCycles)
                m_doc.m_hStopEvent.Set();
            return evStop.IsSet();
        };
        EXPECT_EQ(TestWorker(m_doc, m_seams), 0u);
        m_clock.m_onWait = nullptr;
        m_doc.m_hStopEvent.Reset();
    }

    CTempDir m_dir;
    CRecordingSink m_sink;
    CVantrelDoc m_doc{m_sink, nullptr};
    CFakeProbes m_probes;
    CRecordingAlerts m_alerts;
    CRecordingRows m_rows;
    CFakeClock m_clock;
    CEngineSeams m_seams{&m_probes, &m_alerts, &m_rows, &m_clock, 1000};
};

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
    for (size_t i = 0; i < std::size(arrRows); ++i) {
        const CRow& row = arrRows[i];
        const std::string strServer = "h" + std::to_string(i) + ".test";
        AddHost("http://" + strServer + "/", row.nBefore);
        m_probes.SetServer(strServer, {true, row.nAnswers != 0, 30,
                                       static_cast<uint32_t>(row.nStatus), row.nWebUp != 0});
        if (row.nAlert)
            arrAlerts.push_back("alert " + strServer);
    }
    RunCycles(2);

    EXPECT_EQ(m_alerts.Get(), arrAlerts);
    for (size_t i = 0; i < std::size(arrRows); ++i) {
        const CRow& row = arrRows[i];
        const CHost& host = *m_doc.m_arrHosts[i];
        const std::string strServer = "h" + std::to_string(i) + ".test ";
        EXPECT_EQ(host.m_nState, row.nAfter) << i;
        EXPECT_EQ(host.m_nTests, 2) << i;
        EXPECT_EQ(host.m_nTestsUp, row.nTestsUp) << i;
        EXPECT_EQ(Count(m_probes.Get(), "ping " + strServer), row.nEchoes) << i;
        // The page is requested only after an answered echo.
        EXPECT_EQ(Count(m_probes.Get(), "request " + strServer), row.nHistory) << i;
        EXPECT_EQ(*host.m_pPingHistory, std::vector<uint32_t>(row.nHistory, 30)) << i;
        EXPECT_EQ(host.m_nPingTotal, 30 * row.nHistory) << i;
    }
    EXPECT_EQ(m_rows.Get().size(), 2 * std::size(arrRows));
    EXPECT_THAT(m_sink.Get(), IsEmpty());
}

TEST_F(WorkerTest, StepsOfATestComeInOrderUnderTheLockThenRowAndAlertWithoutIt) {
    CHost& host = AddHost("http://user:secret@www.alpha.test:8080/status?x=1", HOST_UP);
    m_probes.SetServer("www.alpha.test", {true, true, 15, 0, false});
    std::vector<std::string> arrSeen;
    m_probes.m_onAdd = m_rows.m_onAdd = m_alerts.m_onAdd = [&](const std::string& str) {
        arrSeen.push_back(str + (IsHeldByAnyone(*host.m_pMutex) ? " [locked]" : ""));
    };
    RunCycles(1);
    EXPECT_THAT(arrSeen, ElementsAre("open Vantrel https://www.vantrel.example/", "connected?",
                                     "connected?", "resolve www.alpha.test [locked]",
                                     "ping www.alpha.test 64 5000 32 0 0 [locked]",
                                     "request www.alpha.test /status?x=1 user secret [locked]",
                                     "row 0", "alert www.alpha.test"));
}

TEST_F(WorkerTest, UnusableTestURLsEndTheirHostsTestsWithTheirMessage) {
    for (const char* pszURL : {"not a url", "http://nowhere.test/", "ftp://files.test/pub/"}) {
        AddHost(pszURL).m_bNewRun = 0;
    }
    CHost& good = AddHost("http://www.alpha.test/");
    m_probes.SetServer("nowhere.test", {false});
    m_sink.m_onAdd = [&](const std::string&) { // the box is open under the lock, flags unchanged
        CHost& host = *m_doc.m_arrHosts[m_sink.Get().size() - 1];
        EXPECT_TRUE(IsHeldByAnyone(*host.m_pMutex));
        EXPECT_EQ(host.m_bTesting, 1);
    };
    RunCycles(2);

    EXPECT_THAT(m_sink.Get(),
                ElementsAre("Cannot parse server URL:not a url\nThe tests will stop for this host.",
                            "Test URL http://nowhere.test/ could not be resolved.\nThe tests "
                            "will not be held for this host.",
                            "Unknown service type for URL:ftp://files.test/pub/\nThe tests will "
                            "stop for this host."));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_doc.m_arrHosts[i]->GetStatusText(), "Not Testing") << i;
        EXPECT_EQ(m_doc.m_arrHosts[i]->m_bNewRun, 1) << i;
        EXPECT_EQ(m_doc.m_arrHosts[i]->m_nTests, 0) << i;
    }
    EXPECT_EQ(good.m_nTests, 2);
    EXPECT_EQ(Count(m_probes.Get(), "ping "), 2);
    EXPECT_THAT(m_rows.Get(), ElementsAre("row 0", "row 1", "row 2", "row 3", "row 3"));
}

TEST_F(WorkerTest, NoConnectionHoldsTheFirstCycleThenEachCycleWithoutOneSaysSoOnce) {
    CHost& first = AddHost("http://www.alpha.test/");
    CHost& second = AddHost("http://www.beta.test/");
    m_probes.m_arrConnected = {false, true, true, false, false, true}; // gate twice, 4 cycles
    RunCycles(5);
    EXPECT_THAT(m_sink.Get(), ElementsAre(NO_CONNECTION_TEXT, NO_CONNECTION_TEXT));
    EXPECT_EQ(first.m_nTests, 2);
    EXPECT_EQ(second.m_nTests, 2);
    EXPECT_EQ(m_doc.m_nRunSeconds, 5 * CYCLE_GAP); // the disconnected wait counts as run time
}

TEST_F(WorkerTest, IntervalIsReadWhenEachWaitBeginsAndAFailedOpenEndsTheWorker) {
    AddHost("http://www.alpha.test/");
    m_doc.m_nIntervalMinutes = 5;
    RunCycles(3, [&](int nWait) { m_doc.m_nIntervalMinutes = 5 + 2 * nWait; });
    EXPECT_THAT(m_clock.Get(), ElementsAre("wait 5000", "wait 7000", "wait 9000"));

    m_probes.m_bInternetOpens = false;
    RunCycles(1);
    EXPECT_THAT(m_sink.Get(),
                ElementsAre("Cannot initialize internet functions. InternetOpen failed"));
    EXPECT_EQ(m_clock.Get().size(), 3u);
    EXPECT_EQ(m_doc.m_arrHosts[0]->m_nTests, 3);
}

TEST_F(WorkerTest, SecondsTestedAcrossRunsAndAStopDuringAnEchoChangesNothing) {
    CHost& host = AddHost("http://www.alpha.test/");
    bool bStopInEcho = false;
    m_probes.m_onAdd = [&](const std::string& str) { // each echo takes 2 s
        if (str.starts_with("ping "))
            m_clock.Advance(2);
        if (str.starts_with("ping ") && bStopInEcho)
            m_doc.m_hStopEvent.Set();
    };
    RunCycles(2);
    // The run's first test counts its own 2 s; the next, the time since the one before.
    EXPECT_EQ(host.m_nSecondsTested, 2 + CYCLE_GAP + 2);
    EXPECT_EQ(m_doc.m_nRunSeconds, 2 * (CYCLE_GAP + 2));
    m_clock.Advance(10000); // stopped meanwhile: not tested time
    RunCycles(1);
    EXPECT_EQ(host.m_nSecondsTested, 2 + CYCLE_GAP + 2 + 2);
    EXPECT_EQ(m_doc.m_nRunSeconds, 3 * (CYCLE_GAP + 2));

    bStopInEcho = true; // the echo is answered, but the stop came while it waited
    RunCycles(1);
    EXPECT_EQ(host.m_nTests, 3);
    EXPECT_EQ(host.m_nTestsUp, 3);
    EXPECT_EQ(host.m_pPingHistory->size(), 3u);
    EXPECT_EQ(host.m_nSecondsTested, 2 + CYCLE_GAP + 2 + 2);
    EXPECT_EQ(host.m_bNewRun, 1); // the run ended
    EXPECT_EQ(m_rows.Get().size(), 3u);
}

} // namespace
