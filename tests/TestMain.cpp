// The test programs' main: the suite runs in a home of its own. Before any
// test, HOME and the XDG folders point into a temporary folder made for the
// run, and each test gets a fresh one of its own inside it, removed when the
// test ends; the run's folder goes at exit. So no test reads or writes the
// user's documents folder (where the preset library lives), settings or
// caches, and no test sees what an earlier one left. A test that needs the
// factory library installs it into its home (FactoryInstall.h). The user's
// choice of the editor's size (VOXTREL_EDITOR_SIZE) is not passed on either.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Makes `home` a home as a Debian desktop has it: the XDG folders below it,
// and the user-dirs file naming the documents folder (which the plug-in
// reads, as xdg-user-dir does), and points the variables at it.
bool EnterHome(const fs::path& home) {
    std::error_code error;
    for (const char* sub : {".config", ".local/share", ".local/state", ".cache"})
        fs::create_directories(home / sub, error);
    if (error) return false;
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    // The user's own folder names, which would override the file.
    ::unsetenv("XDG_DOCUMENTS_DIR");
    return true;
}

// Removes `folder`, first making writable what a test made read-only.
void RemoveFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::remove_all(folder, error) != static_cast<std::uintmax_t>(-1) && !error) return;
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(folder, error);
}

class HomePerTest : public ::testing::EmptyTestEventListener {
  public:
    explicit HomePerTest(fs::path runHome) : runHome_(std::move(runHome)) {}

  private:
    void OnTestStart(const ::testing::TestInfo& info) override {
        testHome_ = runHome_ / ("test-" + std::to_string(++count_));
        if (!EnterHome(testHome_)) std::fprintf(stderr, "no home of its own for %s\n", info.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        EnterHome(runHome_);
        RemoveFolder(testHome_);
    }

    fs::path runHome_;
    fs::path testHome_;
    long count_ = 0;
};

fs::path gRunHome;
pid_t gRunProcess = 0;

// Only by the process that made it: a child a test forks and that exits
// normally leaves it to its parent.
void RemoveRunHome() {
    if (!gRunHome.empty() && ::getpid() == gRunProcess) RemoveFolder(gRunHome);
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/voxtrel-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || !EnterHome(pattern)) {
        std::perror("voxtrel tests: no temporary home");
        return 1;
    }
    gRunHome = pattern;
    gRunProcess = ::getpid();
    std::atexit(RemoveRunHome);
    // The size the user chose for the editor's views would choose for the
    // tests too; each test that wants one sets it.
    ::unsetenv("VOXTREL_EDITOR_SIZE");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest(gRunHome));
    return RUN_ALL_TESTS();
}
