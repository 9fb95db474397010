#pragma once
// MIDI messages and the queue that carries them from a host's event delivery
// into the audio blocks.

#include <cstdint>

// One short MIDI message at a frame offset of the current block (the offset
// may lie beyond the block, or, from a careless host, before it).
struct IMidiMsg {
    // The high four bits of the status byte.
    enum EStatusMsg : int {
        kNone = 0,
        kNoteOff = 8,
        kNoteOn = 9,
        kPolyAftertouch = 10,
        kControlChange = 11,
        kProgramChange = 12,
        kChannelAftertouch = 13,
        kPitchWheel = 14,
        kSystem = 15,
    };

    int32_t mOffset = 0;  // frames from the start of the block
    uint8_t mStatus = 0;
    uint8_t mData1 = 0;
    uint8_t mData2 = 0;

    IMidiMsg() = default;
    IMidiMsg(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2)
        : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}

    EStatusMsg StatusMsg() const { return static_cast<EStatusMsg>(mStatus >> 4); }
    int Channel() const { return mStatus & 0x0F; }
    // True when both data bytes are real MIDI data (0..127).
    bool HasValidDataBytes() const { return mData1 < 0x80 && mData2 < 0x80; }

    // Builders; key, velocity and values are masked to 7 bits, the channel to 4.
    void MakeNoteOnMsg(int key, int velocity, int32_t offset, int channel = 0);
    void MakeNoteOffMsg(int key, int32_t offset, int channel = 0);
    void MakeControlChangeMsg(int controller, int value, int32_t offset, int channel = 0);
};

// Messages ordered by frame offset. A message goes in after every queued
// message whose offset is not greater than its own, so equal offsets keep
// their arrival order. The reader takes messages from the front with Peek and
// Remove; Flush ends a block.
//
// Memory: the array grows only in Add when it is full and no read message can
// be dropped, by the growth step, up to kMaxCapacity messages; past that, or
// when growing fails, the new message is lost. Resize is for set-up time.
class IMidiQueue {
  public:
    static constexpr int32_t kGrowthGranule = 512;    // growth steps are multiples of this
    static constexpr int32_t kMaxCapacity = 1 << 18;  // messages (2 MiB): a bound against flooding hosts

    // Starts with room for `capacity` messages and that growth step. When the
    // array cannot be had the queue starts empty with capacity 0 and grows on
    // its first message.
    explicit IMidiQueue(int32_t capacity = 1024);
    ~IMidiQueue();
    IMidiQueue(const IMidiQueue&) = delete;
    IMidiQueue& operator=(const IMidiQueue&) = delete;

    // Inserts by offset. Returns false when the message was lost (full, cannot grow).
    bool Add(const IMidiMsg& msg);
    // Marks the front message read. Does nothing on an empty queue.
    void Remove();
    bool Empty() const { return mFront == mEnd; }
    // Number of unread messages.
    int32_t ToDo() const { return mEnd - mFront; }
    // The front unread message; only valid when !Empty().
    const IMidiMsg& Peek() const { return mBuf[mFront]; }
    // Ends a block of `nFrames`: drops the read messages and lowers every
    // remaining offset by nFrames.
    void Flush(int32_t nFrames);
    // Drops every message, read or not.
    void Clear() { mFront = mEnd = 0; }
    // Drops the read messages; the growth step becomes `size` rounded up to a
    // multiple of kGrowthGranule and the capacity that many messages, never
    // fewer than the queue holds. Size 0 keeps the present array and step.
    // A failed allocation keeps the old array.
    void Resize(int32_t size);

    int32_t GetCapacity() const { return mCapacity; }
    int32_t GetGrowthStep() const { return mGrow; }

  private:
    void DropRead();
    bool Reallocate(int32_t capacity);

    IMidiMsg* mBuf = nullptr;
    int32_t mCapacity = 0;
    int32_t mGrow = 0;
    int32_t mFront = 0;
    int32_t mEnd = 0;
};
