/*
 * Parses integer text into an optional that both public functions unwrap. ParseInteger skips
 * leading spaces and picks the base from the prefix, and the digit parsers reject empty input,
 * foreign characters and values out of range.
 */
#include "platform/StrToInt.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace {

std::optional<int> HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return std::nullopt;
}

std::optional<int> ParseHex(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t result = 0;
    for (QChar c : digits) {
        const std::optional<int> digit = HexDigitValue(c);
        // The check comes before the shift, so no set bit is pushed out: "$80000000" passes, a
        // ninth digit after it fails, yet leading zeros may run to any length.
        if (!digit || result > 0x0FFFFFFFu)
            return std::nullopt;
        result = result << 4 | static_cast<std::uint32_t>(*digit);
    }
    return static_cast<int>(result);
}

std::optional<int> ParseDecimal(QStringView digits, bool negative)
{
    if (digits.isEmpty())
        return std::nullopt;
    // Accumulate the magnitude in 64 bits: ten digits of 32-bit range fit, and
    // anything longer is rejected before it can overflow.
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    std::int64_t magnitude = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        // Tested after each digit, so magnitude never exceeds the limit before the next
        // multiplication. 2147483648 passes only with a minus sign, since the negative limit is
        // one larger.
        if (magnitude > limit)
            return std::nullopt;
    }
    // Negated while still 64 bits wide, because 2147483648 does not fit an int.
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::optional<int> ParseInteger(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    const QStringView rest = s.mid(i);
    if (rest.startsWith(u'$'))
        return ParseHex(rest.mid(1));
    if (rest.startsWith(u"0x", Qt::CaseInsensitive))
        return ParseHex(rest.mid(2));
    // A signed text goes straight to the decimal parser, so "-$10" fails at the "$".
    if (rest.startsWith(u'-'))
        return ParseDecimal(rest.mid(1), true);
    if (rest.startsWith(u'+'))
        return ParseDecimal(rest.mid(1), false);
    return ParseDecimal(rest, false);
}

} // namespace

bool TryStrToInt(const QString& s, int& value)
{
    const std::optional<int> parsed = ParseInteger(s);
    if (!parsed)
        return false;
    value = *parsed;
    return true;
}

int StrToIntDef(const QString& s, int def)
{
    return ParseInteger(s).value_or(def);
}
