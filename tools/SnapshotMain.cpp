// voxtrel-editor-snapshot: builds a plug-in instance in the headless host,
// applies settings and clicks, and writes its editor as a PNG image.
//
// Exit status: 0 done, 1 the image or a step before it failed (an -o that
// cannot be written, or that a --file answer names too, is found before any
// click, so such a run changes no file), 128 + N stopped by signal N, 2 bad
// arguments.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/OutputFile.h"
#include "framework/IPlugHeadless.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/LICE.h"
#include "plugin/Voxtrel.h"
#include "tools/CommandLine.h"
#include "tools/SnapshotOptions.h"
#include "tools/StandardOutput.h"
#include "tools/StopSignals.h"

namespace {

constexpr const char* kTool = "voxtrel-editor-snapshot";

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    stop_signals::Install(kTool);
    snapshot_tool::SnapshotOptions options;
    std::string error;
    if (!snapshot_tool::ParseSnapshotOptions(argc, argv, &options, &error)) {
        command_line::PrintArgumentError(kTool, error);
        return 2;
    }
    if (options.help) {
        std::fputs(snapshot_tool::SnapshotUsage().c_str(), stdout);
        return tool_output::FinishStandardOutput(kTool, 0);
    }
    if (options.version) {
        std::fputs(command_line::VersionLine(kTool).c_str(), stdout);
        return tool_output::FinishStandardOutput(kTool, 0);
    }
    // The image is written as voxtrel-render writes its WAV file (see
    // files/OutputFile.h); its name is checked before a click can save a
    // file, and so is a dialog answer that names it too (a SAVE there would
    // be replaced by the image, a LOAD would read no preset).
    for (const std::string& answer : options.fileAnswers) {
        if (!answer.empty() && file_output::SameFile(answer, options.outputPath)) {
            return Fail("-o " + command_line::Quoted(options.outputPath) +
                        " is also a --file answer; give the image another name");
        }
    }
    file_output::OutputFile output;
    const auto existing = options.force ? file_output::Existing::kReplace : file_output::Existing::kRefuse;
    if (!output.Open(options.outputPath, existing, &error)) return Fail(error);

    IPlugHeadless host(Voxtrel::Create({}, &CreateKernel, {options.scale, nullptr}));
    if (!host.IsValid()) return Fail("the plug-in could not be created");
    host.Open();
    host.Setup(44100.0, 512);
    IScriptedResponder responder;
    if (!snapshot_tool::ApplySnapshotOptions(host, responder, options, &error)) return Fail(error);
    IGraphics* gui = host.GetPlug()->GetGUI();
    gui->DrawAll();
    std::vector<uint8_t> png;
    if (!gui->GetDrawBitmap()->EncodePNG(&png)) return Fail("the image could not be encoded");
    // A failed write is reported by Publish, with its reason.
    output.Write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    return output.Publish(&error) ? 0 : Fail(error);
}
