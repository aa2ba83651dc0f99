// brisklyn-defaults CONFIG FOLDER
// Writes the default data files ("options.dat", "tasks.tsk", "connections.dat") into FOLDER,
// encrypted with the data-file password of the configuration file CONFIG (the environment
// variable BRISKLYN_DATA_PASSWORD overrides it, as it does for the program).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafiles/DataFilePassword.h"
#include "datafiles/DefaultDataFiles.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONFIG FOLDER\n", argv[0]);
        return 2;
    }
    std::string password;
    if (ResolveDataFilePassword(std::getenv(kDataPasswordVariable), argv[1], password) != 0) {
        std::fprintf(stderr, "%s: no data-file password in %s\n", argv[0], argv[1]);
        return 1;
    }
    // The data-file functions take the password from the variable from here on.
    ::setenv(kDataPasswordVariable, password.c_str(), 1);
    const int rc = WriteDefaultDataFiles(argv[2]);
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot write the default data files into %s (%d)\n", argv[0],
                     argv[2], rc);
        return 1;
    }
    return 0;
}
