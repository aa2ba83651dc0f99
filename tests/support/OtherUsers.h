#pragma once
// Users other than the test's own, for tests (run as root) that give files away to check that
// the program refuses what another user could have written.
#include <sys/types.h>

namespace testsupport {

constexpr uid_t kNobody = 65534;       // "nobody" on Debian
constexpr uid_t kSomeoneElse = 65533;  // a user without a name

}  // namespace testsupport
