// The notice thread with a scripted web service of the test's own: the turns and their
// pauses, a notice handed to the UI thread and shown, the time stamp that the next request
// carries, a service that is not there, and a stop while the service keeps its answer back.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "app/notices/NoticeReady.h"
#include "app/notices/NoticeThread.h"
#include "app/notices/NotifyDlg.h"
#include "model/OptionRecords.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempFolder.h"
#include "support/UiTest.h"

namespace {

using testsupport::HttpAnswer;
using testsupport::LoopbackHttpServer;
using testsupport::TempFolder;
using namespace std::chrono_literals;

// The two stamps differ, so LAST_TIME in a request tells whether it was sent before or after the
// notice was taken over.
const std::string kStoredTime = "2001-02-03 04:05:06";
const std::string kNewTime = "2024-05-06 07:08:09";
const std::string kPage = "<!DOCTYPE html><p>Brisklyn 5.9 is out</p>";

// Turns come quickly in these tests.
constexpr CNoticeSchedule kQuick{std::chrono::milliseconds(100), std::chrono::milliseconds(100)};

// Returns the value still percent-encoded, which is why the tests compare with "%20" and "%3A".
// The body must contain the key. If no '&' follows, find() gives npos and substr() stops at the
// end of the body.
std::string LastTimeOf(const testsupport::HttpRequest& request) {
    const std::string key = "LAST_TIME=";
    const size_t at = request.Body.find(key) + key.size();
    return request.Body.substr(at, request.Body.find('&', at) - at);
}

// LAST_TIME of a request surely begun after this call (one may already be under way).
std::string NextLastTime(LoopbackHttpServer& server) {
    // With 3 requests seen so far, the fourth may have been put together before this call. The
    // fifth starts only after it, so the wait is for 5 and the request at index 4 is read.
    const size_t asked = server.Requests().size();
    if (!server.WaitForRequests(asked + 2, 10s))
        return "no request";
    return LastTimeOf(server.Requests()[asked + 1]);
}

// The frame's part: each notice goes to HandleNoticeReady; the popup, when one opens, is
// answered by `answer` (true: OK) after its geometry was noted.
class FrameStandIn {
  public:
    FrameStandIn(CNoticeThread& thread, bool answer) : thread_(thread), answer_(answer) {
        // The thread object is the context of the connection, so the lambda runs in the thread
        // that object belongs to, here the test's, where widgets may be used.
        QObject::connect(&thread, &CNoticeThread::NoticeReady, &thread,
                         [this](const CNoticeReply& reply) {
                             // The timer has to be set first, since HandleNoticeReady blocks while
                             // the popup is open. If none opens, the timer fires later and
                             // AnswerPopup finds nothing to do.
                             QTimer::singleShot(50, [this] { AnswerPopup(); });
                             HandleNoticeReady(nullptr, reply, thread_, [this] { ++saves; });
                         });
    }
    int saves = 0;
    int popups = 0;
    QSize popupSize;
    QPoint popupCorner;

  private:
    void AnswerPopup() {
        // Gives null both when no modal window is open and when it is of another type, so popups
        // counts notice popups only.
        auto* popup = qobject_cast<CNotifyDlg*>(QApplication::activeModalWidget());
        if (!popup)
            return;
        ++popups;
        popupSize = popup->size();
        popupCorner = popup->frameGeometry().bottomRight();
        SaveScreenshot(popup, QStringLiteral("notice-from-thread"));
        QDialog* dialog = popup;
        if (answer_)
            dialog->accept();
        else
            dialog->reject();
    }
    CNoticeThread& thread_;
    bool answer_;
};

// Keeps the options of other tests untouched by the stamp that a handled notice stores. Tests
// declare it first, so it is destroyed last, after the thread and the frame that could still
// change them.
class OptionsGuard {
  public:
    OptionsGuard() : saved_(g_SystemOptions.Snapshot()) {}
    ~OptionsGuard() {
        g_SystemOptions.Assign(saved_);
        g_NoticeFilePath.clear();
        g_NoticeTime = "0";
    }

  private:
    CSystemOptions saved_;
};

}  // namespace

// Runs a real CNoticeThread against a loopback server and judges it by the requests received, the
// NoticeReady signals and the files in a data folder. In tests that show or store a notice,
// FrameStandIn passes it to HandleNoticeReady, which stores its stamp for the thread's next
// request. Signals reach the test only while its event loop runs, so waiting on the server and
// waiting with QTRY or qWait are not interchangeable.
class NoticeThreadTest : public QObject {
    Q_OBJECT

  private slots:
    void askedAtOnceThenAfterEachPauseInTurn() {
        LoopbackHttpServer server;
        TempFolder data;
        // The first request comes at once, the second after 50 ms and the third only after an
        // hour, so 700 ms without a third one shows that the second pause is in use.
        CNoticeThread thread(CNoticeSchedule{std::chrono::milliseconds(50), std::chrono::hours(1)});
        thread.StartNoticeThread({server.Url(), data.Path(), kStoredTime, ""});
        QVERIFY(server.WaitForRequests(2, 10s));
        // The second pause is the long one.
        QVERIFY(!server.WaitForRequests(3, 700ms));
        QCOMPARE(LastTimeOf(server.Requests()[0]), std::string("2001-02-03%2004%3A05%3A06"));
        // The thread is in its pause of an hour here, so the stop has to break that wait.
        thread.StopNoticeThread();
        QVERIFY(!thread.IsRunning());
    }

