#pragma once
// The factory library installed into the test's own home (TestMain.cpp), as
// scripts/setup.sh installs it into a user's: the built installer, which
// adds the 134 presets to the documents folder that HOME gives.

#include <sys/wait.h>

#include <cstdlib>
#include <string>

// True when the library is in place; false when this build has no installer
// or the installer failed.
inline bool InstallFactoryLibrary() {
#if defined(VOXTREL_FACTORY_BINARY) && defined(VOXTREL_FACTORY_DIR)
    const std::string command = "'" VOXTREL_FACTORY_BINARY "' install '" VOXTREL_FACTORY_DIR "' >/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    return false;
#endif
}
