/*
 * Stores numbers in the chunk's byte vector as fixed little-endian byte sequences and reads them
 * back by position. ReadLE32 and WriteLE32 join or split four bytes by shifting, and the 64-bit
 * forms handle two 32-bit halves, low half first. PutInt32 and PutDouble encode into a small stack
 * array and then append it through PutBytes.
 */
#include "framework/IByteChunk.h"

#include <bit>
#include <cstring>

uint32_t IByteChunk::ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t IByteChunk::ReadLE64(const uint8_t* p) {
    return uint64_t(ReadLE32(p)) | uint64_t(ReadLE32(p + 4)) << 32;
}

void IByteChunk::WriteLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void IByteChunk::WriteLE64(uint8_t* p, uint64_t v) {
    WriteLE32(p, uint32_t(v));
    WriteLE32(p + 4, uint32_t(v >> 32));
}

void IByteChunk::PutBytes(const uint8_t* data, size_t size) {
    if (size == 0) return;
    mBytes.insert(mBytes.end(), data, data + size);
}

void IByteChunk::PutInt32(int32_t value) {
    uint8_t b[4];
    WriteLE32(b, static_cast<uint32_t>(value));
    PutBytes(b, sizeof b);
}

void IByteChunk::PutDouble(double value) {
    uint8_t b[8];
    // A double is stored as its bit pattern, so -0.0 and NaN payloads come back exactly as they
    // went in.
    WriteLE64(b, std::bit_cast<uint64_t>(value));
    PutBytes(b, sizeof b);
}

int64_t IByteChunk::GetInt32(int32_t* value, int64_t pos) const {
    // The sum is taken in unsigned 64-bit so that pos + 4 cannot overflow. On a 10-byte chunk, pos
    // 6 reads bytes 6..9 and returns 10, while pos 7 returns -1.
    if (pos < 0 || static_cast<uint64_t>(pos) + 4 > mBytes.size()) return -1;
    *value = static_cast<int32_t>(ReadLE32(mBytes.data() + pos));
    return pos + 4;
}

int64_t IByteChunk::GetDouble(double* value, int64_t pos) const {
    if (pos < 0 || static_cast<uint64_t>(pos) + 8 > mBytes.size()) return -1;
    *value = std::bit_cast<double>(ReadLE64(mBytes.data() + pos));
    return pos + 8;
}
