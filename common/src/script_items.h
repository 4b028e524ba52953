// Item formats of the script parser: turning one token into one stored
// item, bounded by the item's size.
#pragma once

#include <bit>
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

// Fast readers of plain numbers, shared by StoreItem (whole tokens) and the
// parse loop (straight from the text). Each reads the number that starts at
// p and returns the first byte past it, or p when what starts there is not a
// number it reads exactly; the caller then checks that the token ends there
// and otherwise takes the general path. They look no further than one byte
// past the number, so it must be followed by one that ends it (a NUL after
// the text, say), not by the end of the memory.

inline bool IsDigit(char c)
{
    return static_cast<unsigned>(c - '0') < 10u;
}

// Reads the run of digits at q onto *value (as further digits of it) and
// returns the run's length. Past 19 digits in all the value is meaningless;
// callers reject such numbers.
inline size_t ReadDigits(const char*& q, uint64_t* value)
{
    const char* start = q;
    uint64_t v = *value;
    while (IsDigit(*q))
        v = v * 10 + static_cast<unsigned>(*q++ - '0');
    *value = v;
    return static_cast<size_t>(q - start);
}

// [+-]digits, at most 18 digits: the value StoreItem's integer reading gives.
inline const char* ScanPlainInteger(const char* p, int64_t* out)
{
    const char* q = p;
    const bool negative = *q == '-';
    q += *q == '-' || *q == '+';
    uint64_t w = 0;
    const size_t digits = ReadDigits(q, &w);
    if (digits == 0 || digits > 18)
        return p;
    *out = negative ? -static_cast<int64_t>(w) : static_cast<int64_t>(w);
    return q;
}

// [+-]digits[.digits][(e|E)[+-]digits] with a significand of at most 2^24
// and a power of ten within 10^-10..10^10: both are exact floats, so one
// multiplication or division gives the correctly rounded float, which is
// what the general reading (std::from_chars) gives too.
inline const char* ScanPlainFloat(const char* p, float* out)
{
    static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const char* q = p;
    const bool negative = *q == '-';
    q += *q == '-' || *q == '+';
    uint64_t w = 0;
    size_t digits = ReadDigits(q, &w);
    ptrdiff_t exponent = 0;
    if (*q == '.')
    {
        ++q;
        const size_t fraction = ReadDigits(q, &w);
        digits += fraction;
        exponent = -static_cast<ptrdiff_t>(fraction);
    }
    if (digits == 0 || digits > 19)
        return p;
    if ((*q | 0x20) == 'e')
    {
        const char* e = q + 1;
        const bool down = *e == '-';
        e += *e == '-' || *e == '+';
        if (IsDigit(*e))
        {
            ptrdiff_t x = 0;
            for (; IsDigit(*e); ++e)
                if (x < 100000)
                    x = x * 10 + (*e - '0');
            exponent += down ? -x : x;
            q = e;
        }
    }
    if (w > (1u << 24) || exponent < -10 || exponent > 10)
        return p;
    float v = static_cast<float>(w);
    v = exponent < 0 ? v / kPow10[-exponent] : v * kPow10[exponent];
    // The sign bit set without a branch: signs follow no pattern.
    *out = std::bit_cast<float>(std::bit_cast<uint32_t>(v) | static_cast<uint32_t>(negative) << 31);
    return q;
}

// Which fast reader fits items of a spec, if any.
enum class PlainNumberPath : uint8_t
{
    None,
    Integer, // "%d", "%hu" of any size
    Float,   // "%f" stored as a float
};

inline PlainNumberPath PlainNumberPathOf(const ItemSpec& spec)
{
    if (spec.format == ItemFormat::Int || spec.format == ItemFormat::UShort)
        return PlainNumberPath::Integer;
    if (spec.format == ItemFormat::Float && spec.size >= 4 && spec.size < 8)
        return PlainNumberPath::Float;
    return PlainNumberPath::None;
}

// Stores an integer into an integer item ("%d", "%x", "%hu"), truncated to
// the item's width.
void StoreInteger(const ItemSpec& spec, char* dest, int64_t value);

// Parses a whole token as a decimal floating-point number ("+" allowed).
bool ParseDouble(std::string_view token, double* out);
