#pragma once
// What the preset benchmarks share: a home folder whose presets folder links
// to the generated factory presets (VOXTREL_FACTORY_DIR), and a headless
// plug-in opened and set up as a host does.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "framework/IPlugHeadless.h"
#include "plugin/Voxtrel.h"

struct BenchHome {
    BenchHome() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "voxtrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path = pattern;
        const fs::path presets = fs::path(path) / "Documents/TulkAudio/Voxtrel/Presets";
        fs::create_directories(presets);
        fs::create_directory_symlink(VOXTREL_FACTORY_DIR, presets / "Factory");
        ::setenv("HOME", path.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~BenchHome() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;
    std::string path;
};

struct OpenedPlugin {
    OpenedPlugin() : host(Voxtrel::Create()) {
        host.Open();
        host.Setup(48000.0, 256);
        plug = static_cast<Voxtrel*>(host.GetPlug());
    }
    IPlugHeadless host;
    Voxtrel* plug;
};
