// brisklyn-bench: a development tool that runs the engine from the command line for the
// benchmarks and the tests; not a feature of the program.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "platform/CoreDumps.h"

namespace {
std::vector<CBenchCommand>& Registry() {
    static std::vector<CBenchCommand> commands;
    return commands;
}

void PrintUsage() {
    std::fprintf(stderr, "usage: brisklyn-bench COMMAND [ARGS]\n");
    for (const CBenchCommand& c : Registry())
        std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
}
}  // namespace

CBenchCommandRegistration::CBenchCommandRegistration(const CBenchCommand& command) {
    Registry().push_back(command);
}

const std::vector<CBenchCommand>& BenchCommands() {
    return Registry();
}

int main(int argc, char** argv) {
    // make-task and run-task hold the passwords of tasks and data files, the benchmarks
    // those of their servers.
    ForbidCoreDumps();
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage();
        return argc < 2 ? kBenchUsage : kBenchOk;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const CBenchCommand& c : Registry()) {
        if (std::strcmp(c.name, argv[1]) == 0)
            return c.run(args);
    }
    std::fprintf(stderr, "unknown command %s\n", argv[1]);
    PrintUsage();
    return kBenchUsage;
}
