#include "engine/binlog/BinlogStoredCodePrefetch.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "engine/session/ServerResult.h"
#include "engine/sql/StatementTables.h"
#include "platform/AsciiCase.h"

namespace {

// The bytes of a name written without quotes.
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> bytes{};
    for (size_t c = 0; c < bytes.size(); ++c)
        bytes[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '$' || c >= 0x80;
    return bytes;
}();

bool NameByte(unsigned char c) {
    return kNameBytes[c];
}

// A worker's own connection to the source, asked on the worker's thread alone; `cutter` holds
// it while it is open.
class COwnConnectionCode final : public CStoredCode {
  public:
    explicit COwnConnectionCode(CBinlogStreamCutter& cutter) : cutter_(cutter), code_(&handle_) {}
    ~COwnConnectionCode() override {
        cutter_.Detach();
        if (initialised_)
            mysql_close(&handle_);
        mysql_thread_end();
    }
    COwnConnectionCode(const COwnConnectionCode&) = delete;
    COwnConnectionCode& operator=(const COwnConnectionCode&) = delete;

    // Connects with the settings and time-outs of `connector` and reads names in `charset`
    // (empty: as it connects); false when it cannot.
    bool Open(const CMySQLConnector& connector, const std::string& charset) {
        mysql_thread_init();
        CMySQLConnector own = connector;
        own.Handle = &handle_;
        own.LoadData = nullptr;
        initialised_ = true;
        if (own.Connect() != 0)
            return false;
        cutter_.Attach(&handle_);
        return charset.empty() || mysql_set_character_set(&handle_, charset.c_str()) == 0;
    }

    CStoredDatabase Database(const std::string& database) override {
        return code_.Database(database);
    }
    std::optional<CStoredView> ViewNamed(const std::string& database, const std::string& name,
                                         bool& known) override {
        return code_.ViewNamed(database, name, known);
    }
    std::vector<CStoredCascade> Cascades(bool& known) override { return code_.Cascades(known); }

  private:
    CBinlogStreamCutter& cutter_;
    MYSQL handle_{};
    bool initialised_ = false;
    CStoredCodeConnection code_;
};

}  // namespace

