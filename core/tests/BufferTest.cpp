// CBuffer, the paged byte queue behind every input channel, and the page allocator below it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/Buffer.h"
#include "platform/Pages.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Several tables below write 4096 and 4097 as literals next to kPage, so they take kPage to be
// 4096 bytes.
constexpr uint32_t kPage = CBuffer::kPage;

// Bytes 1, 2, 3, ... (wrapping at 251) so that shifted or misplaced content shows.
Bytes Counting(uint32_t count, uint32_t first = 1) {
    Bytes bytes(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((first + i) % 251);
    return bytes;
}

Bytes Contents(const CBuffer &buffer) {
    const uint32_t length = buffer.GetLength();
    // A buffer without pages gives null for GetData(0), so the pointer is only used when there are
    // bytes to copy.
    if (length == 0)
        return {};
    const uint8_t *data = buffer.GetData(0);
    return Bytes(data, data + length);
}

void Fill(CBuffer &buffer, const Bytes &bytes) {
    // Empty input skips Append, whose source would otherwise be the data() of an empty vector. A
    // failed ASSERT here only leaves Fill, so the calling test goes on and reports its own
    // mismatches.
    if (!bytes.empty()) {
        ASSERT_EQ(buffer.Append(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    }
}

// The invariants every operation keeps.
void ExpectConsistent(const CBuffer &buffer) {
    EXPECT_EQ(buffer.GetCapacity() % kPage, 0u);
    EXPECT_LE(buffer.GetLength(), buffer.GetCapacity());
    if (buffer.GetCapacity() == 0) {
        EXPECT_EQ(buffer.GetData(0), nullptr);
        EXPECT_EQ(buffer.GetLength(), 0u);
    } else {
        ASSERT_NE(buffer.GetData(0), nullptr);
        // GetData accepts offsets 0 through the length: the length itself gives the end pointer
        // and one more gives null. A buffer without pages gives null even for 0.
        EXPECT_EQ(buffer.GetData(buffer.GetLength()), buffer.GetData(0) + buffer.GetLength());
        EXPECT_EQ(buffer.GetData(buffer.GetLength() + 1), nullptr);
    }
}

// ---------------------------------------------------------------------------------------------------
// Page allocator

TEST(BufferPagesTest, ZeroBytesGiveNoPages) {
    EXPECT_EQ(platform::AllocatePages(0), nullptr);
}

TEST(BufferPagesTest, PagesAreAlignedWritableAndZeroed) {
    const size_t bytes = 3 * platform::kPageSize;
    auto *p = static_cast<uint8_t *>(platform::AllocatePages(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % platform::kPageSize, 0u);
    // Fresh pages read as zero, and the memset across all three pages shows that each of them is
    // writable; only the two ends are read back.
    EXPECT_TRUE(std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; }));
    std::memset(p, 0xA5, bytes);
    EXPECT_EQ(p[0], 0xA5);
    EXPECT_EQ(p[bytes - 1], 0xA5);
    platform::FreePages(p, bytes);
}

TEST(BufferPagesTest, FreeingNullIsANoOp) {
    // Null must be accepted with any size, including a nonzero one.
    platform::FreePages(nullptr, 0);
    platform::FreePages(nullptr, platform::kPageSize);
}

// ---------------------------------------------------------------------------------------------------
// A new buffer

TEST(BufferTest, NewBufferHoldsNoPages) {
    CBuffer buffer;
    uint8_t byte = 0xEE;
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetData(0), nullptr);
    EXPECT_EQ(buffer.Find(&byte, 1, 0), 0u);
    EXPECT_EQ(buffer.Read(&byte, 1, 0, 1), 0u);
    EXPECT_EQ(buffer.Read(&byte, 0, 0, 0), 0u);
    EXPECT_EQ(buffer.DeleteRange(1, 0), 0u);
    EXPECT_EQ(buffer.DeleteRange(0, 0), 0u);
    EXPECT_EQ(buffer.Trim(0), 0u);
    buffer.Clear();
    // Every call on a page-less buffer returns 0 and leaves its arguments untouched: byte still
    // being 0xEE shows that Read wrote nothing. Clear does not allocate a page here.
    EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetLength(), 0u);
    ExpectConsistent(buffer);
}

// ---------------------------------------------------------------------------------------------------
// Append and Reserve: growth in whole pages

TEST(BufferTest, AppendGrowsInWholePages) {
    struct Row {
        uint32_t initial, count, returned, capacity;
    };
    // Capacity is the length after the append, rounded up to whole pages. For example, 1 byte plus
    // 4096 is 4097 bytes, which needs two pages, 8192.
    const Row rows[] = {
        {0, 1, 1, kPage},           // one byte reserves a page
        {1, 4096, 4096, 2 * kPage}, // 4097 bytes need two
        {0, 4096, 4096, kPage},     // exactly one page
        {0, 4097, 4097, 2 * kPage}, //
        {4095, 1, 1, kPage},        // fills the page
        {4096, 1, 1, 2 * kPage},    // overflows it
        {0, 3 * kPage, 3 * kPage, 3 * kPage},
        {0, 0, 0, 0},       // nothing appended, nothing reserved
        {100, 0, 0, kPage}, //
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "initial " << row.initial << " append " << row.count);
        CBuffer buffer;
        const Bytes first = Counting(row.initial);
        // The appended run starts from 7 rather than 1, so contents copied from the first run
        // would show.
        const Bytes second = Counting(row.count, 7);
        Fill(buffer, first);
        // For the zero-count rows second.data() may be null, and Append must return 0 without
        // touching it.
        EXPECT_EQ(buffer.Append(second.data(), row.count), row.returned);
        EXPECT_EQ(buffer.GetCapacity(), row.capacity);
        Bytes expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(Contents(buffer), expected);
        ExpectConsistent(buffer);
    }
}

