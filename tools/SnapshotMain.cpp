// voxtrel-editor-snapshot: builds a plug-in instance in the headless host,
// applies settings and clicks, and writes its editor as a PNG image.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "framework/IPlugHeadless.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/LICE.h"
#include "plugin/Voxtrel.h"
#include "tools/OutputFile.h"
#include "tools/SnapshotOptions.h"

namespace {

// Writes the image as voxtrel-render writes its WAV file (see OutputFile):
// complete or not at all, and an existing name is kept unless `force`.
bool WriteImage(const LICE_IBitmap& image, const std::string& path, bool force) {
    tool_output::OutputFile output;
    std::string error;
    std::vector<uint8_t> png;
    if (!output.Open(path, force, &error)) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: %s\n", error.c_str());
        return false;
    }
    if (!image.EncodePNG(&png)) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: the image could not be encoded\n");
        return false;
    }
    if (!output.Write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: writing %s failed\n", path.c_str());
        return false;
    }
    if (!output.Publish(&error)) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    snapshot_tool::SnapshotOptions options;
    std::string error;
    if (!snapshot_tool::ParseSnapshotOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "voxtrel-editor-snapshot: %s\n%s", error.c_str(),
                     snapshot_tool::SnapshotUsage().c_str());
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
