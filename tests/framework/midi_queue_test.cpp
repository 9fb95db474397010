/*
 * Tests for IMidiQueue, which keeps messages sorted by offset within a block. Flush drops the
 * messages already read and moves the unread ones into the next block's offsets. Other tests cover
 * growth and resizing within a growth step and kMaxCapacity, plus a randomised check against a
 * simple model. A last test checks how IMidiMsg builds and validates its bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/IMidiMsg.h"

namespace {

// The tag goes into the first data byte, so each message can be recognised after it has been
// reordered.
IMidiMsg Msg(int offset, int tag) { return IMidiMsg(offset, 0x90, static_cast<uint8_t>(tag), 100); }

// Reads out every unread message as (offset, tag) pairs.
std::vector<std::pair<int, int>> Drain(IMidiQueue& q) {
    std::vector<std::pair<int, int>> out;
    while (!q.Empty()) {
        out.emplace_back(q.Peek().mOffset, q.Peek().mData1);
        q.Remove();
    }
    return out;
}

TEST(IMidiQueue, AddOrdersByOffsetAndKeepsArrivalOrderOfEqualOffsets) {
    IMidiQueue q(1024);
    const int offsets[] = {5, 0, 5, 3, 0, 7, 5};
    for (int i = 0; i < 7; ++i) q.Add(Msg(offsets[i], i));
    // Equal offsets keep their arrival order. For example, the offset-0 messages come out as
    // arrivals 1 then 4.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {0, 4}, {3, 3}, {5, 0},
                                                       {5, 2}, {5, 6}, {7, 5}};
    EXPECT_EQ(Drain(q), expected);
}

TEST(IMidiQueue, FlushDropsReadMessagesAndLowersTheRest) {
    IMidiQueue q(1024);
    q.Add(Msg(10, 1));
    q.Add(Msg(300, 2));
    q.Add(Msg(260, 3));
    q.Remove();  // offset 10 read
    // The message already read is dropped, and 256 is taken off the rest: 260 becomes 4 and 300
    // becomes 44.
    q.Flush(256);
    EXPECT_EQ(q.ToDo(), 2);
    const std::vector<std::pair<int, int>> expected = {{4, 3}, {44, 2}};
    EXPECT_EQ(Drain(q), expected);

    q.Add(Msg(20, 4));
    q.Flush(0);  // an empty block keeps the offsets
    EXPECT_EQ(q.Peek().mOffset, 20);
}

TEST(IMidiQueue, FullQueueGrowsByItsStep) {
    IMidiQueue q(512);
    for (int i = 0; i < 512; ++i) q.Add(Msg(i, i & 0x7F));
    q.Remove();
    // The queue is full, but one slot was read. The add reuses that slot instead of growing, so
    // capacity stays at 512.
    ASSERT_TRUE(q.Add(Msg(1000, 1)));
    EXPECT_EQ(q.GetCapacity(), 512);
    EXPECT_EQ(q.ToDo(), 512);

    ASSERT_TRUE(q.Add(Msg(1001, 2)));  // nothing read left to drop: grow by the step
    EXPECT_EQ(q.GetCapacity(), 1024);
    EXPECT_EQ(q.ToDo(), 513);
}

TEST(IMidiQueue, QueueWithoutArrayGrowsOnFirstMessage) {
    IMidiQueue q(0);
    EXPECT_EQ(q.GetCapacity(), 0);
    ASSERT_TRUE(q.Add(Msg(0, 1)));
    EXPECT_EQ(q.GetCapacity(), IMidiQueue::kGrowthGranule);
}

TEST(IMidiQueue, ResizeRoundsTheGrowthStepAndNeverDropsUnreadMessages) {
    struct Case {
        int size;
        int expectedStep;
    } cases[] = {{256, 512}, {1024, 1024}, {600, 1024}, {1, 512}};
    for (const Case& c : cases) {
        IMidiQueue q(1024);
        q.Resize(c.size);
        EXPECT_EQ(q.GetGrowthStep(), c.expectedStep) << c.size;
        EXPECT_EQ(q.GetCapacity(), c.expectedStep) << c.size;
    }

    IMidiQueue q(1024);
    for (int i = 0; i < 700; ++i) q.Add(Msg(i, i & 0x7F));
    for (int i = 0; i < 50; ++i) q.Remove();
    // Asking for less room than the 650 unread messages need keeps all of them, oldest first.
    q.Resize(256);
    EXPECT_EQ(q.ToDo(), 650);
    EXPECT_GE(q.GetCapacity(), 650);
    EXPECT_EQ(q.Peek().mOffset, 50);

    const int capacity = q.GetCapacity();
    q.Resize(0);  // keeps the array
    EXPECT_EQ(q.GetCapacity(), capacity);
    EXPECT_EQ(q.ToDo(), 650);

    q.Resize(1 << 30);  // an absurd host block size stays within the bound
    EXPECT_EQ(q.GetGrowthStep(), IMidiQueue::kMaxCapacity);
}

TEST(IMidiQueue, MessageIsLostWhenTheQueueCannotGrow) {
    IMidiQueue q(IMidiQueue::kMaxCapacity);
    for (int i = 0; i < IMidiQueue::kMaxCapacity; ++i) ASSERT_TRUE(q.Add(Msg(i, 0)));
    // At kMaxCapacity the add fails and the new message is lost, while every queued message stays
    // in place.
    EXPECT_FALSE(q.Add(Msg(0, 1)));
    EXPECT_EQ(q.ToDo(), IMidiQueue::kMaxCapacity);
    EXPECT_EQ(q.Peek().mData1, 0);
}

TEST(IMidiQueue, AnyArrivalOrderDrainsInOffsetOrderWithTiesInArrivalOrder) {
    // Several blocks of random offsets (some negative, some blocks ahead),
    // each block drained up to its end as block processing does, against a
    // plain list that always takes its earliest message (frame, then arrival).
    struct Queued {
        int64_t frame;  // on the host's timeline
        int arrival;
        bool operator==(const Queued&) const = default;
    };
    auto earlier = [](const Queued& a, const Queued& b) {
        return a.frame < b.frame || (a.frame == b.frame && a.arrival < b.arrival);
    };
    IMidiQueue q(512);
    std::vector<Queued> model, expected, received;
    uint32_t seed = 7;
    constexpr int kBlock = 256;
    int64_t now = 0;
    int arrival = 0;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 50; ++i, ++arrival) {
            // A fixed-seed linear congruential step makes the random offsets the same on every
            // run.
            seed = seed * 1664525u + 1013904223u;
            // Offsets run from -200 to 1299. Some fall before the block starts, and others lie
            // several 256-frame blocks ahead.
            const int offset = static_cast<int>(seed >> 8) % 1500 - 200;
            q.Add(Msg(offset, arrival & 0x7F));
            model.push_back({now + offset, arrival});
        }
        // Only offsets inside the current block are read. The rest wait for later blocks.
        while (!q.Empty() && q.Peek().mOffset < kBlock) {
            received.push_back({now + q.Peek().mOffset, q.Peek().mData1});
            q.Remove();
        }
        for (;;) {
            auto first = std::min_element(model.begin(), model.end(), earlier);
            // The model stops at its first message at or past the block end, just as the queue
            // stops.
            if (first == model.end() || first->frame >= now + kBlock) break;
            // The arrival number is masked to 7 bits, because that is how it was stored in the
            // data byte.
            expected.push_back({first->frame, first->arrival & 0x7F});
            model.erase(first);
        }
        // Flush takes kBlock off every unread offset, while now moves forward by the same amount.
        // This keeps queue offsets and model frames aligned.
        q.Flush(kBlock);
        now += kBlock;
    }
    EXPECT_EQ(received, expected);
    // The messages still unread must match the model's leftovers in count.
    EXPECT_EQ(q.ToDo(), static_cast<int32_t>(model.size()));
}

TEST(IMidiQueue, DropFromKeepsOnlyTheMessagesBeforeTheOffset) {
    IMidiQueue q(1024);
    const int offsets[] = {900, -3, 40, 255, 256, 70000, 10};
    for (int i = 0; i < 7; ++i) q.Add(Msg(offsets[i], i));
    q.Flush(0);
    // DropFrom keeps only offsets below 256, including the negative -3. It removes 256, 900 and
    // 70000.
    q.DropFrom(256);
    const std::vector<std::pair<int, int>> expected = {{-3, 1}, {10, 6}, {40, 2}, {255, 3}};
    EXPECT_EQ(Drain(q), expected);
}

TEST(IMidiMsg, BuildersMaskToMidiRanges) {
    IMidiMsg m;
    // The status 0x91 shows the builder masked its out-of-range arguments into valid MIDI fields,
    // and the data bytes still pass validation.
    m.MakeNoteOnMsg(200, 300, 5, 17);
    EXPECT_EQ(m.mStatus, 0x91);
    EXPECT_TRUE(m.HasValidDataBytes());
    EXPECT_EQ(m.StatusMsg(), IMidiMsg::kNoteOn);
    m.MakeControlChangeMsg(64, 127, 0, 3);
    EXPECT_EQ(m.StatusMsg(), IMidiMsg::kControlChange);
    EXPECT_EQ(m.Channel(), 3);
    // A data byte of 128 or 255 does not fit in 7 bits, so validation fails.
    EXPECT_FALSE(IMidiMsg(0, 0x90, 128, 1).HasValidDataBytes());
    EXPECT_FALSE(IMidiMsg(0, 0x90, 1, 255).HasValidDataBytes());
}

}  // namespace
