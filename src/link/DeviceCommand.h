#pragma once

#include "link/ControlRecord.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace zelk {

// The first byte of every request on the command channel. The client sends
// no other codes.
enum class CommandCode : std::uint8_t {
    Password = 0,
    PowerOff = 1,
    ChangePassword = 2,
    Control = 5,
};

// One request on the command channel: a code byte and a body that depends on
// the code. The plain command has no body.
class DeviceCommand {
public:
    explicit DeviceCommand(CommandCode code) : code_(code) {}
    virtual ~DeviceCommand() = default;

    CommandCode Code() const { return code_; }

    // Appends the body's bytes to body. False when the body breaks a limit
    // of the wire form; the command must then not be sent at all.
    virtual bool WriteBody(std::vector<std::uint8_t>& body) const;

private:
    CommandCode code_;
};

// A command whose body is one counted string (the password at login).
class StringCommand : public DeviceCommand {
public:
    StringCommand(CommandCode code, QString text) : DeviceCommand(code), text_(std::move(text)) {}
    bool WriteBody(std::vector<std::uint8_t>& body) const override;

private:
    QString text_;
};

// A command whose body is two counted strings, first then second (the old
// and the new password).
class StringPairCommand : public DeviceCommand {
public:
    StringPairCommand(CommandCode code, QString first, QString second)
        : DeviceCommand(code), first_(std::move(first)), second_(std::move(second)) {}
    bool WriteBody(std::vector<std::uint8_t>& body) const override;

private:
    QString first_;
    QString second_;
};

// The Control command: its body is the 7-byte control record.
class ControlCommand : public DeviceCommand {
public:
    explicit ControlCommand(const ControlRecord& record)
        : DeviceCommand(CommandCode::Control), record_(record) {}
    bool WriteBody(std::vector<std::uint8_t>& body) const override;

private:
    ControlRecord record_;
};

// The longest text a counted string can carry, in UTF-8 bytes.
inline constexpr std::size_t kMaxCountedStringBytes = 255;

// Appends the counted wire form of text: one byte n, then the n bytes of its
// UTF-8 form, no terminator. False, with nothing appended, when the UTF-8
// form is longer than kMaxCountedStringBytes.
bool AppendCountedString(std::vector<std::uint8_t>& out, const QString& text);

} // namespace zelk
