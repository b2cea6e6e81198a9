#pragma once

#include <QString>

#include <charconv>

namespace zelk {

// A number as printf's "%.<precision>g" writes it in the C locale: the
// shorter of the fixed and the exponent form, with a decimal point whatever
// the user's locale ("25", "7.5", "0.12", "1.5e+02"). Every text of the
// program whose number format is fixed is built with it: the C library's own
// printf follows the user's locale, which Qt adopts at start-up, and Qt's
// number formatting rounds exact halves away from zero where printf rounds
// them to even.
// Precision: 1 to 17 significant digits.
inline QString FormatG(double value, int precision) {
    char text[32]; // the longest such form: "-1.2345678901234567e-308"
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    return QString::fromLatin1(text, end.ptr - text);
}

// A number as printf's "%.<decimals>f" writes it in the C locale ("24.9",
// "1500.2"), for the same reasons as FormatG. Decimals: 0 to 6.
inline QString FormatFixed(double value, int decimals) {
    char text[320]; // the longest: "-1797…(309 digits).000000"
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(text, end.ptr - text);
}

} // namespace zelk