void NamedDatabasesOf(std::string_view statement, std::vector<std::string>& out) {
    const auto add = [&](std::string name) {
        if (!name.empty() && !IsServerSchema(name) &&
            std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(std::move(name));
    };
    const size_t n = statement.size();
    // "name." followed by a name at `i`: the database of what it names.
    const auto qualifies = [&](size_t i) {
        return i + 1 < n && statement[i] == '.' &&
               (statement[i + 1] == '`' || NameByte(static_cast<unsigned char>(statement[i + 1])));
    };
    // The name before is qualified ("a.b"): this one names an object of it, and a name it
    // qualifies in turn ("a.b.c") is a table's, not a database.
    bool object = false;
    size_t i = 0;
    while (i < n) {
        const char c = statement[i];
        const size_t start = i;
        const bool named = object;
        object = false;
        if (c == '\'' || c == '"') {
            // A string (or, under ANSI_QUOTES, a name: missed, which only costs a question
            // later).
            for (++i; i < n && statement[i] != c; ++i) {
                if (statement[i] == '\\')
                    ++i;
            }
            ++i;
        } else if (c == '`') {
            bool doubled = false;
            for (++i; i < n; ++i) {
                if (statement[i] == '`') {
                    if (i + 1 < n && statement[i + 1] == '`') {
                        doubled = true;
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            const std::string_view quoted = statement.substr(start + 1, i - start - 1);
            ++i;
            if (!qualifies(i))
                continue;
            object = true;
            if (named)
                continue;
            std::string name(quoted);
            if (doubled) {
                for (size_t at = name.find("``"); at != std::string::npos;
                     at = name.find("``", at + 1))
                    name.erase(at, 1);
            }
            add(std::move(name));
        } else if (NameByte(static_cast<unsigned char>(c))) {
            bool digitsOnly = true;
            for (; i < n && NameByte(static_cast<unsigned char>(statement[i])); ++i)
                digitsOnly = digitsOnly && statement[i] >= '0' && statement[i] <= '9';
            // A number's point qualifies nothing.
            if (!digitsOnly && qualifies(i)) {
                object = true;
                if (!named)
                    add(std::string(statement.substr(start, i - start)));
            }
        } else {
            object = named && c == '.';
            ++i;
        }
    }
}

size_t PrefetchWorkersAllowed(MYSQL* connection, size_t wanted, size_t held) {
    static constexpr char kLimit[] = "SELECT @@max_user_connections";
    if (mysql_real_query(connection, kLimit, sizeof kLimit - 1) != 0)
        return 0;
    CServerResult result(connection);
    if (!result.IsOpen() || !result.Next())
        return 0;
    const std::string text = result.Text(0);
    char* end = nullptr;
    const unsigned long long limit = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
        return 0;
    if (limit == 0)
        return wanted;  // no limit
    return limit > held ? std::min<size_t>(wanted, limit - held) : 0;
}

CStoredCodePrefetch::CStoredCodePrefetch(CStoredCode& direct, COpenSource open, size_t workers)
    : direct_(direct), open_(std::move(open)), maxWorkers_(std::max<size_t>(workers, 1)) {}

CStoredCodePrefetch::~CStoredCodePrefetch() {
    {
        // A question still running is cut; the connections of idle workers end as usual.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const std::unique_ptr<Worker>& worker : workers_) {
            if (worker->Asking)
                worker->Cutter.Cut();
        }
    }
    changed_.notify_all();
    for (const std::unique_ptr<Worker>& worker : workers_)
        worker->Thread.join();
}

CStoredCodePrefetch::COpenSource CStoredCodePrefetch::OnConnections(
    const CMySQLConnector& connector, std::string charset) {
    return [connector, charset = std::move(charset)](
               CBinlogStreamCutter& cutter) -> std::unique_ptr<CStoredCode> {
        auto code = std::make_unique<COwnConnectionCode>(cutter);
        if (!code->Open(connector, charset))
            return nullptr;
        return code;
    };
}

void CStoredCodePrefetch::Prefetch(const std::string& database) {
    std::unique_lock lock(mutex_);
    if (stopping_ || !asked_.try_emplace(database).second)
        return;
    queue_.push_back(database);
    if (idle_ > 0 || workers_.size() >= maxWorkers_) {
        lock.unlock();
        changed_.notify_one();
        return;
    }
    Worker& worker = *workers_.emplace_back(std::make_unique<Worker>());
    try {
        worker.Thread = std::thread([this, &worker] { Work(worker); });
    } catch (const std::system_error&) {
        // No thread to be had: what waits for one is asked on the run's connection.
        workers_.pop_back();
    }
}

void CStoredCodePrefetch::PrefetchFor(std::string_view statement, const std::string& database) {
    // The statements the server writes around transactions run no stored code (the log gives
    // them to every transaction, rows too, with their session's database).
    for (const std::string_view frame : {"BEGIN", "COMMIT", "ROLLBACK"}) {
        if (AsciiEqualsNoCase(statement, frame))
            return;
    }
    named_.clear();
    if (!database.empty() && !IsServerSchema(database))
        named_.push_back(database);
    NamedDatabasesOf(statement, named_);
    for (const std::string& name : named_) {
        if (given_.insert(name).second)
            Prefetch(name);
    }
}

void CStoredCodePrefetch::Work(Worker& worker) {
    std::unique_ptr<CStoredCode> source = open_(worker.Cutter);
    std::unique_lock lock(mutex_);
    // Without a source, what it would have taken up waits for another worker or is asked on the
    // run's connection.
    while (source != nullptr) {
        ++idle_;
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_)
            break;
        const std::string database = std::move(queue_.front());
        queue_.pop_front();
        Asked& asked = asked_.at(database);
        if (asked.Now != State::kQueued)
            continue;  // the run asked it itself meanwhile
        asked.Now = State::kAsking;
        worker.Asking = true;
        lock.unlock();
        CStoredDatabase answer = source->Database(database);
        lock.lock();
        worker.Asking = false;
        asked.Answer = std::move(answer);
        asked.Now = State::kAnswered;
        changed_.notify_all();
    }
    lock.unlock();
    source.reset();
}

CStoredDatabase CStoredCodePrefetch::Database(const std::string& database) {
    {
        std::unique_lock lock(mutex_);
        const auto found = asked_.find(database);
        if (found != asked_.end() && found->second.Now != State::kTaken) {
            Asked& asked = found->second;
            // Still waiting for a worker: asked here at once, the run's connection being idle.
            const bool asking = asked.Now != State::kQueued;
            if (asking)
                changed_.wait(lock, [&] { return asked.Now == State::kAnswered; });
            asked.Now = State::kTaken;
            if (asking)
                return std::move(asked.Answer);
        }
    }
    return direct_.Database(database);
}

std::optional<CStoredView> CStoredCodePrefetch::ViewNamed(const std::string& database,
                                                          const std::string& name, bool& known) {
    return direct_.ViewNamed(database, name, known);
}

std::vector<CStoredCascade> CStoredCodePrefetch::Cascades(bool& known) {
    return direct_.Cascades(known);
}