TEST(BufferTest, AppendSucceedsInSequence) {
    CBuffer buffer;
    const uint8_t one = 0x42;
    EXPECT_EQ(buffer.Append(&one, 1), 1u);
    EXPECT_EQ(buffer.GetCapacity(), kPage);
    const Bytes more = Counting(4096);
    EXPECT_EQ(buffer.Append(more.data(), 4096), 4096u);
    EXPECT_EQ(buffer.GetCapacity(), 2 * kPage);
    EXPECT_EQ(buffer.GetLength(), 4097u);
    EXPECT_EQ(*buffer.GetData(0), 0x42);
    EXPECT_EQ(std::memcmp(buffer.GetData(1), more.data(), more.size()), 0);
}

TEST(BufferTest, AppendRefusesCountsThatWouldWrap) {
    struct Row {
        uint32_t initial, count;
    };
    // In the last three rows the page rounding is what refuses. 0xFFFFF001 bytes round up to
    // 0x100000000, one more than 32 bits hold, and 10 + (0xFFFFF000 - 9) is that same 0xFFFFF001.
    const Row rows[] = {
        {1, UINT32_MAX},          // length + count wraps 32 bits
        {4096, UINT32_MAX - 100}, //
        {0, UINT32_MAX},          // fits 32 bits, but its pages do not
        {0, 0xFFFFF001u},         //
        {10, 0xFFFFF000u - 9},    //
    };
    uint8_t data[16] = {}; // never read: the append is refused before copying
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "initial " << row.initial << " append " << row.count);
        CBuffer buffer;
        const Bytes first = Counting(row.initial);
        Fill(buffer, first);
        const uint32_t capacity = buffer.GetCapacity();
        EXPECT_EQ(buffer.Append(data, row.count), 0u);
        // A refused append reserves nothing either: capacity and contents stay as Fill left them.
        EXPECT_EQ(buffer.GetCapacity(), capacity);
        EXPECT_EQ(Contents(buffer), first);
    }
}

TEST(BufferTest, AppendOfItsOwnBytesSurvivesGrowth) {
    CBuffer buffer;
    const Bytes first = Counting(kPage);
    Fill(buffer, first);
    // Appending 4096 bytes to a full page needs a second page, and the source points into the
    // storage that growth replaces. The doubled contents expected below show that the bytes were
    // read from it before it went.
    EXPECT_EQ(buffer.Append(buffer.GetData(0), kPage), kPage); // the source moves with the storage
    EXPECT_EQ(buffer.GetCapacity(), 2 * kPage);
    Bytes expected = first;
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(Contents(buffer), expected);

    EXPECT_EQ(buffer.Append(buffer.GetData(1), 3), 3u); // no growth
    // Bytes 1 to 3 of the buffer hold values 2, 3 and 4 of the first run.
    expected.insert(expected.end(), first.begin() + 1, first.begin() + 4);
    EXPECT_EQ(Contents(buffer), expected);
}

TEST(BufferTest, ReserveGrowsOnlyAtOrAboveCapacity) {
    struct Row {
        uint32_t initial, size, returned, capacity;
    };
    // Reserve returns the new capacity, which is the size rounded up to pages. If the size is
    // below the current capacity, or its pages overflow 32 bits, it returns 0 and changes nothing.
    // At exactly the capacity (10 bytes held, 4096 asked) it returns kPage, although no page is
    // added.
    const Row rows[] = {
        {0, 0, 0, 0},                    // no pages for no bytes
        {0, 1, kPage, kPage},            //
        {0, 4097, 2 * kPage, 2 * kPage}, //
        {10, 100, 0, kPage},             // below capacity: nothing changes
        {10, 4095, 0, kPage},            //
        {10, 4096, kPage, kPage},        // at capacity: same page count
        {10, 4097, 2 * kPage, 2 * kPage},
        {10, 5 * kPage, 5 * kPage, 5 * kPage},
        {10, UINT32_MAX, 0, kPage}, // the pages would not fit 32 bits
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "initial " << row.initial << " reserve " << row.size);
        CBuffer buffer;
        const Bytes first = Counting(row.initial);
        Fill(buffer, first);
        EXPECT_EQ(buffer.Reserve(row.size), row.returned);
        EXPECT_EQ(buffer.GetCapacity(), row.capacity);
        EXPECT_EQ(Contents(buffer), first);
        ExpectConsistent(buffer);
    }
}

// ---------------------------------------------------------------------------------------------------
// Trim: shrinking in whole pages

