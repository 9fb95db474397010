// The test programs' own file calls, which count the call on a watched thread
// and call the next definition (the C library's, or a sanitizer's interceptor
// in front of it). The names are those the plug-ins and libstdc++ import from
// glibc 2.36 (nm -D), with their 64-bit and *at relatives; glibc's own calls
// inside fopen and the like go to its internal names and are not seen again.

#include "FileWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "NextSymbol.h"

namespace {

// Per-thread state, so only the thread that called StartWatchingFiles counts its calls.
thread_local bool watching = false;
thread_local FileCalls seen;

// Process-wide settings, set by the scoped classes and read on every thread.
std::atomic<int> syncDelayMs{0};
std::atomic<int> pluginReadDelayMs{0};
std::atomic<long> pluginReadsSlowed{0};

// FileOpenCounter's folder or file (written only while none counts) and the
// opens of paths that begin with it, from every thread.
constexpr size_t kCountedPathBytes = 1024;
// Written by FileOpenCounter's constructor while countingOpens is false. Its release store of
// true, paired with CountOpen's acquire load, makes the prefix visible before any thread matches
// against it. The prefix is cut at 1023 bytes.
char countedPath[kCountedPathBytes] = {};
size_t countedPathLength = 0;
std::atomic<bool> countingOpens{false};
std::atomic<long> countedOpens{0};

// Does a prefix match, independent of watching: the prefix "/tmp/a" also counts opens of
// "/tmp/ab". An empty prefix counts every open.
void CountOpen(const char* path) {
    if (path == nullptr || !countingOpens.load(std::memory_order_acquire)) return;
    if (std::strncmp(path, countedPath, countedPathLength) == 0) countedOpens.fetch_add(1);
}

// Only the first path seen while watching is kept. strncpy copies at most size - 1 bytes, so the
// last byte is never written.
void Note(FileCalls::Kind kind, const char* path) {
    if (kind == FileCalls::kOpen) CountOpen(path);
    if (!watching) return;
    ++seen.counts[kind];
    if (path != nullptr && seen.firstPath[0] == '\0') {
        std::strncpy(seen.firstPath.data(), path, seen.firstPath.size() - 1);
    }
}

// nanosleep stores the unslept time in left, so an interrupted sleep resumes for the remainder
// only. For example, 1500 ms becomes {1 s, 500000000 ns}.
void Sleep(int ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void WaitForTheSlowDisk() {
    const int ms = syncDelayMs.load();
    if (ms > 0) Sleep(ms);
}

// The thread's own name is asked of the kernel (prctl), with no file call.
bool OnThePluginsOwnThread() {
    // 16 bytes is the kernel's limit for a thread name, terminator included.
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 &&
           std::strcmp(name, "voxtrel-files") == 0;
}

// The mode argument of open, present only when the flags create a file.
mode_t ModeOf(int flags, va_list args) {
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole value is compared. A plain O_DIRECTORY
    // open therefore does not count as creating. The mode reaches the call promoted to int, so it
    // is read as int.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Resolves the slot on demand when it is still null, for a call that arrives before the slots'
// static initialization has run.
template <typename Function>
Function Next(Function& slot, const char* name) {
    if (slot == nullptr) slot = NextSymbol<Function>(name);
    return slot;
}

// Declares one slot per wrapped call, named next_ plus the call's name, each set during static
// initialization to the definition after this one.
#define VOXTREL_NEXT_OF(fn) decltype(&::fn) next_##fn = NextSymbol<decltype(&::fn)>(#fn)
VOXTREL_NEXT_OF(open);
VOXTREL_NEXT_OF(open64);
VOXTREL_NEXT_OF(openat);
VOXTREL_NEXT_OF(openat64);
VOXTREL_NEXT_OF(fopen);
VOXTREL_NEXT_OF(fopen64);
VOXTREL_NEXT_OF(read);
VOXTREL_NEXT_OF(write);
VOXTREL_NEXT_OF(writev);
VOXTREL_NEXT_OF(fsync);
VOXTREL_NEXT_OF(fdatasync);
VOXTREL_NEXT_OF(rename);
VOXTREL_NEXT_OF(renameat);
VOXTREL_NEXT_OF(renameat2);
VOXTREL_NEXT_OF(unlink);
VOXTREL_NEXT_OF(stat);
VOXTREL_NEXT_OF(stat64);
VOXTREL_NEXT_OF(lstat);
VOXTREL_NEXT_OF(lstat64);
VOXTREL_NEXT_OF(fstatat);
VOXTREL_NEXT_OF(fstatat64);
VOXTREL_NEXT_OF(statx);
VOXTREL_NEXT_OF(access);
VOXTREL_NEXT_OF(fstat);
VOXTREL_NEXT_OF(fstat64);
VOXTREL_NEXT_OF(readlink);
VOXTREL_NEXT_OF(realpath);
VOXTREL_NEXT_OF(opendir);
#undef VOXTREL_NEXT_OF

}  // namespace

#define VOXTREL_NEXT(fn) Next(next_##fn, #fn)

extern "C" {

// Reads the variadic mode only when the flags create a file; otherwise 0 is passed on, and the
// next open ignores it. The same pattern repeats for open64, openat and openat64.
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Note(FileCalls::kOpen, path);
    return VOXTREL_NEXT(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Note(FileCalls::kOpen, path);
    return VOXTREL_NEXT(open64)(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Note(FileCalls::kOpen, path);
    return VOXTREL_NEXT(openat)(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Note(FileCalls::kOpen, path);
    return VOXTREL_NEXT(openat64)(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    Note(FileCalls::kOpen, path);
    return VOXTREL_NEXT(fopen)(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    Note(FileCalls::kOpen, path);
    return VOXTREL_NEXT(fopen64)(path, mode);
}

// Slows a read only when a delay is set and the caller is the plug-in's own named thread. The
// counter is bumped before sleeping, so Begun already shows a read that is still waiting.
ssize_t read(int fd, void* buffer, size_t bytes) {
    Note(FileCalls::kRead, nullptr);
    if (const int ms = pluginReadDelayMs.load(); ms > 0 && OnThePluginsOwnThread()) {
        pluginReadsSlowed.fetch_add(1);
        Sleep(ms);
    }
    return VOXTREL_NEXT(read)(fd, buffer, bytes);
}

ssize_t write(int fd, const void* buffer, size_t bytes) {
    Note(FileCalls::kWrite, nullptr);
    return VOXTREL_NEXT(write)(fd, buffer, bytes);
}

// A writev counts as one write, however many pieces it carries.
ssize_t writev(int fd, const iovec* pieces, int count) {
    Note(FileCalls::kWrite, nullptr);
    return VOXTREL_NEXT(writev)(fd, pieces, count);
}

// The delay comes before the real sync, so the caller waits as if on a slow disk.
int fsync(int fd) {
    Note(FileCalls::kSync, nullptr);
    WaitForTheSlowDisk();
    return VOXTREL_NEXT(fsync)(fd);
}

int fdatasync(int fd) {
    Note(FileCalls::kSync, nullptr);
    WaitForTheSlowDisk();
    return VOXTREL_NEXT(fdatasync)(fd);
}

// Renames are noted under the destination path.
int rename(const char* from, const char* to) noexcept {
    Note(FileCalls::kRename, to);
    return VOXTREL_NEXT(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    Note(FileCalls::kRename, to);
    return VOXTREL_NEXT(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept {
    Note(FileCalls::kRename, to);
    return VOXTREL_NEXT(renameat2)(fromDir, from, toDir, to, flags);
}

// Unlink is counted with the renames, not as a kind of its own.
int unlink(const char* path) noexcept {
    Note(FileCalls::kRename, path);
    return VOXTREL_NEXT(unlink)(path);
}

int stat(const char* path, struct stat* info) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(stat)(path, info);
}

int stat64(const char* path, struct stat64* info) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(stat64)(path, info);
}

int lstat(const char* path, struct stat* info) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(lstat)(path, info);
}

int lstat64(const char* path, struct stat64* info) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(lstat64)(path, info);
}

int fstatat(int dir, const char* path, struct stat* info, int flags) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(fstatat)(dir, path, info, flags);
}

int fstatat64(int dir, const char* path, struct stat64* info, int flags) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(fstatat64)(dir, path, info, flags);
}

int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* info) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(statx)(dir, path, flags, mask, info);
}

// access, readlink and realpath are all counted as kStat, alongside the stat family.
int access(const char* path, int mode) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(access)(path, mode);
}

// The descriptor forms carry no path, so they leave firstPath alone.
int fstat(int fd, struct stat* info) noexcept {
    Note(FileCalls::kStat, nullptr);
    return VOXTREL_NEXT(fstat)(fd, info);
}

int fstat64(int fd, struct stat64* info) noexcept {
    Note(FileCalls::kStat, nullptr);
    return VOXTREL_NEXT(fstat64)(fd, info);
}

ssize_t readlink(const char* path, char* buffer, size_t bytes) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(readlink)(path, buffer, bytes);
}

