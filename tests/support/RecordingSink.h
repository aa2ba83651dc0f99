#pragma once
// A sink that records what the engine hands it, and can refuse a chosen statement or progress
// step to test the stop paths.
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineCallbacks.h"

class RecordingSink : public CMySQLCallBackBase {
  public:
    int OnSqlText(std::string text) override {
        ++sqlCalls;
        if (stopAtSql != 0 && sqlCalls >= stopAtSql)
            return 0;
        lines.push_back(std::move(text));
        return 1;
    }
    int OnMessage(int code, std::string text) override {
        events.emplace_back(code, std::move(text));
        return 1;
    }
    int OnProgress(int kind, int count) override {
        progress.emplace_back(kind, count);
        ++progressCalls;
        return (stopAtProgress != 0 && progressCalls >= stopAtProgress) ? 0 : 1;
    }

    // The events with a negative code.
    std::vector<std::pair<int, std::string>> Failures() const {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& e : events) {
            if (e.first < 0)
                out.push_back(e);
        }
        return out;
    }

    void Clear() {
        lines.clear();
        events.clear();
        progress.clear();
        sqlCalls = progressCalls = 0;
    }

    std::vector<std::string> lines;  // accepted statements, as received
    std::vector<std::pair<int, std::string>> events;
    std::vector<std::pair<int, int>> progress;
    int stopAtSql = 0;       // 1-based: answer 0 to this statement (0 = never); it is not recorded
    int stopAtProgress = 0;  // 1-based, likewise for OnProgress
    int sqlCalls = 0;
    int progressCalls = 0;
};