TEST(BufferTest, TrimShrinksToThePagesTheSizeNeeds) {
    struct Row {
        uint32_t initial, reserved, size, returned, capacity;
    };
    // Trim refuses a size below the length. Otherwise it rounds the size up to pages, shrinks only
    // if that means fewer pages, and returns the new capacity: 4097 rounds to 8192, below three
    // pages, so 2 * kPage comes back. Trimming to zero pages also returns 0, so the capacity
    // column, not the return, tells that apart from a refusal.
    const Row rows[] = {
        {10, 3 * kPage, 5, 0, 3 * kPage},    // below the length: refused
        {10, 3 * kPage, 10, kPage, kPage},   //
        {10, 3 * kPage, 4096, kPage, kPage}, //
        {10, 3 * kPage, 4097, 2 * kPage, 2 * kPage},
        {10, 3 * kPage, 3 * kPage, 0, 3 * kPage}, // no fewer pages: nothing changes
        {10, 3 * kPage, 20000, 0, 3 * kPage},     //
        {10, 3 * kPage, UINT32_MAX, 0, 3 * kPage},
        {0, 3 * kPage, 0, 0, 0},         // no bytes: no pages
        {0, kPage, 0, 0, 0},             //
        {0, 0, 0, 0, 0},                 //
        {kPage, kPage, kPage, 0, kPage}, //
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "initial " << row.initial << " reserved " << row.reserved << " trim " << row.size);
        CBuffer buffer;
        const Bytes first = Counting(row.initial);
        Fill(buffer, first);
        buffer.Reserve(row.reserved);
        // Reserve never shrinks, so afterwards the capacity is the larger of the reservation and
        // the pages the initial bytes took: 10 bytes with nothing reserved give 4096.
        ASSERT_EQ(buffer.GetCapacity(), std::max(row.reserved, (row.initial + kPage - 1) / kPage * kPage));
        EXPECT_EQ(buffer.Trim(row.size), row.returned);
        EXPECT_EQ(buffer.GetCapacity(), row.capacity);
        EXPECT_EQ(Contents(buffer), first);
        ExpectConsistent(buffer);
    }
}

// ---------------------------------------------------------------------------------------------------
// Find

