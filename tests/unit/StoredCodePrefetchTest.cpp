/*
 * Checks a prefetch that has worker connections ask for the stored code of databases ahead of the
 * run. Each test builds it over two sources, `run` for the run's own connection and `workers` for
 * the ones it opens, and then compares the answers and how often each side was asked. The workers
 * are real concurrent callers, so CWorkerSide makes the timing repeatable: a question can be held
 * back, and a test can wait until one has started. Hold therefore comes before Prefetch, and
 * WaitAsked before a Database call that must get the worker's answer.
 */
#include "engine/binlog/BinlogStoredCodePrefetch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/StoredCodeAnswers.h"

namespace {

using binlogtest::CStoredCodeAnswers;

// The source as the workers' connections see it: the answers of `answers`, each question told
// when it starts, and held there while its database is in `held`. Shared by every worker.
class CWorkerSide {
  public:
    CStoredCodeAnswers Answers;

    // Must come before the Prefetch of that database, or a worker may already have passed the
    // check in Ask. Nobody is notified, since a longer held list lets no waiter go on.
    void Hold(const std::string& database) {
        std::lock_guard lock(mutex_);
        held_.insert(database);
    }
    void Release(const std::string& database) {
        {
            std::lock_guard lock(mutex_);
            held_.erase(database);
        }
        // Wakes all waiters because WaitAsked and Ask share this condition variable with different
        // predicates; waking a single one could pick a thread that cannot go on.
        changed_.notify_all();
    }
    // Waits until a worker has started to ask `database`.
    void WaitAsked(const std::string& database) {
        // There is no time limit, so a test may wait only for a database that a worker is really
        // going to ask.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return asked_.count(database) != 0; });
    }
    std::map<std::string, int> Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    // Counts and announces the question before it waits on held_, so WaitAsked can return while
    // the answer is still held back. The wait gives up the mutex, which lets Release and other
    // workers in.
    CStoredDatabase Ask(const std::string& database) {
        std::unique_lock lock(mutex_);
        ++asked_[database];
        changed_.notify_all();
        changed_.wait(lock, [&] { return held_.count(database) == 0; });
        // Still under mutex_, so workers take turns in reading Answers; the tests fill it before
        // their first Prefetch.
        return Answers.Database(database);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::map<std::string, int> asked_;
};

class CWorkerSource final : public CStoredCode {
  public:
    explicit CWorkerSource(CWorkerSide& side) : side_(side) {}
    CStoredDatabase Database(const std::string& database) override { return side_.Ask(database); }
    std::optional<CStoredView> ViewNamed(const std::string&, const std::string&,
                                         bool& known) override {
        // Views and cascades are reported as not known, which differs from a known answer that is
        // empty.
        known = false;
        return std::nullopt;
    }
    std::vector<CStoredCascade> Cascades(bool& known) override {
        known = false;
        return {};
    }

  private:
    CWorkerSide& side_;
};

class StoredCodePrefetch : public ::testing::Test {
  protected:
    // Each call opens a new source, but they share the fixture's `workers`, so the counts cover
    // every worker together.
    CStoredCodePrefetch::COpenSource Workers() {
        return [this](CBinlogStreamCutter&) -> std::unique_ptr<CStoredCode> {
            return std::make_unique<CWorkerSource>(workers);
        };
    }
    static CStoredCodePrefetch::COpenSource NoConnection() {
        return [](CBinlogStreamCutter&) -> std::unique_ptr<CStoredCode> { return nullptr; };
    }

