#pragma once
// Subcommands of brisklyn-bench. Each lives in its own file and registers itself with a static
// CBenchCommandRegistration, so adding one touches no other file.
#include <string>
#include <vector>

// Exit codes shared by the subcommands.
constexpr int kBenchOk = 0;
constexpr int kBenchFailed = 1;
constexpr int kBenchCancelled = 2;
constexpr int kBenchFinishedWithErrors = 3;  // the run went on past errors it logged
constexpr int kBenchUsage = 64;

struct CBenchCommand {
    const char* name;
    const char* usage;  // one line: the arguments after the subcommand name
    int (*run)(const std::vector<std::string>& args);
};

class CBenchCommandRegistration {
  public:
    explicit CBenchCommandRegistration(const CBenchCommand& command);
};

const std::vector<CBenchCommand>& BenchCommands();
