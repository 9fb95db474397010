#include "tools/WavWriter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace wav_output {

namespace {

// More than any header libsndfile writes before the samples of a float WAV
// file (fmt and fact chunks), in bytes.
constexpr long long kHeaderBytesBound = 4096;
// The largest size a 32-bit field holds, in bytes.
constexpr long long kMaxWavBytes = UINT32_MAX;

// libsndfile's file access, through the OutputFile: its writes keep the
// reason of a failure; seeks and reads (to complete the header) go to the
// same descriptor.
file_output::OutputFile* OutputOf(void* user) { return static_cast<file_output::OutputFile*>(user); }

sf_count_t IoLength(void* user) {
    struct stat info {};
    return ::fstat(OutputOf(user)->Descriptor(), &info) == 0 ? info.st_size : -1;
}

sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
    return ::lseek(OutputOf(user)->Descriptor(), offset, whence);
}

sf_count_t IoRead(void* data, sf_count_t count, void* user) {
    ssize_t n = 0;
    do {
        n = ::read(OutputOf(user)->Descriptor(), data, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : n;
}

sf_count_t IoWrite(const void* data, sf_count_t count, void* user) {
    const std::string_view bytes(static_cast<const char*>(data), static_cast<size_t>(count));
    return OutputOf(user)->Write(bytes) ? count : 0;
}

sf_count_t IoTell(void* user) { return ::lseek(OutputOf(user)->Descriptor(), 0, SEEK_CUR); }

}  // namespace

Container ContainerFor(long long frames, int channels) {
    const long long sampleBytes = static_cast<long long>(sizeof(float)) * channels;
    return frames <= (kMaxWavBytes - kHeaderBytesBound) / sampleBytes ? Container::kWav : Container::kRf64;
}

WavWriter::~WavWriter() {
    if (mFile != nullptr) sf_close(mFile);
}

std::string WavWriter::Failure() const {
    const std::string failedWrite = mOutput->WriteFailure();
    if (!failedWrite.empty()) return failedWrite;
    return "cannot write " + mOutput->Name() + ": " + sf_strerror(mFile);
}

bool WavWriter::Open(file_output::OutputFile* output, int sampleRate, int channels, Container container,
                     std::string* error) {
    static SF_VIRTUAL_IO io{IoLength, IoSeek, IoRead, IoWrite, IoTell};
    mOutput = output;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = (container == Container::kRf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    mFile = sf_open_virtual(&io, SFM_WRITE, &info, output);
    if (mFile == nullptr) {
        *error = Failure();
        return false;
    }
    // The PEAK chunk holds the second the file was written: the same render
    // made a second later would differ in it.
    sf_command(mFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool WavWriter::Write(const float* interleaved, long long frames) {
    if (mFile == nullptr || mFailed) return false;
    mFailed = sf_writef_float(mFile, interleaved, frames) != frames;
    return !mFailed;
}

bool WavWriter::Close(std::string* error) {
    if (mFile == nullptr) {
        *error = Failure();
        return false;
    }
    const bool closed = sf_close(mFile) == 0;
    mFile = nullptr;
    if (closed && !mFailed && mOutput->WriteFailure().empty()) return true;
    *error = Failure();
    return false;
}

}  // namespace wav_output
