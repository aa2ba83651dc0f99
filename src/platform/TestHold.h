#pragma once
// A test build's way to hold a process at a named point of its work, so that a test can kill
// it exactly there (between two steps that a kill must never separate badly). When the
// environment variable BRISKLYN_TEST_HOLD is "<point>:<file>", the thread that reaches
// HoldForTest(point) creates <file> and then sleeps until the process is killed. Builds
// without the tests (BRISKLYN_TESTS off) compile HoldForTest to nothing and never read the
// variable.
// Thread safety: any thread.

inline constexpr const char* kTestHoldVariable = "BRISKLYN_TEST_HOLD";

void HoldForTest(const char* point);
