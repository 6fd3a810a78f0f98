// Built-in decoder and writer of encrypted frames, and the SM2 message operations on the key slots.
#include "GenDecCryption.h"

#include <cstdio>
#include <cstring>

#include "core/Keccak.h"
#include "framework/ByteReader.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"

namespace {
// Writes the low 16 bits of v least significant byte first and drops the rest; for example, v =
// 0x12345 gives the bytes 0x45, 0x23.
void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Writes four bytes least significant first, as two 16-bit halves.
void PutLe32(uint8_t* p, uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// Keys and numbers cross the boundary as 32 bytes each, least significant first.
void PointToBytes(const SM2Point& P, uint8_t* out)
{
    sm2i::BigNumToBytes32(P.x, out);
    sm2i::BigNumToBytes32(P.y, out + 32);
}
void PointFromBytes(SM2Point& P, const uint8_t* in)
{
    sm2i::BigNumFromBytes32(P.x, in);
    sm2i::BigNumFromBytes32(P.y, in + 32);
}

// The signed digest e: Keccak-256 of the message read least significant byte first.
BigNum Digest(const uint8_t* message, uint32_t n)
{
    KeccakState s;
    uint8_t e[32];
    s.KeccakHash(message, n, e);
    BigNum x;
    sm2i::BigNumFromBytes32(x, e);
    return x;
}

// Computes a 16-byte check value with Keccak. KeccakInit(16) gives a rate of 200 - 32 = 168 bytes.
// The hash covers the x half, then the message, then the y half. EncipherData and DecipherData
// both call it with z and z + 32, so this order must be the same on both sides.
void CheckValue(const uint8_t* zx, const uint8_t* message, uint32_t n, const uint8_t* zy, uint8_t* out)
{
    KeccakState s;
    s.KeccakInit(16);
    s.KeccakUpdate(zx, 32);
    s.KeccakUpdate(message, n);
    s.KeccakUpdate(zy, 32);
    s.KeccakFinal(out);
}

template <typename T> void Wipe(T& v) { std::memset(&v, 0, sizeof v); }
} // namespace

// Points result.data at the object's own area, so each decoded record is written inside this
// object.
CGenDecCryption::CGenDecCryption() { result.data = result.area; }

// Registers one sync pattern, "@KCEF" with its 5 bytes. The second pattern gets length 0. The
// header is 20 bytes. The function returns 1 in every case.
int CGenDecCryption::FillDescriptor(PluginDescriptor* d, CGenDecCryption* decoder)
{
    d->GetLen = &GetLen;
    d->Check = &Check;
    d->FreeFun = &FreeFun;
    d->DecoderData = &DecoderData;
    d->module = nullptr;
    d->instance = decoder;
    std::memcpy(d->sync[0], "@KCEF", 5);
    d->syncLen[0] = 5;
    d->headerLen[0] = kHeaderLen;
    d->lenAdd[0] = 0;
    d->syncLen[1] = 0;
    d->typeId = kTypeId;
    d->keepBytes = 4;
    std::snprintf(d->messages, sizeof d->messages, " ");
    std::snprintf(d->name, sizeof d->name, "%s", "KavelCryption");
    // The %06d format zero-pads the build date to six digits after the fixed prefix.
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", CDeGnssComm::GetBuildDate());
    return 1;
}

int32_t CGenDecCryption::GetLen(void*, int32_t, const uint8_t* header)
{
    // The total frame length, header included, is stored at bytes 9–10. This is the field
    // GenCrypTionCmd writes at frame + 9.
    return ByteReader(header, kHeaderLen).U16(9);
}

int32_t CGenDecCryption::Check(void* instance, int32_t, const uint8_t* frame, int32_t length, char* subName,
                               int32_t* subId)
{
    // Copies five bytes, including the terminator, so subName needs room for 5.
    if (subName)
        std::memcpy(subName, "KCEF", 5);
    if (subId)
        *subId = 0;
    auto* self = static_cast<CGenDecCryption*>(instance);
    if (!self || length < kHeaderLen)
        return 0;
    // The CRC stored at bytes 5–8 covers everything from byte 9 to the end of the frame: the
    // length, type and flag fields and the body. GenCrypTionCmd computes its CRC over the same
    // range.
    return ByteReader(frame, static_cast<size_t>(length)).U32(5) == self->Crc32(frame + 9, length - 9) ? 1 : 0;
}

int32_t CGenDecCryption::FreeFun(void*) { return 1; }

int32_t CGenDecCryption::DecoderData(uint8_t* frame, int32_t length, int32_t, uint8_t* rawBuffer,
                                     int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                     const double*, void* instance)
{
    auto* self = static_cast<CGenDecCryption*>(instance);
    if (!self || !block)
        return 0;
    // The slot is set before the frame checks. A rejected frame still leaves the block pointing at
    // this object's result, which keeps the previous contents.
    block->slot[DecodeResultBlock::SlotCryption] = &self->result;
    if (length <= 0 || !frame)
        return 0;
    // The frame is appended to the raw buffer only when it fits. Otherwise rawCount goes back to
    // 0. The 64-bit sum keeps rawCount + length from overflowing.
    if (rawCapacity && rawCount && rawBuffer) {
        if (*rawCount >= 0 && *rawCount + static_cast<int64_t>(length) <= *rawCapacity) {
            std::memcpy(rawBuffer + *rawCount, frame, static_cast<size_t>(length));
            *rawCount += length;
        } else {
            *rawCount = 0;
        }
    }
    ByteReader in(frame, static_cast<size_t>(length));
    const int32_t frameLength = in.U16(9);
    // The frame's own length must lie within what was cut; a frame is never longer than the engine's limit.
    if (length < kHeaderLen || frameLength < kHeaderLen || frameLength > length || frameLength > kMaxFrame)
        return 0;
    auto* status = static_cast<DecodeStatus*>(block->slot[DecodeResultBlock::SlotStatus]);
    // bodyLength excludes the 20-byte header. DecodeMessage decrypts exactly this many bytes.
    self->bodyLength = frameLength - kHeaderLen;
    const uint16_t id = in.U16(11);
    // A nonzero flag at bytes 13–14 makes DecodeMessage decrypt the body before reading it.
    self->encryptionFlag = in.U16(13);
    if (status) {
        status->messageCode = id;
        status->resultCode = ResultCryption;
    }
    // The result is cleared and its status set to 1 before decoding. Only id 1001 sets status to 0
    // on success. A valid 1004 keeps status 1, and an unknown id leaves messageType 0 with status
    // 1.
    std::memset(self->result.area, 0, sizeof self->result.area);
    self->result.messageType = 0;
    self->result.status = 1;
    self->result.data = self->result.area;
    // Returns 1 whatever the message held; the outcome is in result.status.
    self->DecodeMessage(frame, frameLength, id);
    return 1;
}

void CGenDecCryption::DecodeMessage(uint8_t* frame, int32_t frameLength, uint16_t id)
{
    ByteReader in(frame, static_cast<size_t>(frameLength));
    // The body is decrypted in place, since input and output are the same pointer, so the reader
    // sees plaintext.
    if (id == 1001) {
        result.messageType = 1001;
        if (encryptionFlag)
            Decrypt(frame + kHeaderLen, bodyLength, frame + kHeaderLen);
        // Layout: n at bytes 20–21, identifier at 22–25, payload from 26, and a 4-byte CRC at 26 +
        // n. For example, n = 100 needs a frame of at least 130 bytes.
        const uint32_t n = in.U16(20);
        // Length, identifier, payload and its CRC must all lie within the frame.
        if (n >= 0x3000 || 30 + n > static_cast<uint32_t>(frameLength)) {
            result.status = 3;
            return;
        }
        auto* message = reinterpret_cast<CryptionMessage*>(result.area);
        message->identifier = in.U32(22);
        message->length = n;
        std::memcpy(message->payload, in.Ptr(26, n), n);
        // The check covers n bytes from the length field on, as peers compute it.
        result.status = in.U32(26 + n) == Crc32(frame + 20, static_cast<int32_t>(n)) ? 0 : 3;
    } else if (id == 1004) {
        result.messageType = 1004;
        // Layout: a 64-byte key at 20–83, a signed id length c at 84, the id at 85, a 2-byte data
        // length m at 85 + c, and the data at 87 + c. For example, c = 16 and m = 10 need 113
        // bytes.
        const int32_t c = in.I8(84);
        const uint32_t m = c >= 0 && c <= 32 ? in.U16(85 + c) : 0;
        if (in.isShort() || c < 0 || c > 32 || 87 + c + m > static_cast<uint32_t>(frameLength)) {
            result.status = 3;
            return;
        }
        auto* key = reinterpret_cast<CryptionKeyMessage*>(result.area);
        std::memcpy(key->key, in.Ptr(20, 64), 64);
        key->idLength = static_cast<int8_t>(c);
        std::memcpy(key->id, in.Ptr(85, c), c);
        key->dataLength = m;
        std::memcpy(key->data, in.Ptr(87 + c, m), m);
    } else if (id == 1005 || id == 1007) {
        result.messageType = id;
    }
}

int CGenDecCryption::GenCrypTionCmd(int32_t type, void* record, uint8_t* output, uint32_t& count)
{
    count = 0;
    // The frame is built in a zeroed local buffer and then copied out. Bytes that are not written,
    // such as 15–18 and the padding after the CRC, stay zero.
    uint8_t frame[CryptionResult::kAreaSize] = {};
    uint32_t length = kHeaderLen;
    if (type == 1001) {
        const auto* message = static_cast<const CryptionMessage*>(record);
        if (!message)
            return 0;
        const uint32_t n = message->length;
        // The body holds n + 10 bytes (length, identifier, payload, CRC), rounded up to a multiple
        // of 16 for Encrypt. For example, n = 100 gives (125 / 16) * 16 = 112.
        const uint32_t padded = ((n + 25) / 16) * 16;
        // An oversized record returns 1 with count 0. A null record returns 0 with count 0.
        if (n > sizeof message->payload || padded + kHeaderLen > kMaxFrame)
            return 1;
        PutLe16(frame + 20, n);
        PutLe32(frame + 22, message->identifier);
        std::memcpy(frame + 26, message->payload, n);
        PutLe32(frame + 26 + n, Crc32(frame + 20, static_cast<int32_t>(n)));
        Encrypt(frame + kHeaderLen, static_cast<int32_t>(padded), frame + kHeaderLen);
        // Sets the flag that tells DecodeMessage to decrypt the body.
        PutLe16(frame + 13, 1);
        length = padded + kHeaderLen;
    } else if (type == 1004) {
        // The key comes from the record when sourceFlag is set, otherwise from the serialised
        // slot-1 public key. A null record yields just the 87-byte frame with c = 0 and m = 0.
        auto* key = static_cast<CryptionKeyMessage*>(record);
        if (key && key->sourceFlag)
            std::memcpy(frame + 20, key->key, 64);
        else
            PointToBytes(publicKey1, frame + 20);
        length = 87;
        if (key) {
            // Clamps idLength to 32 in the caller's record itself; a negative length is treated as
            // 0.
            if (key->idLength > 32)
                key->idLength = 32;
            const uint32_t c = key->idLength > 0 ? static_cast<uint32_t>(key->idLength) : 0;
            const uint32_t m = key->dataLength;
            if (m > sizeof key->data || 87 + c + m > kMaxFrame)
                return 1;
            frame[84] = static_cast<uint8_t>(c);
            std::memcpy(frame + 85, key->id, c);
            PutLe16(frame + 85 + c, m);
            std::memcpy(frame + 87 + c, key->data, m);
            length = 87 + c + m;
        }
    }
    PutLe16(frame + 9, length);
    PutLe16(frame + 11, static_cast<uint32_t>(type));
    // The counter wraps after 255. ResetPairkey sets it back to 0.
    frame[19] = frameCounter++;
    // The CRC is written last among the covered fields because it spans bytes 9 onward, which
    // include the length, type and counter. The sync bytes lie outside that range.
    PutLe32(frame + 5, Crc32(frame + 9, static_cast<int32_t>(length - 9)));
    std::memcpy(frame, "@KCEF", 5);
    // output must hold length bytes.
    std::memcpy(output, frame, length);
    count = length;
    return 0;
}

int CGenDecCryption::ResetPairkey(uint8_t* keyPair, int32_t slot)
{
    frameCounter = 0;
    const SM2Curve curve;
    BigNum d;
    SM2Point P;
    const int made = SM2GenerateKeyPair(curve, d, P);
    // keyPair takes 96 bytes: the public x and y at 0–63 and the private key at 64–95. All 96 are
    // zero when generation fails.
    if (keyPair) {
        std::memset(keyPair, 0, 96);
        if (made) {
            PointToBytes(P, keyPair);
            BigNumToBytes32(d, keyPair + 64);
        }
    }
    // A new pair is stored only in slot 1 or 2. Slot 0 wipes all four keys whether or not
    // generation succeeded. Any other slot only fills keyPair.
    if (made && slot == 1) {
        privateKey1 = d;
        publicKey1 = P;
    } else if (made && slot == 2) {
        privateKey2 = d;
        publicKey2 = P;
    } else if (slot == 0) {
        Wipe(privateKey1);
        Wipe(privateKey2);
        Wipe(publicKey1);
        Wipe(publicKey2);
    }
    Wipe(d);
    return made ? 0 : 1;
}

int CGenDecCryption::SetPublickey(const uint8_t* key, int32_t slot)
{
    // Returns 0 and stores nothing for a bad slot or a null key. It returns 1 only for a point off
    // the curve.
    if ((slot != 1 && slot != 2) || !key)
        return 0;
    SM2Point P;
    PointFromBytes(P, key);
    // A point off the curve would leak the private key through the products made with it.
    if (!SM2OnCurve(SM2Curve(), P))
        return 1;
    (slot == 1 ? publicKey1 : publicKey2) = P;
    return 0;
}

int CGenDecCryption::SetPrivatekey(const uint8_t* key, int32_t slot)
{
    if ((slot != 1 && slot != 2) || !key)
        return 0;
    BigNum d;
    BigNumFromBytes32(d, key);
    // Accepts d only in the range 1 to n − 1; returns 0 with nothing stored for a bad slot or a
    // null key.
    if (BigNumIsZero(d) || BigNumCompareMagnitude(d, SM2Curve().n) >= 0)
        return 1;
    (slot == 1 ? privateKey1 : privateKey2) = d;
    return 0;
}

int CGenDecCryption::EncipherData(int32_t mode, const uint8_t* message, uint32_t n, uint8_t* output,
                                  uint32_t capacity, uint32_t* outputLength)
{
    uint32_t ignored = 0;
    uint32_t& outLen = outputLength ? *outputLength : ignored;
    outLen = 0;
    if (mode < 0 || mode > 2)
        return 12;
    if (n == 0 || !message)
        return 1;
    // Output is 4 bytes of n, A at 4–35, B at 36–67, n cipher bytes at 68, then a 16-byte check
    // value: n + 84 bytes in all. Capacity must be at least n + 86. For example, n = 10 writes 94
    // bytes and needs 96.
    if (!output || static_cast<uint64_t>(n) + 86 > capacity)
        return 2;
    const SM2Curve curve;
    BigNum k;
    if (!SM2Random(k))
        return 13;
    SM2Point C1, S;
    if (!SM2MulBaseRetry(curve, k, C1))
        return 3;
    if (C1.x.length > 32)
        return 4;
    if (C1.y.length > 32)
        return 5;
    S = C1;
    // Mode 0 uses S = k·publicKey2 and A, B = C1. Mode 1 keeps that S but makes A, B a signature
    // with privateKey1. Mode 2 signs and uses S = C1.
    if (mode != 2) {
        if (!SM2MulPoint(curve, k, publicKey2, S))
            return 6;
        if (S.x.length > 32)
            return 7;
        if (S.y.length > 32)
            return 8;
    }
    BigNum A = C1.x, B = C1.y;
    if (mode != 0) {
        if (!SM2SignCore(curve, k, privateKey1, C1.x, Digest(message, n), A, B))
            return 9;
        if (A.length > 32)
            return 10;
        if (B.length > 32)
            return 11;
    }
    uint8_t z[64];
    PointToBytes(S, z);
    PutLe32(output, n);
    BigNumToBytes32(A, output + 4);
    BigNumToBytes32(B, output + 36);
    // A keystream derived from z is XORed with the message.
    KeccakKdf(z, 64, output + 68, n);
    for (uint32_t i = 0; i < n; ++i)
        output[68 + i] ^= message[i];
    CheckValue(z, message, n, z + 32, output + 68 + n);
    Wipe(k);
    Wipe(z);
    outLen = n + kCipherOverhead;
    return 0;
}

int CGenDecCryption::DecipherData(int32_t mode, const uint8_t* cipher, uint32_t cipherLength, uint8_t* output,
                                  uint32_t capacity, uint32_t* outputLength)
{
    uint32_t ignored = 0;
    uint32_t& outLen = outputLength ? *outputLength : ignored;
    outLen = 0;
    if (mode < 0 || mode > 2)
        return 8;
    // A null cipher is read with length 0, so the checks below return 7.
    ByteReader in(cipher, cipher ? cipherLength : 0);
    const uint32_t n = in.U32(0);
    // The stored length must agree with what the caller handed in.
    if (in.isShort() || !in.Has(0, static_cast<uint64_t>(n) + kCipherOverhead))
        return 7;
    // n is reported before the capacity check, so a return of 1 tells the caller the size it
    // needs.
    outLen = n;
    if (capacity < n || (n && !output))
        return 1;
    const SM2Curve curve;
    BigNum A, B;
    BigNumFromBytes32(A, cipher + 4);
    BigNumFromBytes32(B, cipher + 36);
    SM2Point C1{A, B}, S;
    // Mode 0 takes A, B as the point C1 and checks that it is on the curve. Modes 1 and 2 rebuild
    // C1 from the signature and publicKey2.
    if (mode == 0) {
        if (!SM2OnCurve(curve, C1)) {
            outLen = 0;
            return 2;
        }
    } else if (!SM2RecoverPoint(curve, A, B, publicKey2, C1)) {
        outLen = 0;
        return 2;
    }
    S = C1;
    // Mode 2 uses C1 itself as S, matching EncipherData's mode 2.
    if (mode != 2 && !SM2MulPoint(curve, privateKey1, C1, S)) {
        outLen = 0;
        return 3;
    }
    uint8_t z[64];
    PointToBytes(S, z);
    KeccakKdf(z, 64, output, n);
    for (uint32_t i = 0; i < n; ++i)
        output[i] ^= cipher[68 + i];
    int code = 0;
    uint8_t check[16];
    CheckValue(z, output, n, z + 32, check);
    // The checks run in order: the signature in modes 1 and 2 (code 4), then the check value (code
    // 5), then, in mode 1, a record of exactly MasterKeyRecord size (code 6).
    if (mode != 0 && !SM2VerifyCore(curve, A, Digest(output, n), C1.x))
        code = 4;
    else if (std::memcmp(check, cipher + 68 + n, 16) != 0)
        code = 5;
    else if (mode == 1 && n == sizeof(MasterKeyRecord)) {
        MasterKeyRecord record;
        std::memcpy(record.bytes, output, sizeof record.bytes);
        code = MasterKeyRecordValid(record) ? 0 : 6;
    }
    Wipe(z);
    if (code) {
        // Nothing unverified is left behind for a caller that overlooks the result.
        if (output)
            std::memset(output, 0, n);
        outLen = 0;
    }
    return code;
}
