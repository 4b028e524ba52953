/*
 * Converts script tokens and computed numbers into the bytes of an item whose format and size an
 * ItemSpec gives. StoreItem tries the fast plain-number readers first and falls back to full
 * parsing by format; integers from both paths end in StoreInteger. StoreNumber takes doubles,
 * either from StoreItem or from an evaluated expression. Tokens are parsed into locals, so a
 * refused one leaves the destination as it was.
 */
#include "script_items.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

int NaturalSize(ItemFormat f)
{
    switch (f)
    {
    case ItemFormat::UShort:
        return 2;
    case ItemFormat::Bool:
        return 1;
    case ItemFormat::String:
        return 260;
    default:
        return 4;
    }
}

// Writes the low min(width, size) bytes of a little-endian value.
template <typename T> void WriteBounded(char* dest, int size, T value)
{
    // An item wider than the value keeps its other bytes: a uint16_t in a 4-byte item sets only
    // the first two.
    const size_t n = sizeof(T) < static_cast<size_t>(size) ? sizeof(T) : static_cast<size_t>(size);
    std::memcpy(dest, &value, n);
}

// The direct read keeps all 64 bits exact, where a double would round beyond 2^53. The fallback
// through double drops the fraction: "2.7" gives 2 and "1e3" gives 1000.
bool ParseInt64(std::string_view t, int64_t* out)
{
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    const char* b = t.data();
    const char* e = b + t.size();
    auto r = std::from_chars(b, e, *out);
    if (r.ec == std::errc() && r.ptr == e && b != e)
        return true;
    // Out of range for int64 or written with a fraction/exponent: via double.
    double d;
    if (!ParseDouble(t, &d) || std::isnan(d))
        return false;
    // Converting a double outside the int64 range is undefined, so values from 9.2e18 on, a little
    // below 2^63, saturate.
    if (d >= 9.2e18)
        *out = std::numeric_limits<int64_t>::max();
    else if (d <= -9.2e18)
        *out = std::numeric_limits<int64_t>::min();
    else
        *out = static_cast<int64_t>(d);
    return true;
}

