// The source's stored code asked ahead on connections of the prefetch's own gives the reach the
// answer the run's own connection gives: the same tables, views, triggers, routines and bodies,
// spelled alike (a database and a trigger named beyond ASCII, the run's connection on latin1),
// and what the task's login may see there, for a login with every right and one without
// TRIGGER. The selective runs of SelectionTriggersTest go through the prefetch as a whole.
#include "engine/binlog/BinlogStoredCodePrefetch.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "support/DumpRoundTrip.h"
#include "support/StoredCodeAnswers.h"
#include "support/TestServer.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;

// One database's answer as text, every field the reach reads.
std::string Describe(const CStoredDatabase& d) {
    std::string text =
        std::string("known ") + (d.Known ? "yes" : "no") + "; sight " +
        (d.Sight.Known ? "known" : "unknown") + " " + (d.Sight.Triggers ? "triggers " : "") +
        (d.Sight.Routines ? "routines " : "") + (d.Sight.Bodies ? "bodies " : "") + d.Sight.Login +
        " | " + d.Sight.TriggerGrant + " | " + d.Sight.RoutineGrant + "\ntables:";
    for (const std::string& table : d.Tables)
        text += " " + table;
    for (const CStoredTrigger& t : d.Triggers) {
        text += "\ntrigger " + t.Table + "." + t.Name + " " + std::to_string(t.Changes) + " " +
                (t.Reading.AnsiQuotes ? "ansi " : "") + t.Body;
    }
    for (const CStoredRoutine& r : d.Routines) {
        text += "\nroutine " + r.Name + (r.Kind == RoutineKind::kFunction ? " function " : " ") +
                (r.Readable ? r.Body : "(body unseen)");
    }
    return text;
}

// A worker's source that tells when its first question starts.
class CToldSource final : public CStoredCode {
  public:
    CToldSource(std::unique_ptr<CStoredCode> source, std::promise<void>& asked)
        : source_(std::move(source)), asked_(asked) {}
    CStoredDatabase Database(const std::string& database) override {
        asked_.set_value();
        return source_->Database(database);
    }
    std::optional<CStoredView> ViewNamed(const std::string& database, const std::string& name,
                                         bool& known) override {
        return source_->ViewNamed(database, name, known);
    }
    std::vector<CStoredCascade> Cascades(bool& known) override { return source_->Cascades(known); }

  private:
    std::unique_ptr<CStoredCode> source_;
    std::promise<void>& asked_;
};

class StoredCodePrefetchDb : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(admin);
        db = testserver::UniqueDatabaseName().substr(0, 50) + "_\xc3\xa9t\xc3\xa9";
        admin.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        const std::string d = Quoted(db) + ".";
        Exec(admin, "CREATE DATABASE " + Quoted(db));
        Exec(admin, "CREATE TABLE " + d + "orders (id INT PRIMARY KEY, v INT)");
        Exec(admin, "CREATE TABLE " + d + "`r\xc3\xa9sum\xc3\xa9` (id INT)");
        Exec(admin, "CREATE VIEW " + d + "big AS SELECT id FROM " + d + "orders WHERE v > 9");
        Exec(admin,
             "CREATE PROCEDURE " + d + "note(x INT) INSERT INTO `r\xc3\xa9sum\xc3\xa9` VALUES (x)");
        Exec(admin, "CREATE FUNCTION " + d + "twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
        Exec(admin, "CREATE TRIGGER " + d +
                        "`orders_\xc3\xa9` AFTER INSERT ON orders FOR EACH ROW CALL note("
                        "twice(NEW.id))");
        Exec(admin, "CREATE TRIGGER " + d +
                        "orders_bu BEFORE UPDATE ON orders FOR EACH ROW SET NEW.v = "
                        "'\xc3\xa9t\xc3\xa9' = ''");
    }
    void TearDown() override {
        admin.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        admin.Execute("DROP USER IF EXISTS 'reach_prefetch'@'%'");
    }

    // The answers for the test's database of the run's own connection (`settings`' login, on
    // latin1) and of a prefetch worker's.
    void Compare(CConnectionBlock settings) {
        settings.Charset = "latin1";
        CMySQLSession run;
        ASSERT_EQ(run.Open(settings), 0);
        CStoredCodeConnection own(run.Dumper.Connection);
        const std::string expected = Describe(own.Database(db));

        // Whatever the run asks itself is answered as none, which the answer must not be.
        binlogtest::CStoredCodeAnswers none;
        std::promise<void> asked;
        std::future<void> started = asked.get_future();
        const CStoredCodePrefetch::COpenSource connections =
            CStoredCodePrefetch::OnConnections(run.Connector, run.Dumper.ConnectionCharset);
        bool opened = true;
        std::promise<void> tried;
        CStoredCodePrefetch code(
            none,
            [&](CBinlogStreamCutter& cutter) -> std::unique_ptr<CStoredCode> {
                std::unique_ptr<CStoredCode> source = connections(cutter);
                opened = source != nullptr;
                tried.set_value();
                if (!opened)
                    return nullptr;
                return std::make_unique<CToldSource>(std::move(source), asked);
            },
            1);
        code.Prefetch(db);
        tried.get_future().wait();
        ASSERT_TRUE(opened) << "the worker's connection";
        started.wait();
        EXPECT_EQ(Describe(code.Database(db)), expected);
        EXPECT_TRUE(none.Questions.empty());
    }

    CMySQLSession admin;
    std::string db;
};

TEST_F(StoredCodePrefetchDb, TheAnswerAskedAheadIsTheRunsOwn) {
    {
        SCOPED_TRACE("every right");
        ASSERT_NO_FATAL_FAILURE(Compare(testserver::Connection()));
    }
    SCOPED_TRACE("without TRIGGER");
    admin.Execute("DROP USER IF EXISTS 'reach_prefetch'@'%'");
    Exec(admin, "CREATE USER 'reach_prefetch'@'%' IDENTIFIED BY 'Pw-reach-prefetch'");
    Exec(admin, "GRANT SELECT, INSERT, EXECUTE ON " + Quoted(db) + ".* TO 'reach_prefetch'@'%'");
    CConnectionBlock login = testserver::Connection();
    login.Username = "reach_prefetch";
    login.Password = "Pw-reach-prefetch";
    ASSERT_NO_FATAL_FAILURE(Compare(login));
}

}  // namespace