    CStoredCodeAnswers run;  // the run's own connection
    CWorkerSide workers;
};

// Keeps the order of the triggers and includes the body, so a comparison also shows whose answer
// it is.
std::vector<std::string> TriggerNames(const CStoredDatabase& database) {
    std::vector<std::string> names;
    for (const CStoredTrigger& trigger : database.Triggers)
        names.push_back(trigger.Table + "." + trigger.Name + ":" + trigger.Body);
    return names;
}

TEST_F(StoredCodePrefetch, DatabasesAskedAheadAreTheWorkersAnswerAndOthersAreAskedByTheRun) {
    workers.Answers.AddTrigger("app", "orders", "orders_ai", kChangeInsert, "INSERT INTO lg ...");
    workers.Answers.AddRoutine("app", "p", RoutineKind::kProcedure, "BEGIN END");
    workers.Answers.Hide("app", true, false);
    run.AddTrigger("crm", "x", "x_ai", kChangeInsert, "INSERT INTO app.lg ...");
    CStoredCodePrefetch code(run, Workers(), 2);
    code.Prefetch("app");
    code.Prefetch("app");  // given twice, asked once
    // Without this wait the database might not be taken up yet, and the run would be asked
    // instead.
    workers.WaitAsked("app");

    const CStoredDatabase app = code.Database("app");
    EXPECT_TRUE(app.Known);
    EXPECT_EQ(TriggerNames(app), std::vector<std::string>{"orders.orders_ai:INSERT INTO lg ..."});
    ASSERT_EQ(app.Routines.size(), 1u);
    EXPECT_EQ(app.Routines[0].Name, "p");
    EXPECT_FALSE(app.Sight.Triggers) << "what the worker's login sees comes with the answer";
    EXPECT_TRUE(app.Sight.Routines);

    const CStoredDatabase crm = code.Database("crm");
    EXPECT_TRUE(crm.Known);
    EXPECT_EQ(TriggerNames(crm), std::vector<std::string>{"x.x_ai:INSERT INTO app.lg ..."});

    // A second question of the same database goes to the run, as without the prefetch.
    EXPECT_TRUE(code.Database("app").Known);
    // The first question for app took the worker's answer and left no count here; the 1 comes from
    // the second question.
    EXPECT_EQ(run.Questions, (std::map<std::string, int>{{"app", 1}, {"crm", 1}}));
    EXPECT_EQ(workers.Asked(), (std::map<std::string, int>{{"app", 1}}));
}

TEST_F(StoredCodePrefetch, AQuestionThatFailedAheadIsNoAnswer) {
    workers.Answers.FailDatabase("app");
    // The run could answer this one, which is what makes the unknown result below telling.
    run.AddTrigger("app", "orders", "orders_ai", kChangeInsert, "INSERT INTO lg ...");
    CStoredCodePrefetch code(run, Workers(), 1);
    code.Prefetch("app");
    workers.WaitAsked("app");
    EXPECT_FALSE(code.Database("app").Known);
    EXPECT_TRUE(run.Questions.empty()) << "never taken as the run's answer, nor as none";
}

TEST_F(StoredCodePrefetch, WithoutAWorkerConnectionTheRunAsksItself) {
    run.AddTrigger("app", "orders", "orders_ai", kChangeInsert, "INSERT INTO lg ...");
    CStoredCodePrefetch code(run, NoConnection(), 2);
    // No WaitAsked follows: with no source to ask through, it would block forever.
    code.Prefetch("app");
    const CStoredDatabase app = code.Database("app");
    EXPECT_TRUE(app.Known);
    EXPECT_EQ(TriggerNames(app), std::vector<std::string>{"orders.orders_ai:INSERT INTO lg ..."});
    EXPECT_EQ(run.Questions, (std::map<std::string, int>{{"app", 1}}));
}

TEST_F(StoredCodePrefetch, ADatabaseNoWorkerTookUpYetIsAskedByTheRunAndNotAgain) {
    run.AddTable("b", "t");
    CStoredCodePrefetch code(run, Workers(), 1);
    workers.Hold("a");
    code.Prefetch("a");
    code.Prefetch("b");
    workers.WaitAsked("a");  // the one worker is busy with `a`
    const CStoredDatabase b = code.Database("b");
    EXPECT_TRUE(b.Known);
    EXPECT_EQ(b.Tables, std::vector<std::string>{"t"});
    // Has to precede the question for `a`: this same thread would otherwise wait for an answer
    // that it alone can let go.
    workers.Release("a");
    EXPECT_TRUE(code.Database("a").Known);
    // `b` went to the run and `a` did not; the next check shows that the queued `b` was not asked
    // a second time by the worker.
    EXPECT_EQ(run.Questions, (std::map<std::string, int>{{"b", 1}}));
    EXPECT_EQ(workers.Asked(), (std::map<std::string, int>{{"a", 1}}));
}

// Databases come in order of first appearance and once each: d1 is written twice but listed once.
// Names are judged by form, so e.f counts although it could be a column of a table e, while mysql,
// information_schema and the dots of numbers such as 1.5e3 do not.
TEST(NamedDatabasesOf, ReadsTheDatabasesOfQualifiedNamesOutsideStrings) {
    const struct {
        const char* statement;
        std::vector<std::string> databases;
    } cases[] = {
        {"INSERT INTO reach3.t14 (v) VALUES (1)", {"reach3"}},
        {"UPDATE `a``b`.`t` JOIN c.u SET x = 1.5", {"a`b", "c"}},
        {"INSERT INTO t VALUES ('no.name', \"x.y\", 'it\\'s d.e')", {}},
        {"DELETE FROM d1.t WHERE d1.t.id = 2.0 AND e.f = mysql.x", {"d1", "e"}},
        {"INSERT INTO t VALUES (1.5e3, .5, 7.)", {}},
        {"INSERT INTO `db`.t SELECT * FROM information_schema.tables", {"db"}},
        {"SELECT shop.total(3)", {"shop"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        NamedDatabasesOf(c.statement, out);
        EXPECT_EQ(out, c.databases) << c.statement;
    }
}

}  // namespace
