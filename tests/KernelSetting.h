#pragma once
// A kernel setting (a file under /proc/sys) changed for a scope: the old
// value is put back at its end. The setting is the machine's, so a test
// keeps the scope short.

#include <fstream>
#include <string>

class KernelSetting {
  public:
    explicit KernelSetting(const char* path) : mPath(path) {
        std::ifstream in(mPath);
        std::getline(in, mOld);
    }
    ~KernelSetting() {
        if (mChanged) std::ofstream(mPath) << mOld << "\n";
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;

    // False where the setting cannot be changed (no /proc/sys, not root, a
    // container that keeps it read-only).
    bool Set(const std::string& value) {
        if (mOld.empty()) return false;
        {
            std::ofstream out(mPath);
            out << value << "\n";
            out.flush();
            if (!out) return false;
        }
        mChanged = true;
        std::ifstream in(mPath);
        std::string now;
        std::getline(in, now);
        return now == value;
    }

  private:
    std::string mPath, mOld;
    bool mChanged = false;
};
