// RTCM 2 byte stream: six bits a byte, 30-bit words with the GPS word parity, and the frame lock.
#include "DeGnss.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {
// A good word adds one to confirm_ and a bad one takes one off; at six the lock moves on to
// finding the preamble, and at zero it goes back to the hunt. The word the hunt locked on already
// counts as the first.
constexpr int kConfirmWords = 6;
// Ten bad words in a row send the decoder back to the bit hunt, silently while finding the
// preamble and with a report inside a frame.
constexpr int kMaxBadWords = 10;
constexpr int32_t kErrorKind = 1;
// D1 to D24 only, so the inversion leaves D25 to D30 and the previous word's two bits in 31-30 as
// they are.
constexpr uint32_t kDataBits = 0x3FFFFFC0; // D1 to D24
constexpr uint32_t kD29Star = 1u << 31;
constexpr uint32_t kD30Star = 1u << 30;

// D1 is bit 29 of the register, D24 bit 6.
constexpr uint32_t ParityMask(bool d29Star, std::initializer_list<int> data)
{
    // Each equation also takes in one bit of the previous word, D29 at bit 31 or D30 at bit 30, so
    // a register can only be checked with the last two bits of the word before it.
    uint32_t m = d29Star ? kD29Star : kD30Star;
    for (int d : data)
        m |= 1u << (30 - d);
    return m;
}

// The parity equations of IS-GPS-200 (D25 to D30).
constexpr uint32_t kParity[6] = {
    ParityMask(true, {1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23}),
    ParityMask(false, {2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24}),
    ParityMask(true, {1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22}),
    ParityMask(false, {2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23}),
    ParityMask(false, {1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24}),
    ParityMask(true, {3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24}),
};

// Bits Da to Db of a word.
uint32_t Field(uint32_t word, int a, int b)
{
    // Shifting by 30 - b brings Db to bit 0 and the mask keeps b - a + 1 bits; Field(word, 1, 8)
    // shifts by 22 and keeps eight, so the previous word's two bits above D1 are dropped.
    return (word >> (30 - b)) & ((1u << (b - a + 1)) - 1);
}

bool IsPreamble(uint32_t word)
{
    // Callers pass a word that has already passed CheckParity, so any inversion is undone before
    // the compare.
    return Field(word, 1, 8) == DeGnss::kPreamble;
}

uint32_t Reversed6(uint32_t v)
{
    // The byte's lowest bit becomes the highest of the six, the one that enters the register
    // first: 0x01 gives 0x20 and 0x03 gives 0x30.
    uint32_t r = 0;
    for (int i = 0; i < 6; ++i)
        if (v & (1u << i))
            r |= 1u << (5 - i);
    return r;
}
} // namespace

DeGnss::DeGnss(DecodeStatus* status) : status_(status)
{
    msg.kind = kRecordKind;
    // -1 means no sequence number has been seen yet, so the first word 2 is taken whatever its
    // sequence.
    msg.rtcm2.previousSequence = -1;
}

uint32_t DeGnss::CheckParity(uint32_t reg, bool* good)
{
    *good = false;
    // When the previous word's D30 is set, D1 to D24 arrive inverted; flipping them first means
    // both the parity sums and the returned word use the true data.
    if (reg & kD30Star)
        reg ^= kDataBits;
    for (int i = 0; i < 6; ++i) {
        // Parity bit i is the parity of the masked bits, compared with D25 + i at bit 5 - i.
        const uint32_t computed = __builtin_popcount(reg & kParity[i]) & 1;
        if (computed != ((reg >> (5 - i)) & 1))
            return 0;
    }
    *good = true;
    return reg;
}

void DeGnss::Report(const char* text, int count, uint8_t byte)
{
    // Without a status record, errors go unreported but decoding goes on.
    if (!status_)
        return;
    status_->errorKind = kErrorKind;
    // snprintf cuts a long text to the buffer and always ends it with a zero.
    std::snprintf(status_->statusText, sizeof status_->statusText, "%s", text);
    status_->errorByteCount = count;
    if (count > 0)
        status_->errorBytes[0] = static_cast<char>(byte);
}

