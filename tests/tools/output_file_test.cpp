// The tools' output file: complete or not at all, an existing file (or one
// made while the tool ran) kept without --force, a symbolic link followed to
// the name it leads to, and a name that holds no regular file (a folder, a
// FIFO, one made while the tool ran) never replaced.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tools/OutputFile.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A missing file leaves the stream failed, which gives an empty
// string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted names in the folder, used after each case to spot any temporary file left behind.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OutputFile, FollowsLinksAndReplacesOnlyFilesWithForce) {
    // Each row sets up the folder, chooses --force, meddles between Write and Publish, then states
    // the expected results of Open and Publish, the error and what "out" and "target" end up as.
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> before;  // the names before the tool runs
        bool force;
        std::function<void(const fs::path& dir)> meanwhile;  // while the tool writes
        bool opens, publishes;
        const char* message;  // part of the error
        const char* out;      // what "out" is after: its contents, or "link", "folder" or "fifo"
        const char* target;   // what the link's target "target" holds after; nullptr: nothing
    };
    const auto file = [](const char* name, const char* text) {
        return [=](const fs::path& dir) { std::ofstream(dir / name) << text; };
    };
    const auto linkTo = [](bool targetExists) {
        return [=](const fs::path& dir) {
            if (targetExists) std::ofstream(dir / "target") << "target";
            // The link text is the relative name "target", so it resolves inside dir and the
            // folder can move.
            fs::create_symlink("target", dir / "out");  // relative: read from its folder
        };
    };
    const auto folder = [](const fs::path& dir) { fs::create_directories(dir / "out" / "inside"); };
    // An ASSERT inside a lambda returns only from the lambda, so the case would go on and fail at
    // its later checks.
    const auto fifo = [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0644), 0); };
    // out leads to target and target back to out, so resolving never ends and Open reports the
    // system's loop error.
    const auto loop = [](const fs::path& dir) {
        fs::create_symlink("out", dir / "target");
        fs::create_symlink("target", dir / "out");
    };
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"new name", nothing, false, nothing, true, true, "", "new image", nullptr},
        {"existing file", file("out", "old"), false, nothing, false, false, "exists; use --force", "old",
         nullptr},
        {"name made meanwhile", nothing, false, file("out", "theirs"), true, false, "exists; use --force",
         "theirs", nullptr},
        {"existing file, force", file("out", "old"), true, nothing, true, true, "", "new image", nullptr},
        {"link to a file", linkTo(true), false, nothing, false, false, "/target') exists; use --force",
         "link", "target"},
        {"link to a file, force", linkTo(true), true, nothing, true, true, "", "link", "new image"},
        {"dangling link", linkTo(false), false, nothing, true, true, "", "link", "new image"},
        {"link loop, force", loop, true, nothing, false, false, "Too many levels of symbolic links", "link",
         nullptr},
        {"folder, force", folder, true, nothing, false, false, "a folder, not a regular file", "folder",
         nullptr},
        {"FIFO, force", fifo, true, nothing, false, false, "a FIFO, not a regular file", "fifo", nullptr},
        {"folder made meanwhile, force", nothing, true, folder, true, false, "a folder, not a regular file",
         "folder", nullptr},
    };
    // A per-process folder keeps parallel runs from sharing files.
    const fs::path dir = fs::path(::testing::TempDir()) / ("voxtrel_output_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so nothing from the previous case leaks in.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.before(dir);
        const fs::path out = dir / "out";

        std::string error;
        {
            // The block ends the OutputFile's life before the checks, so they see whatever it
            // leaves behind once destroyed.
            tool_output::OutputFile output;
            ASSERT_EQ(output.Open(out.string(), c.force, &error), c.opens) << error;
            // Writing happens only after a successful Open, in two parts, to show that the pieces
            // are joined.
            if (c.opens) {
                ASSERT_TRUE(output.Write("new "));
                ASSERT_TRUE(output.Write("image"));
                // Runs after the writes and before Publish, like another program creating "out"
                // while the tool runs.
                c.meanwhile(dir);
                EXPECT_EQ(output.Publish(&error), c.publishes) << error;
            }
        }
        // An empty expected message is found at position 0, so successful cases pass here. Any
        // error must still be a single line.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;

        const std::string after = c.out;
        if (after == "link") {
            EXPECT_TRUE(fs::is_symlink(out));
        } else if (after == "folder") {
            EXPECT_TRUE(fs::is_directory(out / "inside"));
        } else if (after == "fifo") {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out)));
        } else {
            // symlink_status does not follow links, so this checks that "out" itself is a regular
            // file and not a link.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
            EXPECT_EQ(ReadBytes(out), after);
        }
        if (c.target != nullptr) {
            EXPECT_EQ(ReadBytes(dir / "target"), c.target);
        }
        if (c.publishes) {
            // stat follows links, so in the link cases it is the target's mode that must be 0644.
            struct stat info {};
            ASSERT_EQ(::stat(out.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0644u);
        }
        // No temporary file is left.
        for (const std::string& name : Entries(dir)) EXPECT_TRUE(name == "out" || name == "target") << name;
    }
    fs::remove_all(dir);
}
