// voxtrel-imagegen: draws the editor's 42 images at one size and writes them
// as PNG files, with an assembler file that embeds them and a C++ file that
// lists them as an IResourceTable. Run by the build; deterministic.
//
//   voxtrel-imagegen --scale full|half --out DIR --table kEditorImagesFull

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/EditorLayout.h"
#include "editor/imagegen/Art.h"

namespace imagegen {

// Chooses the painter by image id, checking ids one by one. 140 and 141 share the synth painter,
// with 141 drawing the yellow scheme. Ids 132 to 139 go to the effect panels, 120 to 129 to knob
// strips, and 102 to 119 plus 142 to switch strips. Any other id returns false, which main turns
// into exit status 1 before it writes any listing.
bool DrawImage(const editor_layout::ImageInfo& image, Canvas& canvas) {
    const int id = image.id;
    if (id == 101) {
        DrawBackground(canvas);
    } else if (id == 130) {
        DrawRack(canvas);
    } else if (id == 131) {
        DrawHeader(canvas);
    } else if (id == 140 || id == 141) {
        DrawSynthPanel(canvas, id == 141);
    } else if (id >= 132 && id <= 139) {
        DrawEffectPanel(id, canvas);
    } else if (id >= 120 && id <= 129) {
        DrawKnobStrip(image, canvas);
    } else if ((id >= 102 && id <= 119) || id == 142) {
        DrawSwitchStrip(image, canvas);
    } else {
        return false;
    }
    return true;
}

}  // namespace imagegen

namespace {

// Keeps only the text after the last '/', so "art/knob.png" gives "knob.png"; a path with no slash
// is returned whole.
std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A path as an assembler string literal.
std::string Quoted(const std::string& s) {
    // Only double quotes and backslashes are escaped, each with a preceding backslash, so a path
    // like a"b becomes "a\"b".
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

// Truncates any older file. The result is the stream state after flushing, so a file that failed
// to open also gives false.
bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Gives -1 when stat fails, otherwise the size in bytes.
long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Exit status 2 marks bad arguments, apart from the 1 used for drawing and writing failures.
int Usage() {
    std::fprintf(stderr, "usage: voxtrel-imagegen --scale full|half --out DIR --table NAME\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scaleName, outDir, table;
    // Options are read as name/value pairs. The loop stops before a name with no value after it,
    // and the argc check below catches that dangling name.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--scale")
            scaleName = argv[i + 1];
        else if (option == "--out")
            outDir = argv[i + 1];
        else if (option == "--table")
            table = argv[i + 1];
        else
            return Usage();
    }
    // An even argc means a name was left without a value. For example, "--scale full --out" gives
    // argc 4.
    if ((scaleName != "full" && scaleName != "half") || outDir.empty() || table.empty() || argc % 2 == 0)
        return Usage();
    const auto scale = scaleName == "full" ? editor_layout::Scale::Full : editor_layout::Scale::Half;
    // For example, scale "full" and image 101 give the symbol voxtrel_editor_image_full_101.
    const std::string symbolPrefix = "voxtrel_editor_image_" + scaleName + "_";

    std::ostringstream assembly, listing;
    assembly << "/* The editor's images at " << scaleName << " size; written by voxtrel-imagegen. */\n"
             << "    .section .rodata.voxtrel_editor_images,\"a\"\n";
    listing << "// The editor's images at " << scaleName << " size; written by voxtrel-imagegen.\n"
            << "#include <cstdint>\n\n#include \"editor/EditorImages.h\"\n\n";
    std::ostringstream entries;
    // For each image: paint it, write its PNG, then emit an assembler label that includes those
    // bytes, a matching extern declaration and one table row.
    for (const editor_layout::ImageInfo& image : editor_layout::kImages) {
        imagegen::Canvas canvas(image.width, image.height, scale);
        if (!imagegen::DrawImage(image, canvas)) {
            std::fprintf(stderr, "voxtrel-imagegen: no drawing for image %d\n", image.id);
            return 1;
        }
        const std::string path = outDir + "/" + BaseName(image.resourceName);
        if (!canvas.WritePng(path)) {
            std::fprintf(stderr, "voxtrel-imagegen: cannot write %s\n", path.c_str());
            return 1;
        }
        const std::string symbol = symbolPrefix + std::to_string(image.id);
        // .hidden matches the hidden visibility of the C++ declaration, so the symbol stays inside
        // the linked module. .balign 16 aligns the start of each image.
        assembly << "    .globl " << symbol << "\n    .hidden " << symbol << "\n    .balign 16\n"
                 << symbol << ":\n    .incbin " << Quoted(path) << "\n";
        listing << "extern \"C\" __attribute__((visibility(\"hidden\"))) const uint8_t " << symbol << "[];\n";
        // Rows are collected apart from the listing because they must come after every extern
        // declaration. The size is read back from the PNG just written.
        entries << "    {" << image.id << ", " << symbol << ", " << FileSize(path) << "u},\n";
    }
    // This empty note section marks the object as not needing an executable stack.
    assembly << "    .section .note.GNU-stack,\"\",@progbits\n";
    // The count comes from kNumImages, not from the number of rows written.
    listing << "\nnamespace {\nconst IResource kEntries[] = {\n"
            << entries.str() << "};\n}  // namespace\n\n"
            << "const IResourceTable " << table << " = {kEntries, " << editor_layout::kNumImages << "};\n";

    // The listing is written only after every PNG has succeeded. If the .S file fails, the .cpp
    // file is not attempted.
    if (!WriteText(outDir + "/EditorImages.S", assembly.str()) ||
        !WriteText(outDir + "/EditorImages.cpp", listing.str())) {
        std::fprintf(stderr, "voxtrel-imagegen: cannot write the listing in %s\n", outDir.c_str());
        return 1;
    }
    return 0;
}
