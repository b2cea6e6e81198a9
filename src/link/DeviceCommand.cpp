/*
 * Builds the bodies of the commands, each appending to the caller's buffer and returning false
 * when a string is too long.
 */
#include "link/DeviceCommand.h"

#include <QByteArray>

namespace zelk {

bool DeviceCommand::WriteBody(std::vector<std::uint8_t>&) const {
    return true;
}

bool StringCommand::WriteBody(std::vector<std::uint8_t>& body) const {
    return AppendCountedString(body, text_);
}

bool StringPairCommand::WriteBody(std::vector<std::uint8_t>& body) const {
    // When only the second string is too long, the first is already in body, so a false result
    // leaves partial bytes behind.
    return AppendCountedString(body, first_) && AppendCountedString(body, second_);
}

bool ControlCommand::WriteBody(std::vector<std::uint8_t>& body) const {
    const ControlRecord::Bytes bytes = record_.Encode();
    body.insert(body.end(), bytes.begin(), bytes.end());
    return true;
}

bool AppendCountedString(std::vector<std::uint8_t>& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The limit counts bytes, not characters: 128 two-byte letters make 256 and are refused.
    if (static_cast<std::size_t>(utf8.size()) > kMaxCountedStringBytes)
        return false;
    out.push_back(static_cast<std::uint8_t>(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
    return true;
}

} // namespace zelk
