#pragma once
// Which file calls a thread makes: FileWatch.cpp replaces the program's
// open, fopen, read, write, fsync, rename, stat and their relatives (every
// name the plug-ins and libstdc++ call, glibc 2.36) and passes every call on.
// The programs export them (see tests/areas.cmake), so a plug-in library
// they dlopen calls through them too. Counting acts on the calling thread
// only; the slow sync and FileOpenCounter act on every thread.

#include <array>
#include <string>

struct FileCalls {
    enum Kind : int {
        kOpen,    // open, open64, openat, openat64, fopen, fopen64, opendir
        kRead,    // read
        kWrite,   // write, writev
        kSync,    // fsync, fdatasync
        kRename,  // rename, renameat, renameat2, unlink
        kStat,    // stat, lstat, fstat, fstatat, statx and their 64-bit names, access, readlink, realpath
        kNumKinds
    };
    static constexpr int kPathBytes = 256;

    std::array<long, kNumKinds> counts{};
    std::array<char, kPathBytes> firstPath{};  // the first path named, cut short

    long Total() const;
    // "open 2, stat 1; first: <path>", or "none".
    std::string Describe() const;
    FileCalls& operator+=(const FileCalls& other);
};

// Counts this thread's file calls from now until StopWatchingFiles, which
// returns them. Counting allocates nothing.
void StartWatchingFiles();
FileCalls StopWatchingFiles();

// While one lives, every fsync and fdatasync of the process, on any thread,
// sleeps `milliseconds` before it syncs: a slow disk, a busy machine, a
// network home folder.
class SlowFileSyncs {
  public:
    explicit SlowFileSyncs(int milliseconds);
    ~SlowFileSyncs();
    SlowFileSyncs(const SlowFileSyncs&) = delete;
    SlowFileSyncs& operator=(const SlowFileSyncs&) = delete;
};

// While one lives, the opens of every path that begins with `pathStart` (a
// file, or a folder ending in '/') are counted, on every thread: the
// plug-in's own worker reads a preset file too. One at a time.
class FileOpenCounter {
  public:
    explicit FileOpenCounter(const std::string& pathStart);
    ~FileOpenCounter();
    FileOpenCounter(const FileOpenCounter&) = delete;
    FileOpenCounter& operator=(const FileOpenCounter&) = delete;
    long Count() const;
};

// While one lives, every read on the plug-in's own thread (the one named
// "voxtrel-files") sleeps `milliseconds` before it reads: a slow disk under
// a load that the plug-in's thread runs. Begun() counts the reads slowed so
// far, so a test can act while one is under way.
class SlowPluginReads {
  public:
    explicit SlowPluginReads(int milliseconds);
    ~SlowPluginReads();
    SlowPluginReads(const SlowPluginReads&) = delete;
    SlowPluginReads& operator=(const SlowPluginReads&) = delete;
    long Begun() const;
};
