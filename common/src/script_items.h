// Item formats of the script parser: turning one token into one stored
// item, bounded by the item's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ItemFormat : uint8_t
{
    Int,    // "%d"
    Float,  // "%f"
    Hex,    // "%x", "%X"
    UShort, // "%hu"
    Bool,   // "%b"
    String, // "%s"
};

struct ItemSpec
{
    ItemFormat format;
    int size; // bytes per item, always > 0 once made by MakeItemSpec
};

// Reads the first conversion of a printf-style format ("%f", "%hu", ...).
// itemSize <= 0 takes the format's natural size (260 for strings).
// Returns false for a format the parser does not know.
bool MakeItemSpec(const char* format, int itemSize, ItemSpec* out);

// True for formats whose items are numbers (and may be expressions).
inline bool IsNumericFormat(ItemFormat f)
{
    return f != ItemFormat::Bool && f != ItemFormat::String;
}

// Stores the token into the item at dest (spec.size bytes). Returns false,
// leaving dest untouched, when the token is not a value of the format.
bool StoreItem(const ItemSpec& spec, char* dest, std::string_view token);

// Stores a computed number into a numeric item (clamped to the item's range;
// NaN stores 0).
void StoreNumber(const ItemSpec& spec, char* dest, double value);

// Reads a short decimal ("-12.375", "2.35e+03": a significand below 2^24 of
// at most 9 digits, scaled by at most 10^10 either way) exactly as the
// general reader would; false for anything else. Inline: it reads most of
// the numbers of a map.
[[gnu::always_inline]] inline bool ParseShortDecimal(std::string_view t, float* out)
{
    // An exact fast path: a significand below 2^24 and a power of ten up to
    // 10^10 are both exact floats, and one correctly rounded multiplication
    // or division gives the correctly rounded value. Anything else is left
    // to the general reader.
    static const float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const char* p = t.data();
    const char* const end = p + t.size();
    if (p == end)
        return false;
    const bool negative = *p == '-';
    p += negative || *p == '+';
    uint32_t w = 0;
    const char* const first = p;
    for (unsigned d; p < end && (d = static_cast<unsigned>(*p - '0')) < 10; ++p)
        w = w * 10 + d;
    const int whole = static_cast<int>(p - first);
    int decimals = 0;
    if (p < end && *p == '.')
    {
        const char* const fraction = ++p;
        for (unsigned d; p < end && (d = static_cast<unsigned>(*p - '0')) < 10; ++p)
            w = w * 10 + d;
        decimals = static_cast<int>(p - fraction);
    }
    const int digits = whole + decimals;
    // Nine digits cannot overflow 32 bits; a larger significand is refused.
    if (digits <= 0 || digits > 9 || w > (1u << 24))
        return false;
    int scale = -decimals;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool down = p < end && *p == '-';
        p += p < end && (down || *p == '+');
        const char* const digitsStart = p;
        int exponent = 0;
        for (unsigned d; p < end && (d = static_cast<unsigned>(*p - '0')) < 10 && p - digitsStart < 3; ++p)
            exponent = exponent * 10 + static_cast<int>(d);
        if (p == digitsStart)
            return false;
        scale += down ? -exponent : exponent;
    }
    if (p != end || scale < -10 || scale > 10)
        return false;
    float v = static_cast<float>(w);
    if (scale > 0)
        v *= kPow10[scale];
    else if (scale < 0)
        v /= kPow10[-scale];
    *out = negative ? -v : v;
    return true;
}


// Parses a whole token as a decimal floating-point number ("+" allowed).
bool ParseDouble(std::string_view token, double* out);