    void shownNoticeSendsItsStampNext_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void shownNoticeSendsItsStampNext() {
        QFETCH(bool, ok);
        OptionsGuard guard;
        LoopbackHttpServer server;
        // The byte order mark is a literal of its own because a hex escape takes in all hex digits
        // that follow: written together, the "1" would become part of "\xBF". After it come the
        // stamp, the size in brackets and the page.
        server.Script({200,
                       "\xEF\xBB\xBF"
                       "1" +
                           kNewTime + "[640*480]" + kPage});
        TempFolder data;
        CNoticeThread thread(kQuick);
        FrameStandIn frame(thread, ok);
        thread.StartNoticeThread({server.Url(), data.Path(), kStoredTime, ""});
        // This wait runs the event loop, which delivers the notice and lets the popup open and be
        // answered.
        QTRY_COMPARE_WITH_TIMEOUT(frame.popups, 1, 10000);
        QCOMPARE(NextLastTime(server), std::string("2024-05-06%2007%3A08%3A09"));

        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(frame.popupSize, QSize(640, 480));
        QCOMPARE(frame.popupCorner, area.bottomRight());
        // Expected for both rows: Cancel keeps the page, but the stamp is stored and sent just as
        // after OK.
        QCOMPARE(g_SystemOptions.Snapshot().NotifyTime, kNewTime);
        QCOMPARE(frame.saves, 1);
        QCOMPARE(LastTimeOf(server.Requests()[0]), std::string("2001-02-03%2004%3A05%3A06"));
        const bool kept = std::filesystem::exists(data / "Temp/Notify.html");
        QCOMPARE(kept, !ok);
        QCOMPARE(g_NoticeFilePath.empty(), ok);
    }

    void noticeWithoutPageShowsNothingButIsNotAskedAgain() {
        OptionsGuard guard;
        LoopbackHttpServer server;
        // An answer with a stamp but neither size nor page. The signal still comes and the stamp
        // is saved, so the same notice is not fetched again, but no popup opens and no file is
        // written.
        server.Script({200, "1" + kNewTime + "hello"});
        TempFolder data;
        CNoticeThread thread(kQuick);
        FrameStandIn frame(thread, true);
        QSignalSpy ready(&thread, &CNoticeThread::NoticeReady);
        thread.StartNoticeThread({server.Url(), data.Path(), kStoredTime, ""});
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
        QCOMPARE(NextLastTime(server), std::string("2024-05-06%2007%3A08%3A09"));
        QCOMPARE(frame.popups, 0);
        QCOMPARE(frame.saves, 1);
        QCOMPARE(g_SystemOptions.Snapshot().NotifyTime, kNewTime);
        QVERIFY(!std::filesystem::exists(data / "Temp/Notify.html"));
    }

    void serviceNotThereIsAskedAgainAtTheNextTurn() {
        OptionsGuard guard;
        // The address can be used before anything listens, so the thread can be started against it
        // and its first request fails.
        LoopbackHttpServer server(false);  // nothing listens yet
        server.SetStandingAnswer({200, "1" + kNewTime + "hello"});
        TempFolder data;
        CNoticeThread thread(
            CNoticeSchedule{std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
        QSignalSpy ready(&thread, &CNoticeThread::NoticeReady);
        thread.StartNoticeThread({server.Url(), data.Path(), kStoredTime, ""});
        // The first request fails at about 0 ms and the next is due at about 500 ms. Looking at
        // 250 ms falls between them, and the server is listening in time for the second.
        QTest::qWait(250);
        QCOMPARE(ready.count(), 0);
        server.Listen();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    }

    void stopDoesNotWaitForASlowService() {
        LoopbackHttpServer server;
        server.SetStandingAnswer({200, "1" + kNewTime + kPage, 30000});
        TempFolder data;
        CNoticeThread thread(kQuick);
        QSignalSpy ready(&thread, &CNoticeThread::NoticeReady);
        thread.StartNoticeThread({server.Url(), data.Path(), kStoredTime, ""});
        // Makes sure that the stop below meets a request under way and not a thread that has yet
        // to ask.
        QVERIFY(server.WaitForRequests(1, 10s));
        const auto asked = std::chrono::steady_clock::now();
        thread.StopNoticeThread();
        // The service keeps its answer for 30 s; the stop takes about one.
        QVERIFY(std::chrono::steady_clock::now() - asked < 5s);
        QVERIFY(!thread.IsRunning());
        // Runs the event loop, so that a signal already queued would be delivered and counted.
        QTest::qWait(50);
        QCOMPARE(ready.count(), 0);
        QVERIFY(!std::filesystem::exists(data / "Temp/Notify.html"));
    }

    void lateNoticesAreDroppedAtStop() {
        LoopbackHttpServer server;
        server.SetStandingAnswer({200, "1" + kNewTime + "hello"});
        TempFolder data;
        CNoticeThread thread(kQuick);
        QSignalSpy ready(&thread, &CNoticeThread::NoticeReady);
        thread.StartNoticeThread({server.Url(), data.Path(), kStoredTime, ""});
        // The UI thread does not look at its queue meanwhile.
        QVERIFY(server.WaitForRequests(2, 10s));
        thread.StopNoticeThread();
        // Would deliver whatever is still queued; the count of 0 therefore shows that the stop
        // discarded it.
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 0);
    }
};

BRISKLYN_UI_TEST(NoticeThreadTest);
#include "NoticeThreadTest.moc"