TEST(BufferTest, FindReturnsTheOffsetPastTheFirstMatch) {
    struct Row {
        const char *name;
        Bytes data, pattern;
        uint32_t from, found;
    };
    // Find returns the offset just past the first match that starts at or after from, so a found
    // match never gives 0. It refuses when from plus the pattern length exceeds the length: from 3
    // with a 2-byte pattern in 4 bytes gives 0. In "match before from skipped", the match at 1
    // starts before from 2, so the one at 3 is found and 3 + 2 = 5 comes back.
    const Row rows[] = {
        {"sync word at the end", {0x01, 0x02, 0x40, 0x4B}, {0x40, 0x4B}, 0, 4},
        {"absent pattern", {0x01, 0x02, 0x40, 0x4B}, {0x4B, 0x40}, 0, 0},
        {"from at length - pattern", {0x01, 0x02, 0x40, 0x4B}, {0x40, 0x4B}, 2, 4},
        {"from beyond length - pattern", {0x01, 0x02, 0x40, 0x4B}, {0x40, 0x4B}, 3, 0},
        {"from at length", {0x01, 0x02, 0x40, 0x4B}, {0x4B}, 4, 0},
        {"from does not wrap", {0x01, 0x02, 0x40, 0x4B}, {0x40, 0x4B}, UINT32_MAX, 0},
        {"from does not wrap 2", {0x01, 0x02, 0x40, 0x4B}, {0x40, 0x4B}, UINT32_MAX - 1, 0},
        {"pattern longer than data", {0x40, 0x4B}, {0x40, 0x4B, 0x00}, 0, 0},
        {"pattern is all the data", {0x01, 0x02, 0x40, 0x4B}, {0x01, 0x02, 0x40, 0x4B}, 0, 4},
        {"zero-length pattern", {0x01, 0x02, 0x40, 0x4B}, {}, 0, 0},
        {"single byte", {0x01, 0x02, 0x40, 0x4B}, {0x02}, 0, 2},
        {"first of two matches", {0x40, 0x40, 0x4B, 0x40, 0x4B}, {0x40, 0x4B}, 0, 3},
        {"match starting at from", {0x40, 0x40, 0x4B, 0x40, 0x4B}, {0x40, 0x4B}, 1, 3},
        {"match before from skipped", {0x40, 0x40, 0x4B, 0x40, 0x4B}, {0x40, 0x4B}, 2, 5},
        {"false first bytes", {0x40, 0x00, 0x40, 0x00, 0x40, 0x4B}, {0x40, 0x4B}, 0, 6},
        {"overlapping candidates", {0xAA, 0xAA, 0xAA, 0xAB}, {0xAA, 0xAA, 0xAB}, 0, 4},
        {"partial match at the end", {0x00, 0x00, 0x40}, {0x40, 0x4B}, 0, 0},
        {"empty buffer", {}, {0x40}, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CBuffer buffer;
        Fill(buffer, row.data);
        const uint8_t dummy = 0;
        // An empty vector's data() may be null, so a zero-length pattern is passed as a pointer to
        // a real byte.
        const void *pattern = row.pattern.empty() ? &dummy : row.pattern.data();
        EXPECT_EQ(buffer.Find(pattern, static_cast<uint32_t>(row.pattern.size()), row.from), row.found);
        // Find only looks: the contents stay as they were.
        EXPECT_EQ(Contents(buffer), row.data);
    }
}

TEST(BufferTest, FindRefusesPatternsLongerThanTheBuffer) {
    CBuffer buffer;
    Fill(buffer, Counting(8));
    const uint8_t pattern[2] = {1, 2}; // never read past: the lengths alone refuse
    // The lengths alone must refuse these calls: UINT32_MAX plus from must not wrap to a small
    // value, and 9 bytes cannot fit in 8.
    EXPECT_EQ(buffer.Find(pattern, UINT32_MAX, 0), 0u);
    EXPECT_EQ(buffer.Find(pattern, UINT32_MAX, 1), 0u);
    EXPECT_EQ(buffer.Find(pattern, 9, 0), 0u);
}

TEST(BufferTest, FindAcrossPageBoundaries) {
    CBuffer buffer;
    Bytes data(3 * kPage, 0x40); // every byte is a first-byte candidate
    const uint8_t pattern[3] = {0x40, 0xB5, 0x62};
    // One copy starts at kPage - 1, so it spans the first page boundary and ends at kPage + 2. The
    // other ends exactly at the end of the data, 3 * kPage.
    std::memcpy(&data[kPage - 1], pattern, 3);
    std::memcpy(&data[3 * kPage - 3], pattern, 3);
    Fill(buffer, data);
    EXPECT_EQ(buffer.Find(pattern, 3, 0), kPage + 2);
    EXPECT_EQ(buffer.Find(pattern, 3, kPage - 1), kPage + 2);
    // From kPage, the first copy starts before from, so the second is found. From 3 * kPage - 2,
    // three bytes no longer fit, so nothing is found.
    EXPECT_EQ(buffer.Find(pattern, 3, kPage), 3 * kPage);
    EXPECT_EQ(buffer.Find(pattern, 3, 3 * kPage - 3), 3 * kPage);
    EXPECT_EQ(buffer.Find(pattern, 3, 3 * kPage - 2), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Read

TEST(BufferTest, ReadCopiesAndOptionallyRemoves) {
    struct Row {
        uint32_t count, offset;
        int keep;
        uint32_t returned;
        Bytes copied, remaining;
        uint32_t capacity;
    };
    const Bytes all = {1, 2, 3, 4};
    // Read refuses outright, returning 0 and changing nothing, when offset plus count passes the
    // capacity, even if bytes are stored: 4097 from 0 exceeds the 4096-byte page. Within the
    // capacity, the count is cut to the bytes between offset and the length, which may be none
    // (offset 4096 with count 0). A zero keep also removes what was copied, and the capacity then
    // drops to the pages the rest needs.
    const Row rows[] = {
        {10, 0, 1, 4, {1, 2, 3, 4}, {1, 2, 3, 4}, kPage}, // cut to the length, kept
        {2, 0, 0, 2, {1, 2}, {3, 4}, kPage},              // removed from the front
        {2, 0, 1, 2, {1, 2}, {1, 2, 3, 4}, kPage},        //
        {2, 1, 1, 2, {2, 3}, {1, 2, 3, 4}, kPage},        //
        {2, 1, 0, 2, {2, 3}, {1, 4}, kPage},              // removed at the offset
        {10, 2, 0, 2, {3, 4}, {1, 2}, kPage},             //
        {4, 0, 0, 4, {1, 2, 3, 4}, {}, 0},                // drained: pages given back
        {10, 0, 0, 4, {1, 2, 3, 4}, {}, 0},               //
        {0, 0, 1, 0, {}, {1, 2, 3, 4}, kPage},            //
        {0, 0, 0, 0, {}, {1, 2, 3, 4}, kPage},            //
        {1, 4, 1, 0, {}, {1, 2, 3, 4}, kPage},            // offset at the length
        {1, 10, 1, 0, {}, {1, 2, 3, 4}, kPage},           // offset past the length (mended fault)
        {1, 10, 0, 0, {}, {1, 2, 3, 4}, kPage},           //
        {0, 4096, 0, 0, {}, {1, 2, 3, 4}, kPage},         // at capacity, past the length
        {1, 4096, 1, 0, {}, {1, 2, 3, 4}, kPage},         // beyond capacity
        {4097, 0, 1, 0, {}, {1, 2, 3, 4}, kPage},         //
        {4097, 0, 0, 0, {}, {1, 2, 3, 4}, kPage},         //
        {UINT32_MAX, 1, 0, 0, {}, {1, 2, 3, 4}, kPage},   // offset + count must not wrap
        {1, UINT32_MAX, 0, 0, {}, {1, 2, 3, 4}, kPage},   //
        {UINT32_MAX, UINT32_MAX, 0, 0, {}, {1, 2, 3, 4}, kPage},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "read " << row.count << " at " << row.offset << " keep " << row.keep);
        CBuffer buffer;
        Fill(buffer, all);
        Bytes destination(16, 0xEE);
        EXPECT_EQ(buffer.Read(destination.data(), row.count, row.offset, row.keep), row.returned);
        Bytes expected = row.copied;
        expected.resize(16, 0xEE); // nothing written past the bytes read
        EXPECT_EQ(destination, expected);
        EXPECT_EQ(Contents(buffer), row.remaining);
        EXPECT_EQ(buffer.GetCapacity(), row.capacity);
        ExpectConsistent(buffer);
    }
}

TEST(BufferTest, ReadingOneByteAtATimeDrainsInOrderAndGivesBackPages) {
    CBuffer buffer;
    const uint32_t total = 2 * kPage + 5;
    const Bytes data = Counting(total);
    Fill(buffer, data);
    // 2 * kPage + 5 bytes need three pages.
    ASSERT_EQ(buffer.GetCapacity(), 3 * kPage);
    for (uint32_t i = 0; i < total; ++i) {
        uint8_t byte = 0;
        ASSERT_EQ(buffer.Read(&byte, 1, 0, 0), 1u) << i;
        ASSERT_EQ(byte, data[i]) << i;
        const uint32_t length = total - i - 1;
        ASSERT_EQ(buffer.GetLength(), length);
        // After each removal the capacity is the remaining length rounded up to pages. Once 5
        // bytes are read, 8192 remain, and exactly two pages are left.
        ASSERT_EQ(buffer.GetCapacity(), (length + kPage - 1) / kPage * kPage) << i;
    }
    // The last read empties the buffer, leaving no pages and so no data pointer.
    EXPECT_EQ(buffer.GetData(0), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// DeleteRange

TEST(BufferTest, DeleteRangeRemovesAndShifts) {
    struct Row {
        uint32_t count, offset, returned;
        Bytes remaining;
        uint32_t capacity;
    };
    // DeleteRange takes the count before the offset. It refuses when offset plus count passes the
    // capacity; otherwise it cuts the count to the bytes from offset to the length. So 4096 at 0
    // removes all 4 bytes, while 4097 at 0 is refused. Whatever follows the range moves down, and
    // the capacity falls to the pages the remaining bytes need.
    const Row rows[] = {
        {5, 2, 2, {1, 2}, kPage},                // cut to the length
        {1, 0, 1, {2, 3, 4}, kPage},             //
        {2, 1, 2, {1, 4}, kPage},                // following bytes shift down
        {1, 3, 1, {1, 2, 3}, kPage},             //
        {0, 0, 0, {1, 2, 3, 4}, kPage},          //
        {0, 2, 0, {1, 2, 3, 4}, kPage},          //
        {1, 4, 0, {1, 2, 3, 4}, kPage},          // offset at the length
        {1, 10, 0, {1, 2, 3, 4}, kPage},         // offset past the length
        {4, 0, 4, {}, 0},                        // emptied: pages given back
        {4096, 0, 4, {}, 0},                     // exactly at capacity
        {4097, 0, 0, {1, 2, 3, 4}, kPage},       // beyond capacity
        {1, 4096, 0, {1, 2, 3, 4}, kPage},       //
        {UINT32_MAX, 1, 0, {1, 2, 3, 4}, kPage}, // offset + count must not wrap
        {1, UINT32_MAX, 0, {1, 2, 3, 4}, kPage}, //
        {UINT32_MAX, UINT32_MAX, 0, {1, 2, 3, 4}, kPage},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "delete " << row.count << " at " << row.offset);
        CBuffer buffer;
        Fill(buffer, {1, 2, 3, 4});
        EXPECT_EQ(buffer.DeleteRange(row.count, row.offset), row.returned);
        EXPECT_EQ(Contents(buffer), row.remaining);
        EXPECT_EQ(buffer.GetCapacity(), row.capacity);
        ExpectConsistent(buffer);
    }
}

TEST(BufferTest, DrainingGivesBackWholePages) {
    // A 3-page buffer drained from the front; each row is the length left and the capacity expected.
    struct Row {
        uint32_t length, capacity;
    };
    // A single byte past a page boundary still holds the whole next page: 2 * kPage + 1 bytes keep
    // three pages.
    const Row rows[] = {
        {3 * kPage, 3 * kPage},
        {2 * kPage + 1, 3 * kPage},
        {2 * kPage, 2 * kPage},
        {kPage + 1, 2 * kPage},
        {kPage, kPage},
        {100, kPage},
        {1, kPage},
        {0, 0},
    };
    CBuffer buffer;
    const Bytes data = Counting(3 * kPage);
    Fill(buffer, data);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "down to " << row.length);
        // Each row removes from the front whatever exceeds its length, so the rows must go down in
        // length.
        const uint32_t removed = buffer.GetLength() - row.length;
        EXPECT_EQ(buffer.DeleteRange(removed, 0), removed);
        EXPECT_EQ(buffer.GetCapacity(), row.capacity);
        // The remaining bytes are the tail of the original data, moved to offset 0.
        EXPECT_EQ(Contents(buffer), Bytes(data.end() - row.length, data.end()));
    }
}

TEST(BufferTest, DeletingFromTheMiddleGivesBackPages) {
    CBuffer buffer;
    const Bytes data = Counting(3 * kPage);
    Fill(buffer, data);
    // Removing 8192 bytes from the middle leaves 50 + 4046 = 4096 bytes, exactly one page.
    EXPECT_EQ(buffer.DeleteRange(2 * kPage, 50), 2 * kPage);
    EXPECT_EQ(buffer.GetCapacity(), kPage);
    Bytes expected(data.begin(), data.begin() + 50);
    expected.insert(expected.end(), data.begin() + 50 + 2 * kPage, data.end());
    EXPECT_EQ(Contents(buffer), expected);
}

// ---------------------------------------------------------------------------------------------------
// Clear and GetData

TEST(BufferTest, ClearKeepsOnePage) {
    struct Row {
        uint32_t initial, reserved, capacity;
    };
    // Clear empties the buffer and keeps at most one page. A larger buffer shrinks to one page,
    // one with a single page keeps it, and one that never had pages stays without any.
    const Row rows[] = {
        {0, 0, 0},              // never used: stays without pages
        {1, 0, kPage},          //
        {kPage, 0, kPage},      //
        {kPage + 1, 0, kPage},  //
        {3 * kPage, 0, kPage},  //
        {0, 5 * kPage, kPage},  // reserved but empty
        {10, 5 * kPage, kPage}, //
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "initial " << row.initial << " reserved " << row.reserved);
        CBuffer buffer;
        Fill(buffer, Counting(row.initial));
        buffer.Reserve(row.reserved);
        buffer.Clear();
        EXPECT_EQ(buffer.GetLength(), 0u);
        EXPECT_EQ(buffer.GetCapacity(), row.capacity);
        ExpectConsistent(buffer);
        // Still usable afterwards.
        const Bytes again = Counting(5, 9);
        Fill(buffer, again);
        EXPECT_EQ(Contents(buffer), again);
        // The 5 bytes fit in one page, so every row ends at one page, including the page-less row,
        // whose Append allocates it.
        EXPECT_EQ(buffer.GetCapacity(), kPage);
    }
}

