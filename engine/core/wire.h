// Little-endian field access for network records. Every multi-byte number
// on the wire goes through these; nothing is sent as a raw struct.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline void PutU32(char* out, uint32_t value)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        // One store (byte stores through a char pointer are not merged).
        std::memcpy(out, &value, 4);
        return;
    }
    out[0] = static_cast<char>(value & 0xFF);
    out[1] = static_cast<char>((value >> 8) & 0xFF);
    out[2] = static_cast<char>((value >> 16) & 0xFF);
    out[3] = static_cast<char>((value >> 24) & 0xFF);
}

inline uint32_t GetU32(const char* in)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        uint32_t value;
        std::memcpy(&value, in, 4);
        return value;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
