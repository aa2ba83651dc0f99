// Every test process gets a runtime folder of its own for the task role and the service's
// sockets, so that tests running side by side never share the role (a command-line run of one
// test would refuse to run while another test's run holds it), and none touches the machine's
// own desktop program or service. Tests that share a folder with a child process pass theirs
// explicitly or inherit this one through the environment.
#include <cstdlib>

#include "platform/RuntimeFolder.h"
#include "support/TempFolder.h"

namespace {

struct PrivateRuntimeFolder {
    PrivateRuntimeFolder() {
        if (!folder.Path().empty())
            ::setenv(kRuntimeFolderVariable, (folder / "run").c_str(), 1);
    }
    testsupport::TempFolder folder;
};

const PrivateRuntimeFolder g_privateRuntimeFolder;

}  // namespace
