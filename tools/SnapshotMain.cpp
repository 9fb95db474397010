// voxtrel-editor-snapshot: builds a plug-in instance in the headless host,
// applies settings and clicks, and writes its editor as a PNG image.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/IPlugHeadless.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/LICE.h"
#include "plugin/Voxtrel.h"
#include "tools/SnapshotOptions.h"

namespace {

// Writes the image next to its target and renames it into place, so a failed
// write never leaves a half image under the name; an existing file is kept
// unless `force`.
bool WriteImage(const LICE_IBitmap& image, const std::string& path, bool force) {
    if (!force && access(path.c_str(), F_OK) == 0) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: %s exists; use --force to overwrite it\n", path.c_str());
        return false;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: cannot write next to %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    // mkstemp makes the file private; the image gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    if (!image.WritePNG(temp) || rename(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: cannot write %s\n", path.c_str());
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    snapshot_tool::SnapshotOptions options;
    std::string error;
    if (!snapshot_tool::ParseSnapshotOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: %s\n%s", error.c_str(), snapshot_tool::SnapshotUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(snapshot_tool::SnapshotUsage().c_str(), stdout);
        return 0;
    }
    IPlugHeadless host(Voxtrel::Create({}, &CreateKernel, {options.scale, nullptr}));
    if (!host.IsValid()) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: the plug-in could not be created\n");
        return 1;
    }
    host.Open();
    host.Setup(44100.0, 512);
    IScriptedResponder responder;
    if (!snapshot_tool::ApplySnapshotOptions(host, responder, options, &error)) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: %s\n", error.c_str());
        return 1;
    }
    IGraphics* gui = host.GetPlug()->GetGUI();
    gui->DrawAll();
    return WriteImage(*gui->GetDrawBitmap(), options.outputPath, options.force) ? 0 : 1;
}
