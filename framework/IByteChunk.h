#pragma once
// A growable byte buffer for serialised plug-in state. Numbers are stored
// little-endian whatever the machine, so a state saved on one machine restores
// on any other.
//
// Threads: no locking of its own; one thread uses a chunk at a time. Reading
// allocates nothing; writing allocates as the chunk grows, so writes belong to
// state saves, never to the audio thread.

#include <cstddef>
#include <cstdint>
#include <vector>

class IByteChunk {
  public:
    void Clear() { mBytes.clear(); }
    size_t Size() const { return mBytes.size(); }
    const uint8_t* GetData() const { return mBytes.data(); }
    void Reserve(size_t bytes) { mBytes.reserve(bytes); }

    void PutBytes(const uint8_t* data, size_t size);
    void PutInt32(int32_t value);
    void PutDouble(double value);

    // Each reads at byte position `pos` and returns the position after the
    // value, or -1 when the chunk is too short (the output is then untouched).
    int64_t GetInt32(int32_t* value, int64_t pos) const;
    int64_t GetDouble(double* value, int64_t pos) const;

    // Readers on a plain byte range, for wrappers that hold the host's blob.
    static uint32_t ReadLE32(const uint8_t* p);
    static uint64_t ReadLE64(const uint8_t* p);
    static void WriteLE32(uint8_t* p, uint32_t v);
    static void WriteLE64(uint8_t* p, uint64_t v);

  private:
    std::vector<uint8_t> mBytes;
};
