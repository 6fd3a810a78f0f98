// Drives the Trimble plug-in as a host does, builds Trimble frames and cuts them out of recordings.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "testsupport/PluginHost.h"

namespace trimbletest {

using Plugin = testsupport::PluginHost;

// A frame around a data field: STX, status, type, length, data, checksum over status to data, ETX.
inline std::vector<uint8_t> Frame(uint8_t type, const std::vector<uint8_t>& data, uint8_t status = 0x28)
{
    std::vector<uint8_t> f = {0x02, status, type, static_cast<uint8_t>(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (size_t i = 1; i < f.size(); ++i)
        sum = static_cast<uint8_t>(sum + f[i]);
    f.push_back(sum);
    f.push_back(0x03);
    return f;
}

// Big-endian data writer.
class Data {
public:
    explicit Data(size_t size = 0) : bytes(size, 0) {}
    Data& Int(size_t at, uint64_t value, int width)
    {
        Grow(at + width);
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
        return *this;
    }
    Data& U8(size_t at, uint64_t v) { return Int(at, v, 1); }
    Data& U16(size_t at, uint64_t v) { return Int(at, v, 2); }
    Data& U32(size_t at, uint64_t v) { return Int(at, v, 4); }
    Data& F32(size_t at, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return Int(at, bits, 4);
    }
    Data& F64(size_t at, double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return Int(at, bits, 8);
    }
    Data& Text(size_t at, const std::string& s)
    {
        Grow(at + s.size());
        std::memcpy(bytes.data() + at, s.data(), s.size());
        return *this;
    }
    Data& Append(const std::vector<uint8_t>& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    void Grow(size_t n)
    {
        if (bytes.size() < n)
            bytes.resize(n, 0);
    }
};

// A GSOF message of one page holding the given records (type, body).
inline std::vector<uint8_t> Gsof(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& records,
                                 uint8_t page = 0, uint8_t last = 0)
{
    std::vector<uint8_t> d = {0x01, page, last};
    for (const auto& [type, body] : records) {
        d.push_back(type);
        d.push_back(static_cast<uint8_t>(body.size()));
        d.insert(d.end(), body.begin(), body.end());
    }
    return Frame(0x40, d);
}

// A RAWDATA page: record type, page byte, reply number, flags byte, then the body part.
inline std::vector<uint8_t> RawPage(uint8_t record, uint8_t pageByte, uint8_t reply, uint8_t flags,
                                    const std::vector<uint8_t>& part)
{
    std::vector<uint8_t> d = {record, pageByte, reply, flags};
    d.insert(d.end(), part.begin(), part.end());
    return Frame(0x57, d);
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cuts checked frames out of a recording, skipping bytes that start none.
template <typename F> void ForEachFrame(Plugin& p, const std::vector<uint8_t>& data, F&& f)
{
    size_t i = 0;
    while (i + 6 <= data.size()) {
        const size_t n = data[i + 3] + 6u;
        if (data[i] != 0x02 || i + n > data.size()) {
            ++i;
            continue;
        }
        std::vector<uint8_t> frame(data.begin() + static_cast<long>(i),
                                   data.begin() + static_cast<long>(i + n));
        if (p.Check(frame) != 1) {
            ++i;
            continue;
        }
        i += n;
        f(frame);
    }
}

} // namespace trimbletest