// std::from_chars accepts no "0x" prefix and, for unsigned types, no sign, so both are stripped by
// hand. "-0x10" yields the two's complement of 16, whose low 32 bits are FFFFFFF0.
bool ParseHex(std::string_view t, uint64_t* out)
{
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+'))
    {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.remove_prefix(2);
    if (t.empty())
        return false;
    const char* b = t.data();
    const char* e = b + t.size();
    uint64_t v = 0;
    auto r = std::from_chars(b, e, v, 16);
    // On overflow from_chars still moves past every digit, so this check also finds stray
    // characters after an overlong number.
    if (r.ptr != e)
        return false;
    if (r.ec == std::errc::result_out_of_range)
        v = std::numeric_limits<uint64_t>::max();
    else if (r.ec != std::errc())
        return false;
    *out = negative ? (~v + 1) : v;
    return true;
}

// Uses the limits of ParseInt64, but NaN becomes 0 instead of a failure, since StoreNumber has no
// way to refuse a value.
int64_t ClampToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Only a is lowered, and only its ASCII letters, so b must be given in lower case.
bool EqualsNoCase(std::string_view a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

} // namespace

void StoreInteger(const ItemSpec& spec, char* dest, int64_t v)
{
    switch (spec.format)
    {
    case ItemFormat::Int:
        if (spec.size >= 8)
            WriteBounded(dest, spec.size, v);
        else
            WriteBounded(dest, spec.size, static_cast<int32_t>(static_cast<uint32_t>(v)));
        break;
    case ItemFormat::Hex:
        if (spec.size >= 8)
            WriteBounded(dest, spec.size, static_cast<uint64_t>(v));
        else
            WriteBounded(dest, spec.size, static_cast<uint32_t>(v));
        break;
    case ItemFormat::UShort:
        WriteBounded(dest, spec.size, static_cast<uint16_t>(v));
        break;
    default:
        break;
    }
}

// The conversion must directly follow the first '%', so "%5d" is refused. "%u" shares Int because
// the low 32 bits are the same either way.
bool MakeItemSpec(const char* format, int itemSize, ItemSpec* out)
{
    if (!format)
        return false;
    const char* p = std::strchr(format, '%');
    if (!p)
        return false;
    ++p;
    ItemFormat f;
    if (p[0] == 'd' || p[0] == 'i')
        f = ItemFormat::Int;
    else if (p[0] == 'f' || (p[0] == 'l' && p[1] == 'f'))
    {
        f = ItemFormat::Float;
        // "%lf" changes only the default size; with an explicit itemSize of 4 it is stored as a
        // float.
        if (p[0] == 'l' && itemSize <= 0)
            itemSize = 8;
    }
    else if (p[0] == 'x' || p[0] == 'X')
        f = ItemFormat::Hex;
    else if (p[0] == 'h' && p[1] == 'u')
        f = ItemFormat::UShort;
    else if (p[0] == 'u')
        f = ItemFormat::Int;
    else if (p[0] == 'b')
        f = ItemFormat::Bool;
    else if (p[0] == 's')
        f = ItemFormat::String;
    else
        return false;
    out->format = f;
    out->size = itemSize > 0 ? itemSize : NaturalSize(f);
    return true;
}

bool ParseDouble(std::string_view t, double* out)
{
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    if (t.empty())
        return false;
    const char* b = t.data();
    const char* e = b + t.size();
    auto r = std::from_chars(b, e, *out);
    if (r.ptr != e)
        return false;
    if (r.ec == std::errc::result_out_of_range)
    {
        // Overflow or underflow: keep the sign and the order of magnitude.
        const size_t at = t.find_last_of("eE");
        // "1e-400" becomes 0, while "-1e400" becomes the lowest finite double rather than
        // infinity.
        const bool tiny = at != std::string_view::npos && at + 1 < t.size() && t[at + 1] == '-';
        const double big = std::numeric_limits<double>::max();
        *out = tiny ? 0.0 : (t[0] == '-' ? -big : big);
        return true;
    }
    return r.ec == std::errc();
}

bool StoreItem(const ItemSpec& spec, char* dest, std::string_view token)
{
    // A short token is copied and terminated for the fast readers; a longer
    // one is never a number they read.
    const PlainNumberPath path = PlainNumberPathOf(spec);
    if (path != PlainNumberPath::None && !token.empty() && token.size() <= 40)
    {
        char terminated[41];
        std::memcpy(terminated, token.data(), token.size());
        terminated[token.size()] = '\0';
        const char* end = terminated + token.size();
        int64_t v = 0;
        float f = 0;
        // The scan must reach the token's end. For "1+2" it stops after the 1; the general path
        // then refuses the token, and the parser tries it as an expression.
        if (path == PlainNumberPath::Integer && ScanPlainInteger(terminated, &v) == end)
        {
            StoreInteger(spec, dest, v);
            return true;
        }
        if (path == PlainNumberPath::Float && ScanPlainFloat(terminated, &f) == end)
        {
            std::memcpy(dest, &f, sizeof f);
            return true;
        }
    }
    switch (spec.format)
    {
    case ItemFormat::Int:
    case ItemFormat::UShort:
    {
        int64_t v;
        if (!ParseInt64(token, &v))
            return false;
        StoreInteger(spec, dest, v);
        return true;
    }
    case ItemFormat::Hex:
    {
        uint64_t v;
        if (!ParseHex(token, &v))
            return false;
        StoreInteger(spec, dest, static_cast<int64_t>(v));
        return true;
    }
    case ItemFormat::Float:
    {
        if (spec.size >= 4 && spec.size < 8)
        {
            // Read straight into a float, so that it is rounded once.
            float f;
            std::string_view t = token;
            if (!t.empty() && t[0] == '+')
                t.remove_prefix(1);
            auto r = std::from_chars(t.data(), t.data() + t.size(), f);
            // What fails here goes through double: "1e39" overflows a float, reads as a double and
            // ends as infinity in StoreNumber, while NaN ends as 0.
            if (r.ec == std::errc() && r.ptr == t.data() + t.size() && !t.empty() && f == f)
            {
                std::memcpy(dest, &f, sizeof f);
                return true;
            }
        }
        double d;
        if (!ParseDouble(token, &d))
            return false;
        StoreNumber(spec, dest, d);
        return true;
    }
    case ItemFormat::Bool:
    {
        // One byte is written, whatever spec.size is.
        uint8_t b;
        if (EqualsNoCase(token, "true") || token == "1")
            b = 1;
        else if (EqualsNoCase(token, "false") || token == "0")
            b = 0;
        else
            return false;
        *dest = static_cast<char>(b);
        return true;
    }
    case ItemFormat::String:
    {
        // Leaves room for the NUL: a 4-byte item stores "hello" as "hel". The size must be at
        // least 1, or the subtraction wraps. The cut counts bytes, so it can split a UTF-8
        // character.
        const size_t room = static_cast<size_t>(spec.size) - 1;
        const size_t n = token.size() < room ? token.size() : room;
        std::memcpy(dest, token.data(), n);
        dest[n] = '\0';
        return true;
    }
    }
    return false;
}

void StoreNumber(const ItemSpec& spec, char* dest, double value)
{
    switch (spec.format)
    {
    case ItemFormat::Float:
        if (spec.size >= 8)
            WriteBounded(dest, spec.size, value);
        else
        {
            // Infinity is set explicitly, because converting a double beyond the float range is
            // undefined.
            float f;
            if (std::isnan(value))
                f = 0.0f;
            else if (value > std::numeric_limits<float>::max())
                f = std::numeric_limits<float>::infinity();
            else if (value < -std::numeric_limits<float>::max())
                f = -std::numeric_limits<float>::infinity();
            else
                f = static_cast<float>(value);
            WriteBounded(dest, spec.size, f);
        }
        break;
    case ItemFormat::Int:
    case ItemFormat::Hex:
    case ItemFormat::UShort:
        // The fraction is dropped, so a computed 2.9 stores 2.
        StoreInteger(spec, dest, ClampToInt64(value));
        break;
    default:
        break;
    }
}
