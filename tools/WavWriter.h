#pragma once
// voxtrel-render's WAV file: 32-bit float samples written through libsndfile
// into an OutputFile (which holds the temporary file and gives the reason of
// a failed write). The file holds no time of writing (libsndfile's PEAK
// chunk, which holds one, is left out), so the same render gives the same
// bytes.
//
// A RIFF WAVE file keeps its sizes in 32-bit fields: past 4 GiB they wrap,
// and other programs then read a fraction of the sound (a 4.32 GB render read
// as 20.86 s). Such a render is written as RF64, the same format with 64-bit
// sizes, which libsndfile and other programs read whole.
//
// Threads: one WavWriter belongs to one thread.

#include <string>

#include "files/OutputFile.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace wav_output {

enum class Container { kWav, kRf64 };

// The container of `frames` frames of `channels` 32-bit float samples: WAV
// while its size fields hold the whole file (header included), RF64 beyond.
Container ContainerFor(long long frames, int channels);

class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter();  // closes a file still open
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Starts the file in `output` (open, not published). False with a
    // one-line message in `error`.
    bool Open(file_output::OutputFile* output, int sampleRate, int channels, Container container,
              std::string* error);
    // Appends `frames` interleaved frames; false on a failed write.
    bool Write(const float* interleaved, long long frames);
    // Completes the header and closes; false with a one-line message naming
    // the reason ("cannot write 'x': File too large") when this or any Write
    // failed.
    bool Close(std::string* error);

  private:
    std::string Failure() const;

    file_output::OutputFile* mOutput = nullptr;
    sf_private_tag* mFile = nullptr;
    bool mFailed = false;
};

}  // namespace wav_output
