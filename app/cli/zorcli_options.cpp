// The option parser: unknown keys are refused first, then the table's rows are applied
// in their fixed order whatever the order typed. It only reads: the logs are opened, and
// the command line logged, once the run holds its server (startLogs).
#include <iostream>
#include <type_traits>

#include "cmdline_tokens.h"
#include "number_format.h"
#include "option_table.h"
#include "test_numbers.h"
#include "zorcli.h"

namespace {

enum class Step { Next, Done, Fail };

void refuseValue(const OptionRow& row, const std::string& shown) {
    std::cout << "Invalid " << row.key << " " << shown << "\n";
    if (row.hint) std::cout << row.hint << "\n";
}

// A refusal names the word as typed: a number beyond the field reads as its limit, which
// the user never wrote.
bool accepts(const ZORCli& z, const OptionRow& row, int64_t v, const std::string& typed) {
    switch (row.check) {
    case OptCheck::Range:
        if (v < row.lo || v > row.hi) {
            refuseValue(row, typed);
            return false;
        }
        break;
    case OptCheck::Level:
        if (v < 50 || v > 100 || v % 10 != 0) {
            refuseValue(row, typed);
            return false;
        }
        break;
    case OptCheck::AvxLevel:
        if (static_cast<uint32_t>(v) > 3) {
            std::cout << row.key << " : Invalid avx level specified.\n";
            return false;
        }
        break;
    default: break;
    }
    if (row.action == OptAction::NotForTdpTests && cpuTestAtFixedPower(z.ct)) {
        std::cout << row.key << " option is not available for TDP/nTDP tests.\n";
        return false;
    }
    return true;
}

// What a stored value looks like in the debug echo, and whether it is above 0.
struct Stored {
    bool ok = false;
    std::string shown;
    bool positive = false;
};

template <typename T>
Stored storeNumber(ZORCli& z, const OptionRow& row, T ZORCli::*field, const std::string& text) {
    const bool hex = row.value == OptValue::Hex;
    T v = 0;
    const NumberRead read = readOptionNumber(text, hex, &v);
    if (read == NumberRead::NotANumber || (read == NumberRead::TooLarge && row.check == OptCheck::Count)) {
        refuseValue(row, text);
        return {};
    }
    // Only 32-bit fields carry a check, so the widening below is exact where it is used.
    if (row.check != OptCheck::None || row.action == OptAction::NotForTdpTests)
        if (!accepts(z, row, static_cast<int64_t>(v), text)) return {};
    z.*field = v;
    // Hexadecimal shows the field's own bits, lower case.
    const std::string shown =
        hex ? numfmt::hexDigitsLower(static_cast<std::make_unsigned_t<T>>(v)) : numfmt::decimal(v);
    return {true, shown, v > 0};
}

// A word option takes its whole argument: "-logdir 'x y'" is that directory.
Stored storeWord(ZORCli& z, const OptionRow& row, std::string ZORCli::*field, const std::string& text) {
    if (row.check == OptCheck::FileName &&
        (static_cast<int64_t>(text.size()) > row.hi || !isSafeFileName(text))) {
        refuseValue(row, text);
        return {};
    }
    z.*field = text;
    return {true, text, false};
}

Stored store(ZORCli& z, const OptionRow& row, const std::string& text) {
    const OptField& f = row.field;
    switch (f.type) {
    case OptField::Bool: z.*f.b = true; return {true, "1", true};
    case OptField::U32: return storeNumber(z, row, f.u32, text);
    case OptField::I32: return storeNumber(z, row, f.i32, text);
    case OptField::U64: return storeNumber(z, row, f.u64, text);
    case OptField::Str: return storeWord(z, row, f.str, text);
    case OptField::NoField: break;
    }
    return {true, "", false};
}

Step applyOption(ZORCli& z, const OptionRow& row, const std::string& text) {
    switch (row.action) {
    case OptAction::Usage: z.usage(); return Step::Fail;
    case OptAction::Version: z.showVersion(); return Step::Fail;
    case OptAction::SystemInfo: z.systemInfoOnly = true; return Step::Done;
    default: break;
    }
    if (row.value != OptValue::None && text.empty()) {
        std::cout << row.key << " requires an argument.\n";
        return Step::Fail;
    }
    Stored s = store(z, row, text);
    if (!s.ok) return Step::Fail;
    if (row.companion) z.*row.companion = true;
    if (z.debugMode && row.debugKey) {
        if (row.companionKey) std::cout << row.companionKey << 1 << "\n";
        std::cout << row.debugKey << s.shown << "\n";
    }
    if (row.action == OptAction::MarkGenerator && s.positive) z.generatorWanted = true;
    return Step::Next;
}

}  // namespace

int ZORCli::parseCmdLine(int argc, char** argv) {
    CmdLineTokens tokens(argc, argv);
    // Nothing may act (open logs, echo) on a command line that will be refused.
    // -s still wins over anything after it in the order, unknown keys included.
    if (!tokens.has("-s")) {
        for (const auto& entry : tokens.entries()) {
            if (!findOption(entry.first)) {
                std::cout << "Invalid option: " << entry.first << "\n";
                return -1;
            }
        }
    }
    for (const auto& row : optionTable()) {
        if (!tokens.has(row.key)) continue;
        Step step = applyOption(*this, row, tokens.value(row.key));
        if (step == Step::Fail) return -1;
        if (step == Step::Done) return 0;
    }
    m_commandLine = "\nCommand: ";
    if (argc > 0) m_commandLine += argv[0];
    for (int i = 1; i < argc; ++i) {
        m_commandLine += " ";
        m_commandLine += argv[i];
    }
    return 0;
}