TEST(BufferTest, GetDataPointsAtStoredBytes) {
    CBuffer buffer;
    Fill(buffer, {1, 2, 3, 4});
    struct Row {
        uint32_t offset;
        int value; // -1: the end pointer, -2: null
    };
    // Offsets past the length give null even at 5 and 4096, although offset 5 lies inside the
    // allocated page.
    const Row rows[] = {{0, 1}, {2, 3}, {3, 4}, {4, -1}, {5, -2}, {4096, -2}, {UINT32_MAX, -2}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << row.offset);
        const uint8_t *p = buffer.GetData(row.offset);
        if (row.value == -2) {
            EXPECT_EQ(p, nullptr);
        } else if (row.value == -1) {
            EXPECT_EQ(p, buffer.GetData(0) + 4);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(*p, row.value);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Releasing pages

// The pages of [from, from + bytes) outside the storage of the buffer given that this process still has
// mapped, and those of them in memory: mincore refuses pages that are not mapped and marks those in memory.
// A buffer gives a page back by unmapping it or by discarding it: either way it is no longer in memory.
struct Held {
    size_t mapped = 0, resident = 0;
};

Held HeldPages(const uint8_t *from, uint32_t bytes, const CBuffer &buffer) {
    // Pages inside the given buffer's current storage are skipped, since that storage is meant to
    // stay in memory. Passing a page-less buffer counts every page.
    const uint8_t *own = buffer.GetData(0);
    Held held;
    for (uint32_t at = 0; at < bytes; at += kPage) {
        uint8_t *page = const_cast<uint8_t *>(from) + at;
        if (own && page >= own && page < own + buffer.GetCapacity())
            continue;
        unsigned char resident = 0;
        if (mincore(page, kPage, &resident) == 0) {
            ++held.mapped;
            // Only the lowest bit of mincore's byte means resident; the other bits carry no
            // defined meaning.
            held.resident += resident & 1;
        }
    }
    return held;
}

TEST(BufferTest, PagesAreReleased) {
    // Each way a buffer gives storage up hands its pages back at once: the old storage when it grows, the
    // pages it no longer needs when it is drained or cleared, all of them when it goes. The buffer's pages
    // are looked at themselves, a few dozen, so that the check costs the same on any machine.
    const Bytes chunk = Counting(16 * kPage);
    // none has no storage, so HeldPages with it excludes nothing.
    const CBuffer none;
    auto buffer = std::make_unique<CBuffer>();
    const uint8_t *start = nullptr;
    uint32_t capacity = 0;
    // Fills the buffer to 32 pages in two steps; the storage of the first step goes with the second.
    auto grow = [&] {
        ASSERT_EQ(buffer->Append(chunk.data(), 16 * kPage), 16 * kPage);
        start = buffer->GetData(0);
        capacity = buffer->GetCapacity();
        ASSERT_EQ(HeldPages(start, capacity, none).mapped, capacity / kPage); // what is looked at is there
        ASSERT_EQ(buffer->Append(chunk.data(), 16 * kPage), 16 * kPage);
        // Passing the buffer itself keeps pages that the grown storage still uses, if it lies over
        // the old range, from counting against it.
        EXPECT_EQ(HeldPages(start, capacity, *buffer).resident, 0u) << "grown";
        start = buffer->GetData(0);
        capacity = buffer->GetCapacity();
        ASSERT_EQ(HeldPages(start, capacity, none).mapped, 32u);
    };
    grow();
    // All but 100 bytes go, so one page remains and the other 31 of the 32 must be out of memory.
    ASSERT_EQ(buffer->DeleteRange(32 * kPage - 100, 0), 32 * kPage - 100);
    EXPECT_EQ(HeldPages(start, capacity, *buffer).resident, 0u) << "drained by deleting";
    EXPECT_EQ(buffer->GetCapacity(), kPage);
    // Emptying the buffer gives its last page back too, so the next grow starts from none.
    ASSERT_EQ(buffer->DeleteRange(100, 0), 100u);

    grow();
    Bytes out(32 * kPage);
    // Reading 31 pages without keeping them leaves 4096 bytes, one page.
    ASSERT_EQ(buffer->Read(out.data(), 31 * kPage, 0, 0), 31 * kPage);
    EXPECT_EQ(HeldPages(start, capacity, *buffer).resident, 0u) << "drained by reading";
    // Clear keeps that one page for the next grow to start from.
    buffer->Clear();

    grow();
    buffer->Clear();
    EXPECT_EQ(HeldPages(start, capacity, *buffer).resident, 0u) << "cleared";
    // Clear may keep one page, so only the others must be gone.
    EXPECT_LE(buffer->GetCapacity(), kPage);

    grow();
    buffer.reset();
    // With the buffer destroyed, nothing is excluded, and none of the 32 pages may stay in memory.
    EXPECT_EQ(HeldPages(start, capacity, none).resident, 0u) << "destroyed";
}

// ---------------------------------------------------------------------------------------------------
// When the system refuses pages (in a child process whose address space is capped)

int RefusalChecks() {
    // Static storage exists before the limit is set, so the source bytes need no new mapping
    // later.
    static uint8_t data[2 * kPage];
    for (uint32_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    CBuffer buffer;
    CBuffer spare;
    // Each nonzero return names the check that failed, since the parent sees only the exit code.
    if (buffer.Append(data, 100) != 100 || spare.Append(data, 100) != 100)
        return 10;
    // spare gets three pages while mapping still works, so that shrinking can be tried once it no
    // longer does.
    if (spare.Reserve(3 * kPage) != 3 * kPage)
        return 11;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return 12;
    limit.rlim_cur = 0; // every new mapping fails from here on
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 13;

    // Growth refused: nothing appended, nothing changed.
    if (buffer.Append(data, kPage) != 0)
        return 20;
    if (buffer.GetLength() != 100 || buffer.GetCapacity() != kPage ||
        std::memcmp(buffer.GetData(0), data, 100))
        return 21;
    // Reserve is refused the same way, returning 0.
    if (buffer.Reserve(2 * kPage) != 0 || buffer.GetCapacity() != kPage)
        return 22;
    // Growth within the page still works.
    if (buffer.Append(data + 100, 50) != 50 || std::memcmp(buffer.GetData(0), data, 150))
        return 23;

    // Shrinking refused: the bytes stay in the larger storage.
    if (spare.Trim(100) != 0 || spare.GetCapacity() != 3 * kPage || std::memcmp(spare.GetData(0), data, 100))
        return 30;
    uint8_t two[2] = {};
    // Removing bytes still works when the smaller storage cannot be had: the copy and the removal
    // happen, and the capacity stays at three pages.
    if (spare.Read(two, 2, 0, 0) != 2 || two[0] != data[0] || two[1] != data[1] || spare.GetLength() != 98)
        return 31;
    if (std::memcmp(spare.GetData(0), data + 2, 98) || spare.GetCapacity() != 3 * kPage)
        return 32;
    // Deleting from the front shifts the rest down within the same storage, so the 90 bytes from
    // data + 10 remain.
    if (spare.DeleteRange(8, 0) != 8 || spare.GetLength() != 90 ||
        std::memcmp(spare.GetData(0), data + 10, 90))
        return 33;
    // Giving back every page needs no new one.
    if (spare.DeleteRange(90, 0) != 90 || spare.GetCapacity() != 0 || spare.GetData(0) != nullptr)
        return 34;
    return 0;
}

TEST(BufferDeathTest, NothingChangesWhenTheSystemRefusesPages) {
    // EXPECT_EXIT runs RefusalChecks in a child process, so the address-space limit never reaches
    // the test runner. std::_Exit ends the child with the checks' code without running destructors
    // or exit handlers.
    EXPECT_EXIT(std::_Exit(RefusalChecks()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------------
// Randomized comparison with a reference model

// The specified behaviour, on a vector and a capacity count.
struct Model {
    Bytes bytes;
    // Kept in 64 bits so that rounding a 32-bit size up to pages can exceed UINT32_MAX without
    // wrapping.
    uint64_t capacity = 0;

    // Rounds up to whole pages: Pages(4097) is 8192, and Pages(0) is 0.
    static uint64_t Pages(uint64_t n) { return (n + kPage - 1) / kPage * kPage; }
    uint32_t Length() const { return static_cast<uint32_t>(bytes.size()); }

    uint32_t Reserve(uint32_t size) {
        // A size equal to the capacity is not refused, so Reserve then returns the capacity it
        // already has.
        if (size < capacity)
            return 0;
        const uint64_t pages = Pages(size);
        if (pages > UINT32_MAX)
            return 0;
        capacity = pages;
        return static_cast<uint32_t>(pages);
    }
    uint32_t Trim(uint32_t size) {
        if (size < Length())
            return 0;
        const uint64_t pages = Pages(size);
        // Shrinks only to fewer pages; an equal or larger page count changes nothing and returns
        // 0.
        if (pages >= capacity)
            return 0;
        capacity = pages;
        return static_cast<uint32_t>(pages);
    }
    uint32_t Append(const Bytes &data) {
        const uint64_t needed = uint64_t(Length()) + data.size();
        if (data.empty() || needed > UINT32_MAX)
            return 0;
        Reserve(static_cast<uint32_t>(needed));
        // Reserve leaves the capacity short when the pages overflow 32 bits, for example for
        // 0xFFFFF001 bytes, and that refuses the append. Reserve also leaves a size below the
        // capacity alone, but then the capacity already suffices.
        if (capacity < needed)
            return 0;
        bytes.insert(bytes.end(), data.begin(), data.end());
        return static_cast<uint32_t>(data.size());
    }
    uint32_t Find(const Bytes &pattern, uint32_t from) const {
        // The sum is taken in 64 bits, so a from near UINT32_MAX is refused rather than wrapping.
        if (pattern.empty() || uint64_t(from) + pattern.size() > bytes.size())
            return 0;
        const auto it = std::search(bytes.begin() + from, bytes.end(), pattern.begin(), pattern.end());
        return it == bytes.end() ? 0 : static_cast<uint32_t>(it - bytes.begin() + pattern.size());
    }
    uint32_t Read(Bytes &out, uint32_t count, uint32_t offset, int keep) {
        out.clear();
        // The bound is the capacity, not the length. A range inside the allocated pages but past
        // the bytes reads nothing, while one past the pages is refused before the trim below.
        if (uint64_t(offset) + count > capacity)
            return 0;
        if (uint64_t(offset) + count > Length())
            count = offset >= Length() ? 0 : Length() - offset;
        // Clamping to the length keeps the iterators in range when offset passes it; count is 0
        // then.
        out.assign(bytes.begin() + std::min(offset, Length()),
                   bytes.begin() + std::min(offset, Length()) + count);
        if (keep == 0)
            bytes.erase(bytes.begin() + std::min(offset, Length()),
                        bytes.begin() + std::min(offset, Length()) + count);
        // The trim runs after kept reads too, so any read that is not refused gives back pages
        // reserved beyond the length.
        Trim(Length());
        return count;
    }
    uint32_t DeleteRange(uint32_t count, uint32_t offset) {
        if (uint64_t(offset) + count > capacity)
            return 0;
        if (uint64_t(offset) + count >= Length())
            count = offset >= Length() ? 0 : Length() - offset;
        // With count 0 the offset may lie past the end, so erase is not called with it.
        if (count != 0)
            bytes.erase(bytes.begin() + offset, bytes.begin() + offset + count);
        Trim(Length());
        return count;
    }
    void Clear() {
        bytes.clear();
        // Trim(kPage) shrinks only a model holding more than one page; a model with no pages stays
        // at zero.
        Trim(kPage);
    }
};

TEST(BufferTest, BehavesLikeTheReferenceModel) {
    // The fixed seed makes every run take the same 30000 steps, so a failing step number can be
    // replayed.
    std::mt19937 random(20240611u);
    auto uniform = [&](uint32_t low, uint32_t high) {
        // uniform_int_distribution includes both bounds.
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    // Counts and offsets mostly near the length, sometimes anywhere up to the 32-bit limit.
    auto count = [&](uint32_t length) {
        // One draw in ten is anywhere in 32 bits, one is within 3 of UINT32_MAX to reach the wrap
        // checks, and one is up to three pages. The rest stay within 8 of the length.
        switch (uniform(0, 9)) {
        case 0:
            return uniform(0, UINT32_MAX);
        case 1:
            return UINT32_MAX - uniform(0, 3);
        case 2:
            return uniform(0, 3 * kPage);
        default:
            return uniform(0, length + 8);
        }
    };
    auto randomBytes = [&](uint32_t n) {
        Bytes bytes(n);
        for (auto &b : bytes)
            b = static_cast<uint8_t>(uniform(0, 3)); // a small alphabet: many partial matches for Find
        return bytes;
    };

    CBuffer buffer;
    Model model;
    for (int step = 0; step < 30000; ++step) {
        const uint32_t length = model.Length();
        // op splits the steps into 35% append, 20% read, 15% delete, 15% find, 6% reserve, 6% trim
        // and 3% clear. One append in ten is up to two pages; the rest are up to 600 bytes while
        // under 9000 are held, and up to 100 after that.
        const uint32_t op = uniform(0, 99);
        testing::Message what;
        if (op < 35) {
            // Append; more of it while short, so that the buffer spans several pages at times.
            const uint32_t n =
                uniform(0, 9) == 0 ? uniform(0, 2 * kPage) : uniform(0, length < 9000 ? 600 : 100);
            const Bytes data = randomBytes(n);
            what << "Append " << n;
            ASSERT_EQ(buffer.Append(data.data(), n), model.Append(data)) << what;
        } else if (op < 55) {
            // Most reads start in the first 5 bytes; one in four takes its offset from count,
            // which can pass the length or the capacity.
            const uint32_t n = count(length), offset = uniform(0, 3) == 0 ? count(length) : uniform(0, 4);
            const int keep = static_cast<int>(uniform(0, 1));
            what << "Read " << n << " at " << offset << " keep " << keep;
            Bytes expected;
            const uint32_t returned = model.Read(expected, n, offset, keep);
            // The model's result fixes how much the buffer may write: destination has room for it
            // plus four 0xEE bytes, which must stay untouched.
            Bytes destination(std::min<uint32_t>(returned + 4, length + 4), 0xEE);
            ASSERT_EQ(buffer.Read(destination.data(), n, offset, keep), returned) << what;
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin())) << what;
            ASSERT_TRUE(std::all_of(destination.begin() + returned, destination.end(), [](uint8_t b) {
                return b == 0xEE;
            })) << what;
        } else if (op < 70) {
            const uint32_t n = count(length), offset = uniform(0, 1) == 0 ? count(length) : uniform(0, 4);
            what << "DeleteRange " << n << " at " << offset;
            ASSERT_EQ(buffer.DeleteRange(n, offset), model.DeleteRange(n, offset)) << what;
        } else if (op < 85) {
            Bytes pattern;
            const uint32_t n = uniform(0, 5);
            // When it fits, half the patterns are copied from the current contents so that Find
            // has matches to report. The rest are random over the same 4-byte alphabet.
            if (length >= n && uniform(0, 1) == 0) {
                const uint32_t at = uniform(0, length - n);
                pattern.assign(model.bytes.begin() + at, model.bytes.begin() + at + n);
            } else {
                pattern = randomBytes(n);
            }
            // std::max(length, 1u) - 1 keeps the upper bound at 0 for an empty buffer instead of
            // wrapping to UINT32_MAX.
            const uint32_t from = uniform(0, 7) == 0 ? count(length) : uniform(0, std::max(length, 1u) - 1);
            what << "Find " << n << " from " << from;
            const uint8_t dummy = 0;
            ASSERT_EQ(buffer.Find(n ? pattern.data() : &dummy, n, from), model.Find(pattern, from)) << what;
        } else if (op < 91) {
            // Sizes go either up to six pages or just past the length, where Reserve's
            // equal-to-capacity case and Trim's below-length case come up.
            const uint32_t size = uniform(0, 1) ? uniform(0, 6 * kPage) : uniform(0, length + 10);
            what << "Reserve " << size;
            ASSERT_EQ(buffer.Reserve(size), model.Reserve(size)) << what;
        } else if (op < 97) {
            const uint32_t size = uniform(0, 1) ? uniform(0, 6 * kPage) : uniform(0, length + 10);
            what << "Trim " << size;
            ASSERT_EQ(buffer.Trim(size), model.Trim(size)) << what;
        } else {
            what << "Clear";
            buffer.Clear();
            model.Clear();
        }
        // After every step the whole state is compared: length, capacity and every byte, and then
        // the buffer's own invariants.
        ASSERT_EQ(buffer.GetLength(), model.Length()) << "step " << step << ": " << what;
        ASSERT_EQ(buffer.GetCapacity(), model.capacity) << "step " << step << ": " << what;
        ASSERT_TRUE(Contents(buffer) == model.bytes) << "step " << step << ": " << what;
        ASSERT_NO_FATAL_FAILURE(ExpectConsistent(buffer)) << "step " << step;
    }
}

} // namespace