char* realpath(const char* path, char* resolved) noexcept {
    Note(FileCalls::kStat, path);
    return VOXTREL_NEXT(realpath)(path, resolved);
}

// opendir counts as an open and also feeds FileOpenCounter.
DIR* opendir(const char* path) {
    Note(FileCalls::kOpen, path);
    return VOXTREL_NEXT(opendir)(path);
}

}  // extern "C"

#undef VOXTREL_NEXT

long FileCalls::Total() const {
    long total = 0;
    for (long n : counts) total += n;
    return total;
}

// Counts of open 2 and stat 1, with first path "/x", give "open 2, stat 1; first: /x". No calls at
// all give "none".
std::string FileCalls::Describe() const {
    static constexpr const char* kNames[kNumKinds] = {"open", "read", "write", "sync", "rename", "stat"};
    std::string text;
    for (int k = 0; k < kNumKinds; ++k) {
        if (counts[static_cast<size_t>(k)] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::string(kNames[k]) + " " + std::to_string(counts[static_cast<size_t>(k)]);
    }
    if (text.empty()) return "none";
    if (firstPath[0] != '\0') text += std::string("; first: ") + firstPath.data();
    return text;
}

// Keeps its own first path if it already has one, otherwise takes the other's.
FileCalls& FileCalls::operator+=(const FileCalls& other) {
    for (size_t k = 0; k < counts.size(); ++k) counts[k] += other.counts[k];
    if (firstPath[0] == '\0') firstPath = other.firstPath;
    return *this;
}

// Clears the previous counts; watching covers only the calling thread.
void StartWatchingFiles() {
    seen = FileCalls{};
    watching = true;
}

FileCalls StopWatchingFiles() {
    watching = false;
    return seen;
}

// Scoped: the destructor sets the delay to 0, not back to any earlier value, so nested instances
// do not restore the outer one.
SlowFileSyncs::SlowFileSyncs(int milliseconds) { syncDelayMs.store(milliseconds); }
SlowFileSyncs::~SlowFileSyncs() { syncDelayMs.store(0); }

// Counting is switched off while the prefix and its length are rewritten, so no thread matches
// against a half-written prefix. The count is reset before counting is switched back on.
FileOpenCounter::FileOpenCounter(const std::string& pathStart) {
    countingOpens.store(false);
    std::strncpy(countedPath, pathStart.c_str(), kCountedPathBytes - 1);
    countedPathLength = std::strlen(countedPath);
    countedOpens.store(0);
    countingOpens.store(true, std::memory_order_release);
}
FileOpenCounter::~FileOpenCounter() { countingOpens.store(false); }
long FileOpenCounter::Count() const { return countedOpens.load(); }
SlowPluginReads::SlowPluginReads(int milliseconds) { pluginReadDelayMs.store(milliseconds); }
SlowPluginReads::~SlowPluginReads() { pluginReadDelayMs.store(0); }
// pluginReadsSlowed is never reset, so the count covers every SlowPluginReads since the process
// began.
long SlowPluginReads::Begun() const { return pluginReadsSlowed.load(); }
