// Encrypted "@KCEF" frames written by the core and read back by its built-in decoder, and the SM2
// message operations on the key slots, all through the core's exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "CoreTestSupport.h"
#include "core/DeHub.h"

using coretest::CoreObject;
using coretest::TempFolder;
using Bytes = std::vector<uint8_t>;

namespace {
// Reads n bytes at offset o as little-endian, starting at the highest: bytes 0x34, 0x12 give
// 0x1234.
uint32_t Le(const Bytes& b, size_t o, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b[o + i];
    return v;
}

// The frames' CRC-32: reflected 0xEDB88320, initial 0xFFFFFFFF, no final inversion.
uint32_t Crc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    // With no final inversion, the CRC of no bytes is 0xFFFFFFFF.
    return c;
}

// A frame with a good header CRC around any body, to reach the decoder with what the writer never makes.
Bytes Forge(uint16_t id, uint16_t flag, const Bytes& body)
{
    // Header layout as written: "@KCEF" at 0, CRC at 5 to 8, total length at 9 and 10, id at 11
    // and 12, flag at 13, the rest left zero.
    Bytes f(20 + body.size(), 0);
    std::memcpy(f.data(), "@KCEF", 5);
    std::copy(body.begin(), body.end(), f.begin() + 20);
    const uint32_t L = static_cast<uint32_t>(f.size());
    f[9] = static_cast<uint8_t>(L);
    f[10] = static_cast<uint8_t>(L >> 8);
    f[11] = static_cast<uint8_t>(id);
    f[12] = static_cast<uint8_t>(id >> 8);
    f[13] = static_cast<uint8_t>(flag);
    // The CRC covers everything from the length field on, so it is computed after every other
    // field is set.
    const uint32_t crc = Crc(f.data() + 9, f.size() - 9);
    for (int i = 0; i < 4; ++i)
        f[5 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return f;
}

struct Core {
    TempFolder folder;
    // Declared after folder, so the folder exists before the core object is made from its base
    // path.
    std::unique_ptr<CoreObject> core = std::make_unique<CoreObject>(folder.BasePath());
    DecodeResultBlock block{};
    void* obj() const { return core->object; }

    Bytes Write(int32_t type, void* record)
    {
        EXPECT_EQ(GenCrypTionCmd(obj(), type, record, nullptr, nullptr), 0);
        // Copies the core's output buffer, whose size is *outputCount after the call.
        return Bytes(core->output, core->output + *core->outputCount);
    }
    // Feeds one frame and returns the decoder's result, or null when it handed none out.
    const CryptionResult* Read(const Bytes& frame)
    {
        // Cleared first, so a code left over from an earlier frame is not mistaken for this one.
        core->status->resultCode = 0;
        AppendData(obj(), frame.data(), static_cast<int32_t>(frame.size()));
        // Up to four decoder calls, returning as soon as one reports a cryption result and
        // stopping early when a call returns 0.
        for (int i = 0; i < 4; ++i) {
            const int r = DeGnssData(obj(), nullptr, nullptr, &block);
            if (core->status->resultCode == ResultCryption)
                return static_cast<const CryptionResult*>(block.slot[DecodeResultBlock::SlotCryption]);
            if (r == 0)
                break;
        }
        return nullptr;
    }
};

std::unique_ptr<CryptionMessage> Message(uint32_t id, const Bytes& payload)
{
    // make_unique value-initialises the record, so unused payload bytes are zero.
    auto m = std::make_unique<CryptionMessage>();
    m->identifier = id;
    m->length = static_cast<uint32_t>(payload.size());
    if (!payload.empty()) // an empty vector has no storage to copy from
        std::copy(payload.begin(), payload.end(), m->payload);
    return m;
}
} // namespace

