/*
 * Turns a line such as "video close after 5s" into a FaultPlan. ParseFaultPlan takes words
 * strictly from the front: port, kind, the kind's own settings, then the optional moment. Its
 * helpers share one Words reader, so each has to leave behind the words that are not its own, and
 * a word still left at the end makes the line fail. Running out of words gives empty strings,
 * which are refused wherever a word is required. Noise stands apart from the parsing and makes
 * repeatable bytes from a seed.
 */
#include "FaultPlan.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cmath>

namespace zelk::sim {
namespace {

// The longest time a fault line may name: an hour.
constexpr double kLongestSeconds = 3600;

// Reads the words of a fault line from the front.
class Words {
public:
    explicit Words(const QString& line) : words_(line.simplified().split(u' ')) {
        // Splitting an empty line gives one empty word, not none; dropping it makes AtEnd() true
        // for a blank line.
        if (words_ == QStringList{QString()})
            words_.clear();
    }
    bool AtEnd() const { return next_ >= words_.size(); }
    QString Peek() const { return AtEnd() ? QString() : words_[next_]; }
    QString Take() { return AtEnd() ? QString() : words_[next_++]; }

private:
    QStringList words_;
    qsizetype next_ = 0;
};

std::optional<std::chrono::milliseconds> ReadSeconds(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok); // the C locale's decimal point
    if (!ok || !(seconds >= 0 && seconds <= kLongestSeconds))
        return std::nullopt;
    // Rounded, not cut, to whole milliseconds: "2.5" gives 2500 and "0.0004" gives 0.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Accepts whole numbers from 0 to high, both included; the caller picks high so that its later
// conversion or arithmetic fits.
std::optional<long long> ReadCount(const QString& text, long long high) {
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (!ok || value < 0 || value > high)
        return std::nullopt;
    return value;
}

// The optional words of a slow link after its length.
bool ReadSlowLink(Words& words, SlowLink& slow) {
    const long long kLongestMs = static_cast<long long>(kLongestSeconds) * 1000;
    // Settings may come in any order, and the last of a repeated name wins. The loop only peeks at
    // a name, so the first other word, such as "after", stays for ReadMoment. A misspelt setting
    // is therefore reported as a wrong moment.
    for (QString name = words.Peek(); name == "latency" || name == "jitter" || name == "cap";
         name = words.Peek()) {
        words.Take();
        // The cap's limit of 2^40 keeps the product in FaultGate::Send within 64 bits: a slice is
        // at most a twentieth of the cap, and times 1'000'000 that is about 5.5e16.
        const std::optional<long long> value =
            ReadCount(words.Take(), name == "cap" ? (1LL << 40) : kLongestMs);
        if (!value)
            return false;
        if (name == "latency")
            slow.latency = std::chrono::milliseconds(*value);
        else if (name == "jitter")
            slow.jitter = std::chrono::milliseconds(*value);
        else
            slow.bytesPerSecond = *value;
    }
    return true;
}

// "after 5s", "after 2.5 s" or "after 10 packets"; nothing at all is "now".
bool ReadMoment(Words& words, FaultPlan& plan) {
    if (words.AtEnd())
        return true;
    if (words.Take() != "after")
        return false;
    QString amount = words.Take();
    QString unit = words.Take();
    // In "after 5s" the unit is still joined to the amount and no word follows, so "5s" is split
    // into "5" and "s". In "after 5s now" the unit would be "now", and the line fails.
    if (unit.isEmpty() && amount.endsWith(u's')) {
        unit = QStringLiteral("s");
        amount.chop(1);
    }
    if (unit == "s") {
        const auto time = ReadSeconds(amount);
        // A bad amount leaves zero here, but the false result makes ParseFaultPlan discard the
        // plan.
        plan.afterTime = time.value_or(std::chrono::milliseconds::zero());
        return time.has_value();
    }
    if (unit == "packets" || unit == "packet") {
        // The limit of 2^30 lets the count fit the int it is cast to.
        const auto count = ReadCount(amount, 1 << 30);
        plan.afterPackets = static_cast<int>(count.value_or(0));
        return count.has_value();
    }
    return false;
}

} // namespace

std::optional<FaultPlan> ParseFaultPlan(const QString& line, QString* error) {
    // Gives each failure the same form, quoting the whole line, and skips the message when the
    // caller passed no error string.
    const auto fail = [&](const QString& reason) -> std::optional<FaultPlan> {
        if (error != nullptr)
            *error = QStringLiteral("fault \"%1\": %2").arg(line.simplified(), reason);
        return std::nullopt;
    };
    Words words(line);
    FaultPlan plan;
    plan.text = line.simplified();

    const QString port = words.Take();
    if (port == "video")
        plan.port = FaultPort::Video;
    else if (port == "sensors")
        plan.port = FaultPort::Sensors;
    else if (port == "commands")
        plan.port = FaultPort::Commands;
    else
        return fail(QStringLiteral("the port is video, sensors or commands"));

    const QString kind = words.Take();
    if (kind == "close") {
        plan.kind = FaultKind::Close;
    } else if (kind == "garbage") {
        plan.kind = FaultKind::Garbage;
    } else if (kind == "bad-header") {
        plan.kind = FaultKind::BadHeader;
        if (plan.port != FaultPort::Video)
            return fail(QStringLiteral("only the video stream has packet headers"));
    } else if (kind == "stall" || kind == "slow" || kind == "drop") {
        plan.kind = kind == "stall"  ? FaultKind::Stall
                    : kind == "slow" ? FaultKind::Slow
                                     : FaultKind::Drop;
        if (plan.kind == FaultKind::Drop && plan.port == FaultPort::Commands)
            return fail(QStringLiteral("only the video link and the sensors port drop"));
        // These three kinds require a length. Zero passes; a missing word arrives empty and is
        // refused.
        const auto lasting = ReadSeconds(words.Take());
        if (!lasting)
            return fail(QStringLiteral("%1 wants its length in seconds, up to an hour").arg(kind));
        plan.lasting = *lasting;
        if (plan.kind == FaultKind::Slow && !ReadSlowLink(words, plan.slow))
            return fail(QStringLiteral("slow takes latency <ms>, jitter <ms> and cap <bytes/s>"));
    } else {
        return fail(QStringLiteral("the fault is close, drop, stall, garbage, bad-header or slow"));
    }
    // The order matters: ReadMoment first uses up its own words, and only then must the line be at
    // its end.
    if (!ReadMoment(words, plan) || !words.AtEnd())
        return fail(QStringLiteral("the moment is \"after <seconds>s\" or \"after <n> packets\""));
    return plan;
}

std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    // The added 1 lets seed 0 start from state 1; a state of zero would stay zero through all the
    // shifts below.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        // A xorshift step, of which only the top byte is used. From state 1 the first step gives
        // 0x42021, so the first byte is 0.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

void AddFaultOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("fault"),
                      QStringLiteral("A fault that happens once: \"<port> <fault> [after "
                                     "<seconds>s | after <n> packets]\", for example \"video "
                                     "close after 5s\" or \"sensors stall 2 after 10 packets\". "
                                     "Ports: video, sensors, commands. Faults: close, drop "
                                     "<seconds> (video, sensors: the link ends and no new one "
                                     "is served for that long), stall <seconds>, garbage, "
                                     "bad-header (video), slow <seconds> "
                                     "[latency <ms>] [jitter <ms>] [cap <bytes/s>]. May be "
                                     "given more than once; the same line on standard input, "
                                     "after the word \"fault\", plays it at once."),
                      QStringLiteral("plan")});
}

bool ReadFaultOptions(const QCommandLineParser& parser, std::vector<FaultPlan>& plans,
                      QString* error) {
    for (const QString& line : parser.values(QStringLiteral("fault"))) {
        std::optional<FaultPlan> plan = ParseFaultPlan(line, error);
        if (!plan)
            return false;
        // Plans read before a bad line remain in plans when false is returned.
        plans.push_back(*plan);
    }
    return true;
}

} // namespace zelk::sim
