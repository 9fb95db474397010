#pragma once
// A home folder of its own for the file tests: HOME points into a temporary
// folder for the test's length, so the presets folder is
// <temp>/Documents/TulkAudio/Voxtrel/Presets/.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "presets/PresetLibrary.h"
#include "presets/TempFolder.h"

class TemporaryHome {
  public:
    TemporaryHome() {
        Save("HOME", &mHome);
        Save("XDG_CONFIG_HOME", &mConfig);
        ::setenv("HOME", folder.Path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~TemporaryHome() {
        Restore("HOME", mHome);
        Restore("XDG_CONFIG_HOME", mConfig);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    std::string PresetsFolder() const { return folder.Path() + "/Documents/TulkAudio/Voxtrel/Presets/"; }
    // Writes `text` as library entry `number`, making its folder.
    std::string WriteLibraryFile(int number, const std::string& text) const {
        const std::string path = preset_library::PresetLibraryPath(PresetsFolder(), number);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    TempFolder folder;

  private:
    static void Save(const char* name, std::optional<std::string>* saved) {
        if (const char* v = std::getenv(name)) *saved = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& saved) {
        if (saved) {
            ::setenv(name, saved->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> mHome;
    std::optional<std::string> mConfig;
};
