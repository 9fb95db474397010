// voxtrel-render's WAV file: WAV while its 32-bit sizes hold the file, RF64
// beyond (a wrapped WAV header would tell other programs a fraction of the
// sound), each read back whole by libsndfile.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/OutputFile.h"
#include "tools/RenderOptions.h"
#include "tools/WavWriter.h"

namespace {

namespace fs = std::filesystem;
using wav_output::Container;

constexpr int kChannels = 2;

// Writes `frames` frames of a ramp in `container` to `path`; the file's
// format and its samples as libsndfile reads them back.
struct ReadBack {
    int format = 0;
    std::vector<float> samples;
};
ReadBack WriteAndRead(const fs::path& path, Container container, int frames) {
    std::vector<float> written(static_cast<size_t>(frames) * kChannels);
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<float>(i) / written.size() - 0.5f;
    file_output::OutputFile output;
    std::string error;
    wav_output::WavWriter wav;
    EXPECT_TRUE(output.Open(path.string(), file_output::Existing::kReplace, &error)) << error;
    EXPECT_TRUE(wav.Open(&output, 48000, kChannels, container, &error)) << error;
    EXPECT_TRUE(wav.Write(written.data(), frames));
    EXPECT_TRUE(wav.Close(&error)) << error;
    EXPECT_TRUE(output.Publish(&error)) << error;

    ReadBack back;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return back;
    back.format = info.format;
    back.samples.resize(static_cast<size_t>(info.frames) * kChannels);
    sf_readf_float(file, back.samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(back.samples, written);
    return back;
}

long long FramesOf(double seconds, int rate) {
    render_tool::RenderOptions options;
    options.seconds = seconds;
    options.sampleRate = rate;
    return render_tool::RenderFrames(options);
}

}  // namespace

TEST(WavWriter, PassingFourGibibytesTakesRf64) {
    // The README's renders and the longest at the lowest rate stay WAV; an
    // hour at 150 kHz (4.32 GB, which a WAV header told as 20.86 s) and the
    // longest render at the highest rate are RF64.
    EXPECT_EQ(wav_output::ContainerFor(FramesOf(8, 44100), kChannels), Container::kWav);
    EXPECT_EQ(wav_output::ContainerFor(FramesOf(3600, 8000), kChannels), Container::kWav);
    EXPECT_EQ(wav_output::ContainerFor(FramesOf(3600, 150000), kChannels), Container::kRf64);
    EXPECT_EQ(wav_output::ContainerFor(FramesOf(3600, 384000), kChannels), Container::kRf64);

    // The longest WAV fits its size fields, header included (the header's
    // size measured on a written file).
    const fs::path dir = fs::path(::testing::TempDir()) / ("voxtrel_wav_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    WriteAndRead(dir / "one.wav", Container::kWav, 1);
    const long long headerBytes = static_cast<long long>(fs::file_size(dir / "one.wav")) - 4 * kChannels;
    long long wav = 1, rf64 = 1LL << 40;  // ContainerFor is WAV at `wav`, RF64 at `rf64`
    while (rf64 - wav > 1) {
        const long long middle = wav + (rf64 - wav) / 2;
        (wav_output::ContainerFor(middle, kChannels) == Container::kWav ? wav : rf64) = middle;
    }
    EXPECT_LE(wav * 4 * kChannels + headerBytes, static_cast<long long>(UINT32_MAX));

    // Both containers read back whole.
    EXPECT_EQ(WriteAndRead(dir / "short.wav", Container::kWav, 1000).format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(WriteAndRead(dir / "long.wav", Container::kRf64, 1000).format,
              SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    fs::remove_all(dir);
}
