#pragma once
// brisklyn-bench run as a user runs it, for the tests that build it (BRISKLYN_BENCH names it).
#include <string>

#include "support/DumpRoundTrip.h"

namespace benchtest {

struct Result {
    int code = -1;
    std::string out;
};

// Runs brisklyn-bench with `arguments`; the passwords travel in the environment only.
inline Result Bench(const std::string& arguments) {
    Result r;
    r.code = roundtrip::RunCommand(std::string(BRISKLYN_BENCH) + " " + arguments + " 2>&1", r.out);
    return r;
}

}  // namespace benchtest
