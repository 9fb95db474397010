/*
 * Runs the snapshot tool as a child process to draw the editor into a PNG, reads that back as
 * 0xRRGGBB pixels row by row, and gives tests a pixel-difference count and the process's open
 * descriptor count. The PNG is removed whether or not it could be used.
 */
#include "xvfb/EditorPicture.h"

#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace fs = std::filesystem;

std::vector<uint32_t> OffscreenSnapshot(const char* snapshotTool, const char* layout, int w, int h,
                                        const std::vector<std::string>& settings) {
    // The process id and layout in the name keep concurrent test programs and the two layouts from
    // sharing a file.
    const std::string path =
        fs::temp_directory_path() / ("voxtrel-snapshot-" + std::to_string(getpid()) + "-" + layout + ".png");
    std::vector<std::string> args = {snapshotTool, "--force", "--layout", layout, "-o", path};
    for (const std::string& setting : settings) {
        args.push_back("--set");
        args.push_back(setting);
    }
    std::vector<char*> argv;
    // argv points into the strings of args, which must outlive posix_spawn; the list ends with
    // nullptr.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    // posix_spawn does not search PATH, so snapshotTool must be a path.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    waitpid(pid, &status, 0);
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    std::vector<uint32_t> pixels;
    // A missing or unreadable PNG gives an error surface, so a failed tool yields an empty vector,
    // as does a picture of another size.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(image) == w &&
        cairo_image_surface_get_height(image) == h) {
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF);
    }
    cairo_surface_destroy(image);
    fs::remove(path);
    return pixels;
}

int CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

int OpenFileCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}