int DeGnss::DeRTCM23Data(int32_t byte, DecodeResultBlock* block)
{
    // The slots point at the decoder's own records on every call, so the host finds them even for
    // a byte that completes nothing.
    if (block) {
        block->slot[DecodeResultBlock::SlotEpoch] = &epoch;
        block->slot[DecodeResultBlock::SlotNav] = &nav;
        block->slot[DecodeResultBlock::SlotMsg] = &msg;
        block->slot[DecodeResultBlock::SlotAux] = &aux64;
        block->slot[DecodeResultBlock::SlotExt] = &ext;
        for (int i = 9; i <= 18; ++i)
            block->slot[i] = nullptr;
    }
    const uint32_t b = static_cast<uint32_t>(byte) & 0xFF;
    // Only bytes whose top two bits are 01, 0x40 to 0x7F, carry data bits.
    if ((b & 0xC0) == 0x40)
        return AddBits(Reversed6(b & 0x3F));
    // A status record in the block takes the report for this byte only; the pointer is restored
    // after, so parity and sequence reports still go to the record given at construction.
    DecodeStatus* saved = status_;
    if (block && block->slot[DecodeResultBlock::SlotStatus])
        status_ = static_cast<DecodeStatus*>(block->slot[DecodeResultBlock::SlotStatus]);
    // Top bits 11 give "tstatus ", 00 and 10 give "Unknown byte type"; the byte itself is kept as
    // the one error byte.
    Report((b & 0xC0) == 0xC0 ? "tstatus " : "Unknown byte type", 1, static_cast<uint8_t>(b));
    status_ = saved;
    return 0;
}

void DeGnss::Hunt(uint32_t six)
{
    for (int j = 5; j >= 0; --j) {
        // Shifting one bit at a time tries every alignment of the 30-bit word against the byte
        // groups; the oldest bits fall off the top.
        reg_ = (reg_ << 1) | ((six >> j) & 1);
        // A register of zeros passes the parity; the hunt does not lock on it.
        bool good = false;
        CheckParity(reg_, &good);
        if (reg_ == 0 || !good)
            continue;
        // If parity passes at j 2, four bits of this group ended the word; the low two go
        // upper-aligned into leftover_, and the next group is placed at bit 22, right below them.
        const int used = 6 - j;
        leftover_ = (six << used) & 0x3F;
        position_ = used + 18;
        NextRegister(reg_);
        state_ = Confirming;
        confirm_ = 1;
        return;
    }
}

void DeGnss::NextRegister(uint32_t completed)
{
    // The completed word's D29 and D30 go to bits 31-30 for the next parity check, and the
    // leftover bits start the new word at D1.
    reg_ = ((completed & 3) << 30) | (leftover_ << 24);
}

int DeGnss::AddBits(uint32_t six)
{
    if (state_ == Hunting) {
        Hunt(six);
        return 0;
    }
    // position_ is the shift that puts the next group below the bits already in the register: 24,
    // 18, 12, 6, 0 when words line up with groups, otherwise another series in steps of six.
    if (position_ > 0) {
        reg_ |= six << position_;
        position_ -= 6;
        return 0;
    }
    if (position_ == 0) {
        reg_ |= six;
        leftover_ = 0;
        position_ = 24;
    } else {
        // A negative position_ means the group runs past D30: at -2 its top four bits end the
        // word, its low two become leftover_, and the next group goes at 22.
        const int spill = -position_;
        reg_ |= six >> spill;
        leftover_ = (six << (6 - spill)) & 0x3F;
        position_ += 24;
    }
    // Word gets the raw register; NextRegister needs its raw D29 and D30.
    const uint32_t completed = reg_;
    const int r = Word(completed);
    NextRegister(completed);
    return r;
}

void DeGnss::StartFrame(uint32_t word)
{
    frame_[0] = word;
    // -1 so that the next FrameWord call raises index_ to 0, the frame's second word.
    index_ = -1;
    failedSlot_ = 0;
    wordCount_ = 0;
}

