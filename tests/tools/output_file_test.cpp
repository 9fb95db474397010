// The tools' output file: complete or not at all, an existing name (a link
// included, or one made while the tool ran) kept without --force, and a link
// replaced, never written through, with it.

#include <gtest/gtest.h>
#include <sys/stat.h>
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

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OutputFile, ReplacesOnlyWithForceAndNeverThroughALink) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> before;  // the name before the tool runs
        bool force;
        std::function<void(const fs::path& dir)> meanwhile;  // while the tool writes
        bool opens, publishes;
        const char* message;   // part of the error
        const char* outAfter;  // what the name holds after: file contents, "link" or "folder"
    };
    const auto file = [](const char* text) {
        return [=](const fs::path& dir) { std::ofstream(dir / "out") << text; };
    };
    const auto linkTo = [](bool targetExists) {
        return [=](const fs::path& dir) {
            if (targetExists) std::ofstream(dir / "victim") << "victim";
            fs::create_symlink(dir / "victim", dir / "out");
        };
    };
    const auto folder = [](const fs::path& dir) { fs::create_directories(dir / "out" / "inside"); };
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"new name", nothing, false, nothing, true, true, "", "new image"},
        {"existing file", file("old"), false, nothing, false, false, "exists; use --force", "old"},
        {"link to a file", linkTo(true), false, nothing, false, false, "exists", "link"},
        {"dangling link", linkTo(false), false, nothing, false, false, "exists", "link"},
        {"name made meanwhile", nothing, false, file("theirs"), true, false, "exists; use --force", "theirs"},
        {"existing file, force", file("old"), true, nothing, true, true, "", "new image"},
        {"link to a file, force", linkTo(true), true, nothing, true, true, "", "new image"},
        {"dangling link, force", linkTo(false), true, nothing, true, true, "", "new image"},
        {"folder, force", folder, true, nothing, true, false, "cannot write", "folder"},
    };
    const fs::path dir = fs::path(::testing::TempDir()) / ("voxtrel_output_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.before(dir);
        const fs::path out = dir / "out";

        std::string error;
        {
            tool_output::OutputFile output;
            ASSERT_EQ(output.Open(out.string(), c.force, &error), c.opens) << error;
            if (c.opens) {
                ASSERT_TRUE(output.Write("new "));
                ASSERT_TRUE(output.Write("image"));
                c.meanwhile(dir);
                EXPECT_EQ(output.Publish(&error), c.publishes) << error;
            }
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;

        const std::string after = c.outAfter;
        if (after == "link") {
            EXPECT_TRUE(fs::is_symlink(out));
        } else if (after == "folder") {
            EXPECT_TRUE(fs::is_directory(out / "inside"));
        } else {
            EXPECT_FALSE(fs::is_symlink(out));
            EXPECT_EQ(ReadBytes(out), after);
        }
        if (c.publishes) {
            struct stat info {};
            ASSERT_EQ(::lstat(out.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0644u);
        }
        // A link's target is never written, and no temporary file is left.
        for (const std::string& name : Entries(dir)) {
            EXPECT_TRUE(name == "out" || name == "victim") << name;
            if (name == "victim") {
                EXPECT_EQ(ReadBytes(dir / name), "victim");
            }
        }
    }
    fs::remove_all(dir);
}