TEST(CryptionFrames, MessagesWrittenAndReadBackEqual)
{
    Core c;
    // Set only on c; the core named other later never gets it.
    const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    SM4_SetMK(c.obj(), key);
    struct Case {
        size_t n;
        size_t frameLength;
    } const kCases[] = {{0, 36}, {6, 36}, {7, 52}, {1000, 1044}, {8150, 8180}};
    uint8_t counter = 0;
    for (const Case& k : kCases) {
        Bytes payload(k.n);
        for (size_t i = 0; i < k.n; ++i)
            payload[i] = static_cast<uint8_t>(i * 7 + k.n);
        auto m = Message(0xA1B2C3D4u, payload);
        const Bytes f = c.Write(1001, m.get());
        ASSERT_EQ(f.size(), k.frameLength) << k.n;
        EXPECT_EQ(std::string(f.begin(), f.begin() + 5), "@KCEF");
        EXPECT_EQ(Le(f, 9, 2), k.frameLength);
        EXPECT_EQ(Le(f, 11, 2), 1001u);
        EXPECT_EQ(Le(f, 13, 2), 1u);
        // Byte 19 counts the frames this core writes, starting at 0.
        EXPECT_EQ(f[19], counter++);
        EXPECT_EQ(Le(f, 5, 4), Crc(f.data() + 9, f.size() - 9));
        if (k.n == 0) {
            Bytes body(f.begin() + 20, f.end());
            // The first 16 decrypted body bytes carry a CRC at offset 6, here over an empty
            // payload.
            SM4_Decrypt(c.obj(), body.data(), 16, body.data());
            EXPECT_EQ(Le(body, 6, 4), 0xFFFFFFFFu); // the CRC of no bytes
        }
        const CryptionResult* r = c.Read(f);
        ASSERT_NE(r, nullptr) << k.n;
        EXPECT_EQ(r->messageType, 1001u);
        EXPECT_EQ(r->status, 0) << k.n;
        const auto* back = reinterpret_cast<const CryptionMessage*>(r->data);
        EXPECT_EQ(back->identifier, 0xA1B2C3D4u);
        ASSERT_EQ(back->length, k.n);
        EXPECT_EQ(Bytes(back->payload, back->payload + k.n), payload);
    }

    // Another master key on the reading side fails the payload check.
    Core other;
    const Bytes f = c.Write(1001, Message(5, {1, 2, 3, 4, 5, 6, 7, 8, 9}).get());
    const CryptionResult* r = other.Read(f);
    ASSERT_NE(r, nullptr);
    // The frame still decodes, with status 3 in place of 0.
    EXPECT_EQ(r->status, 3);

    // Any other type is a bare header carrying the type as its id.
    const Bytes h = c.Write(1005, nullptr);
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(Le(h, 11, 2), 1005u);
    // Bytes 13 to 18 stay zero; the flag is set only for message frames.
    EXPECT_EQ(Bytes(h.begin() + 13, h.begin() + 19), Bytes(6, 0));
    EXPECT_EQ(c.Read(h)->messageType, 1005u);

    // Too long for a frame of the decoding core: nothing is written.
    auto big = Message(1, Bytes(8151, 0x55));
    // 8151 is one byte past the largest case above; it returns 1 and writes no bytes.
    EXPECT_EQ(GenCrypTionCmd(c.obj(), 1001, big.get(), nullptr, nullptr), 1);
    EXPECT_EQ(*c.core->outputCount, 0);
    EXPECT_EQ(GenCrypTionCmd(c.obj(), 1001, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(*c.core->outputCount, 0);
}

TEST(CryptionFrames, KeyMessagesAndTheFrameCounter)
{
    Core c;
    uint8_t pair[96];
    // Slot 1 holds the object's own pair; the first 64 bytes are the public key, the last 32 the
    // private key.
    ASSERT_EQ(SM2_ResetPairkey(c.obj(), pair, 1), 0);
    const Bytes own = c.Write(1004, nullptr);
    // With no record, a 1004 frame carries the object's own public key at bytes 20 to 83.
    ASSERT_EQ(own.size(), 87u);
    EXPECT_EQ(Bytes(own.begin() + 20, own.begin() + 84), Bytes(pair, pair + 64));
    EXPECT_EQ(own[19], 0);

    auto k = std::make_unique<CryptionKeyMessage>();
    k->sourceFlag = 1;
    for (int i = 0; i < 64; ++i)
        k->key[i] = static_cast<uint8_t>(200 - i);
    k->idLength = 40;
    for (int i = 0; i < 32; ++i)
        k->id[i] = static_cast<uint8_t>('A' + i % 26);
    k->dataLength = 300;
    for (int i = 0; i < 300; ++i)
        k->data[i] = static_cast<uint8_t>(i);
    const Bytes f = c.Write(1004, k.get());
    // The writer clips idLength in the caller's record from 40 to 32.
    EXPECT_EQ(k->idLength, 32);
    // 87 bytes plus the 32 id bytes and the 300 data bytes.
    ASSERT_EQ(f.size(), 87u + 32 + 300);
    EXPECT_EQ(f[19], 1);
    const CryptionResult* r = c.Read(f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->messageType, 1004u);
    EXPECT_EQ(r->status, 1);
    const auto* back = reinterpret_cast<const CryptionKeyMessage*>(r->data);
    // The flag read back is 0, not the 1 written.
    EXPECT_EQ(back->sourceFlag, 0);
    EXPECT_EQ(std::memcmp(back->key, k->key, 64), 0);
    EXPECT_EQ(back->idLength, 32);
    EXPECT_EQ(std::memcmp(back->id, k->id, 32), 0);
    ASSERT_EQ(back->dataLength, 300u);
    EXPECT_EQ(std::memcmp(back->data, k->data, 300), 0);

    // Counter values 2 to 255 are used here, so the next frame wraps to 0.
    for (int i = 2; i < 256; ++i)
        c.Write(1007, nullptr);
    EXPECT_EQ(c.Write(1007, nullptr)[19], 0); // wrapped
    EXPECT_EQ(c.Write(1007, nullptr)[19], 1);
    // Resetting slot 3 with no pair output also restarts the counter.
    SM2_ResetPairkey(c.obj(), nullptr, 3);
    EXPECT_EQ(c.Write(1007, nullptr)[19], 0);
}

TEST(CryptionFrames, FieldsOutsideTheFrameAreRefused)
{
    Core c;
    auto plain1001 = [](uint16_t n, size_t bodyLength) {
        Bytes body(bodyLength, 0);
        // The first two body bytes hold the payload length n, and the third is the low byte of the
        // identifier, later read back as 42.
        body[0] = static_cast<uint8_t>(n);
        body[1] = static_cast<uint8_t>(n >> 8);
        body[2] = 42;
        return Forge(1001, 0, body);
    };
    auto key1004 = [](int8_t c, uint16_t m, size_t extra) {
        Bytes body(64, 1);
        body.push_back(static_cast<uint8_t>(c));
        // A negative length adds no id bytes but is still written as the length byte.
        body.resize(body.size() + (c > 0 ? c : 0), 'i');
        body.push_back(static_cast<uint8_t>(m));
        body.push_back(static_cast<uint8_t>(m >> 8));
        body.resize(body.size() + extra, 'd');
        return Forge(1004, 0, body);
    };
    // A well-formed plain 1001 frame decodes without decryption.
    Bytes good = plain1001(3, 16);
    // The CRC of the first three body bytes goes to body offsets 9 to 12; Forge runs again because
    // that change voids the header CRC.
    const uint32_t crc = Crc(good.data() + 20, 3);
    for (int i = 0; i < 4; ++i)
        good[29 + i] = static_cast<uint8_t>(crc >> (8 * i));
    good = Forge(1001, 0, Bytes(good.begin() + 20, good.end()));
    struct Case {
        const char* what;
        Bytes frame;
        uint32_t type;
        int32_t status;
    } const kCases[] = {
        {"plain 1001", good, 1001, 0},
        {"1001 payload beyond the frame", plain1001(100, 16), 1001, 3},
        {"1001 length 12288", plain1001(12288, 16), 1001, 3},
        {"1004 negative identification length", key1004(-1, 0, 0), 1004, 3},
        {"1004 identification length 40", key1004(40, 0, 0), 1004, 3},
        {"1004 data beyond the frame", key1004(4, 65535, 10), 1004, 3},
        {"1004 data exactly to the end", key1004(4, 10, 10), 1004, 1},
        {"1002 carried, not decoded", Forge(1002, 0, {}), 0, 1},
        {"1006 carried, not decoded", Forge(1006, 0, {1, 2, 3}), 0, 1},
    };
    for (const Case& k : kCases) {
        const CryptionResult* r = c.Read(k.frame);
        ASSERT_NE(r, nullptr) << k.what;
        EXPECT_EQ(r->messageType, k.type) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what;
        // For every case the core's messageCode is the frame's id.
        EXPECT_EQ(c.core->status->messageCode, static_cast<int32_t>(Le(k.frame, 11, 2))) << k.what;
    }
    const auto* plain = reinterpret_cast<const CryptionMessage*>(c.Read(good)->data);
    EXPECT_EQ(plain->identifier, 42u);
}

namespace {
struct Peer {
    Core core;
    uint8_t pair[96];
    // Each peer makes its own pair in slot 1.
    Peer() { EXPECT_EQ(SM2_ResetPairkey(core.obj(), pair, 1), 0); }
    void* obj() const { return core.obj(); }
    // The other side's public key goes into slot 2.
    void Trust(const Peer& other) { EXPECT_EQ(SM2_SetPublickey(obj(), other.pair, 2), 0); }
};

Bytes Encipher(const Peer& p, int mode, const Bytes& m, int* code = nullptr)
{
    // Capacity is the message length plus 86; n starts nonzero, and the call sets it to the real
    // length.
    Bytes out(m.size() + 86);
    uint32_t n = 99;
    const int r = SM2_Encipher_Data(p.obj(), mode, m.data(), static_cast<uint32_t>(m.size()), out.data(),
                                    static_cast<uint32_t>(out.size()), &n);
    // With a code pointer the caller checks the return value; otherwise it must be 0.
    if (code)
        *code = r;
    else
        EXPECT_EQ(r, 0);
    out.resize(n);
    return out;
}

int Decipher(const Peer& p, int mode, const Bytes& cipher, Bytes& out)
{
    // Pre-filling with 0xEE shows which bytes the call wrote.
    out.assign(cipher.size(), 0xEE);
    uint32_t n = 0;
    const int r = SM2_Decipher_Data(p.obj(), mode, cipher.data(), static_cast<uint32_t>(cipher.size()),
                                    out.data(), static_cast<uint32_t>(out.size()), &n);
    if (r == 0)
        out.resize(n);
    return r;
}
} // namespace

TEST(Sm2Messages, EveryModeRoundTripsAndRefusesAnyChangedByte)
{
    Peer alice, bob;
    alice.Trust(bob);
    bob.Trust(alice);
    const Bytes message = {'p', 'o', 's', 'i', 't', 'i', 'o', 'n', ' ', 'f', 'i', 'x'};
    // Which object deciphers: modes 0 and 1 are for bob's private key; mode 2 anybody with alice's key.
    for (int mode : {0, 1, 2}) {
        const Bytes cipher = Encipher(alice, mode, message);
        // For 12 bytes that is 96: length 0 to 3, A 4 to 35, B 36 to 67, the masked message 68 to
        // 79, the check value 80 to 95; the offsets tried are the ends of each part.
        ASSERT_EQ(cipher.size(), message.size() + 84) << mode;
        EXPECT_EQ(Le(cipher, 0, 4), message.size());
        Bytes out;
        ASSERT_EQ(Decipher(bob, mode, cipher, out), 0) << mode;
        EXPECT_EQ(out, message) << mode;
        // One byte of the length, of A, of B, of the masked message and of the check value.
        for (size_t at : {0ul, 4ul, 35ul, 36ul, 67ul, 68ul, 79ul, 80ul, 95ul}) {
            Bytes spoilt = cipher;
            spoilt[at] ^= 0x10;
            Bytes back;
            EXPECT_NE(Decipher(bob, mode, spoilt, back), 0) << "mode " << mode << " byte " << at;
            // After a refusal only the 0xEE fill or zeros may remain, so no unverified plaintext
            // is handed out.
            EXPECT_EQ(std::count(back.begin(), back.end(), 0xEE) + std::count(back.begin(), back.end(), 0),
                      static_cast<long>(back.size()))
                << "unverified bytes left, mode " << mode << " byte " << at;
        }
    }
    // Mode 0 for bob, deciphered by alice's private key: the check value differs.
    Bytes out;
    // Decipher returns 5 here.
    EXPECT_EQ(Decipher(alice, 0, Encipher(alice, 0, message), out), 5);
}

TEST(Sm2Messages, MasterKeyRecordTravelsSignedAndSealed)
{
    Peer alice, bob;
    alice.Trust(bob);
    bob.Trust(alice);
    MasterKeyRecord record{};
    for (int i = 0; i < 32; ++i)
        record.bytes[i] = static_cast<uint8_t>(3 * i + 1);
    // GenMKCRC fills bytes 32 to 35 of the record, after its 32 data bytes.
    EXPECT_EQ(GenMKCRC(alice.obj(), &record), 0);
    const Bytes sealed(record.bytes, record.bytes + 36);
    Bytes out;
    ASSERT_EQ(Decipher(bob, 1, Encipher(alice, 1, sealed), out), 0);
    EXPECT_EQ(out, sealed);
    Bytes spoilt = sealed;
    spoilt[33] ^= 1;
    // The ciphertext is freshly made and intact, so 6 comes from the record's own check failing.
    EXPECT_EQ(Decipher(bob, 1, Encipher(alice, 1, spoilt), out), 6);
}

TEST(Sm2Messages, LengthsCapacitiesAndKeys)
{
    Peer alice, bob;
    alice.Trust(bob);
    const Bytes m(10, 0x33);
    Bytes out(200);
    uint32_t n = 7;
    // A zero length is refused with 1.
    EXPECT_EQ(SM2_Encipher_Data(alice.obj(), 0, m.data(), 0, out.data(), 200, &n), 1);
    // A capacity of length plus 85 is refused with 2 and n set to 0, although the result is 94
    // bytes.
    EXPECT_EQ(SM2_Encipher_Data(alice.obj(), 0, m.data(), 10, out.data(), 10 + 85, &n), 2);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SM2_Encipher_Data(alice.obj(), 0, m.data(), 10, out.data(), 0xFFFFFFF0u, &n), 0);
    EXPECT_EQ(n, 94u);
    // A length near the top of the range must not wrap past the capacity check.
    EXPECT_EQ(SM2_Encipher_Data(alice.obj(), 0, m.data(), 0xFFFFFFC0u, out.data(), 200, &n), 2);
    // An unknown mode gives 12.
    EXPECT_EQ(SM2_Encipher_Data(alice.obj(), 5, m.data(), 10, out.data(), 200, &n), 12);

    const Bytes cipher = Encipher(alice, 0, m);
    Bytes small(9);
    // Too small an output gives 1, and n reports the 10 bytes needed.
    EXPECT_EQ(SM2_Decipher_Data(bob.obj(), 0, cipher.data(), 94, small.data(), 9, &n), 1);
    EXPECT_EQ(n, 10u);
    // The stored length may not reach past the ciphertext handed in.
    Bytes lying = cipher;
    lying[0] = 200;
    // The stored length, truncated input and a 3-byte input each give 7.
    EXPECT_EQ(SM2_Decipher_Data(bob.obj(), 0, lying.data(), 94, out.data(), 200, &n), 7);
    EXPECT_EQ(SM2_Decipher_Data(bob.obj(), 0, cipher.data(), 93, out.data(), 200, &n), 7);
    EXPECT_EQ(SM2_Decipher_Data(bob.obj(), 0, cipher.data(), 3, out.data(), 200, &n), 7);
    EXPECT_EQ(n, 0u);

    // Keys off the curve or out of range are refused; slot 0 clears every slot.
    uint8_t bent[64];
    std::memcpy(bent, bob.pair, 64);
    bent[40] ^= 1;
    // Flipping one bit takes the point off the curve, so it is refused with 1.
    EXPECT_EQ(SM2_SetPublickey(alice.obj(), bent, 2), 1);
    const uint8_t zero[32] = {};
    uint8_t tooBig[32];
    std::memset(tooBig, 0xFF, 32);
    EXPECT_EQ(SM2_SetPrivatekey(alice.obj(), zero, 1), 1);
    EXPECT_EQ(SM2_SetPrivatekey(alice.obj(), tooBig, 1), 1);
    // The private half of bob's pair starts at byte 64.
    EXPECT_EQ(SM2_SetPrivatekey(alice.obj(), bob.pair + 64, 1), 0);
    EXPECT_EQ(Decipher(alice, 0, cipher, out), 0); // now holding bob's private key
    uint8_t pair[96] = {};
    // Slot 0 still hands out a new pair.
    EXPECT_EQ(SM2_ResetPairkey(alice.obj(), pair, 0), 0);
    EXPECT_NE(Bytes(pair, pair + 96), Bytes(96, 0));
    int code = 0;
    Encipher(alice, 0, m, &code);
    EXPECT_EQ(code, 6); // public key 2 is gone
    EXPECT_EQ(Decipher(alice, 0, cipher, out), 3); // so is private key 1
}