// Once the hunt has locked, a word of zeros is a word like any other (a type 18 header at the full
// second of L1 is one).
int DeGnss::Word(uint32_t reg)
{
    bool good = false;
    const uint32_t word = CheckParity(reg, &good);
    switch (state_) {
    case Confirming:
        confirm_ += good ? 1 : -1;
        if (confirm_ <= 0) {
            state_ = Hunting;
        } else if (confirm_ >= kConfirmWords) {
            state_ = FindingPreamble;
            badWords_ = 0;
            preambles_ = 1;
            // The word that ends the confirmation may already be a preamble; it then starts a
            // frame at once.
            if (good && IsPreamble(word)) {
                StartFrame(word);
                state_ = Checking;
            }
        }
        return 0;
    case FindingPreamble:
        if (!good) {
            if (++badWords_ >= kMaxBadWords)
                state_ = Hunting;
            return 0;
        }
        badWords_ = 0;
        if (IsPreamble(word)) {
            // A new preamble search restarts the sequence check, so the first frame found is not
            // compared with one before the loss.
            msg.rtcm2.previousSequence = -1;
            StartFrame(word);
            state_ = Checking;
        } else if (status_ && status_->typeId == kRtcm2Type) {
            Report("Find_Start Errore", 0);
        }
        return 0;
    case Checking:
    case Locked: return FrameWord(word, good);
    default: return 0;
    }
}

int DeGnss::FrameWord(uint32_t word, bool good)
{
    // Bad words do not end a frame: they are stored and marked through failedSlot_, and only the
    // tenth in a row drops the lock.
    if (good) {
        badWords_ = 0;
    } else if (++badWords_ >= kMaxBadWords) {
        state_ = Hunting;
        Report("Error Parity_Fail", 0);
        return 0;
    }
    ++index_;
    // Without word 2 neither N nor the sequence is known, so the frame is given up; with
    // preambles_ at 2, one more frame followed by a preamble locks again.
    if (index_ == 0) {
        if (!good) {
            state_ = FindingPreamble;
            preambles_ = 2;
            return 0;
        }
        frame_[1] = word;
        wordCount_ = static_cast<int32_t>(Field(word, 17, 21));
        const int32_t sequence = static_cast<int32_t>(Field(word, 14, 16));
        int32_t& previous = msg.rtcm2.previousSequence;
        // The sequence counts modulo 8, so 7 is followed by 0.
        if (previous >= 0 && sequence != (previous + 1) % 8) {
            state_ = FindingPreamble;
            Report("Sequence error ", 0);
        } else {
            previous = sequence;
        }
        return 0;
    }
    if (index_ <= wordCount_) {
        if (!good && failedSlot_ == 0)
            failedSlot_ = index_;
        frame_[1 + index_] = word;
        // Decoding happens only when Locked and only on a data word, so a frame with N 0 is never
        // decoded here.
        if (index_ == wordCount_ && state_ == Locked)
            return DecodeFrame() ? 1 : 0;
        return 0;
    }
    // The word after the frame.
    const bool preamble = good && IsPreamble(word);
    // In Checking a frame counts only when a good preamble follows it; preambles_ starts at 1
    // after the confirmation, so the third preamble in a row locks and decodes the frame just
    // read.
    if (state_ == Checking) {
        if (!preamble) {
            state_ = FindingPreamble;
            StartFrame(word);
            return 0;
        }
        if (++preambles_ >= 3) {
            state_ = Locked;
            const bool decoded = DecodeFrame();
            // The frame is decoded first because StartFrame overwrites frame_[0], failedSlot_ and
            // wordCount_, which DecodeFrame and the message decoders read.
            StartFrame(word);
            return decoded ? 1 : 0;
        }
        StartFrame(word);
        return 0;
    }
    // When Locked the next frame always starts on this word. The -1 has to come after StartFrame,
    // which sets failedSlot_ to 0, so that DecodeFrame refuses that frame; a good word that is not
    // a preamble drops to FindingPreamble.
    StartFrame(word);
    if (!good)
        failedSlot_ = -1;
    else if (!preamble)
        state_ = FindingPreamble;
    return 0;
}

bool DeGnss::DecodeFrame()
{
    // A failed first word was stored as 0, so no header could be read from it.
    if (failedSlot_ < 0)
        return false;
    Rtcm2Block& b = msg.rtcm2;
    msg.kind = kRecordKind;
    b.messageType = static_cast<int32_t>(Field(frame_[0], 9, 14));
    b.stationId = static_cast<int32_t>(Field(frame_[0], 15, 24));
    b.zCount = static_cast<int32_t>(Field(frame_[1], 1, 13));
    b.health = static_cast<int32_t>(Field(frame_[1], 22, 24));
    b.wordCount = wordCount_;
    // A type with no route still returns true, with the header fields set and the message parts
    // left from before.
    for (const Route& r : kRoutes)
        if (r.type == b.messageType) {
            (this->*r.decode)();
            break;
        }
    return true;
}
