/*
 * Holds the option table and its helpers. Each row is built by one of three makers and refined by
 * chained builders that return changed copies, so valued(...).within(...).then(...) composes from
 * left to right. The table is built once, and findOption searches it by key. readOptionNumber
 * checks the whole argument by hand before a stream converts it, so only a clean number reaches
 * the field.
 */
#include "option_table.h"

#include <cctype>
#include <sstream>
#include <type_traits>

// Every builder copies the row and changes only its own fields. Along a chain a later builder
// overwrites an earlier one that set the same field: within and fileName both write check and hi.
OptionRow OptionRow::within(int64_t low, int64_t high, const char* hintLine) const {
    OptionRow r = *this;
    r.check = OptCheck::Range;
    r.lo = low;
    r.hi = high;
    r.hint = hintLine;
    return r;
}

OptionRow OptionRow::levels() const {
    OptionRow r = *this;
    r.check = OptCheck::Level;
    return r;
}

OptionRow OptionRow::avxLevels() const {
    OptionRow r = *this;
    r.check = OptCheck::AvxLevel;
    return r;
}

// hi is reused as the longest allowed name, and lo stays 0.
OptionRow OptionRow::fileName(int64_t longest) const {
    OptionRow r = *this;
    r.check = OptCheck::FileName;
    r.hi = longest;
    return r;
}

OptionRow OptionRow::count() const {
    OptionRow r = *this;
    r.check = OptCheck::Count;
    return r;
}

// The companion is a second flag the row sets as well; companionKey is its debug echo.
OptionRow OptionRow::alsoSets(bool ZORCli::*flag, const char* flagKey) const {
    OptionRow r = *this;
    r.companion = flag;
    r.companionKey = flagKey;
    return r;
}

OptionRow OptionRow::then(OptAction a) const {
    OptionRow r = *this;
    r.action = a;
    return r;
}

namespace {

// A flag row keeps value None, and its field becomes a Bool OptField through the converting
// constructor.
OptionRow flag(const char* key, bool ZORCli::*field, const char* debugKey) {
    OptionRow r;
    r.key = key;
    r.field = field;
    r.debugKey = debugKey;
    return r;
}

// A special row has no field and a null debugKey, so nothing is written or echoed for it; only its
// action counts.
OptionRow special(const char* key, OptAction a) {
    OptionRow r;
    r.key = key;
    r.action = a;
    return r;
}

OptionRow valued(const char* key, OptValue kind, OptField field, const char* debugKey) {
    OptionRow r;
    r.key = key;
    r.value = kind;
    r.field = field;
    r.debugKey = debugKey;
    return r;
}

// Second lines shown under a range refusal; rows built without one pass no hint.
const char* const HINT_LONG_LEVEL = "Expect a value between 0 and 2.";
const char* const HINT_RUN_TIME = "Expect a value between 1 and 1000000.";
const char* const HINT_TURBO = "Expect a value of 0 or 1.";

}  // namespace

const std::vector<OptionRow>& optionTable() {
    using V = OptValue;
    using A = OptAction;
    // A function-local static is built once, on the first call, and C++11 makes that first build
    // thread-safe. It lives to the end of the program, so the pointers findOption returns never
    // dangle.
    static const std::vector<OptionRow> rows = {
        flag("-debug", &ZORCli::debugMode, "debugMode="),
        special("-h", A::Usage),
        special("-v", A::Version),
        special("-s", A::SystemInfo),
        flag("-allcore", &ZORCli::allcore, "allcore="),
        flag("-noclear", &ZORCli::noClear, "noClear="),
        flag("-mon", &ZORCli::zormon, "zormon="),
        flag("-ts", &ZORCli::timestamp, "timestamp="),
        flag("-quib", &ZORCli::useQUIB, "useQUIB="),
        valued("-moncpu", V::Hex, &ZORCli::monCPUMask, "monCPUMask=0x"),
        valued("-moncore", V::Hex, &ZORCli::monCoreMask, "monCoreMask=0x"),
        valued("-monmem", V::Hex, &ZORCli::monMEMMask, "monMEMMask=0x"),
        valued("-monfpga", V::Hex, &ZORCli::monFPGAMask, "monFPGAMask=0x"),
        valued("-cpu", V::Hex, &ZORCli::cpuMask, "cpuMask=0x"),
        valued("-cpucore", V::Hex, &ZORCli::cpuCoreMask, "cpuCoreMask=0x"),
        valued("-cputhr", V::Hex, &ZORCli::cpuThreadMask, "cpuThreadMask=0x"),
        valued("-mem", V::Hex, &ZORCli::memMask, "memMask=0x"),
        valued("-memcore", V::Hex, &ZORCli::memCoreMask, "memCoreMask=0x"),
        valued("-memthr", V::Hex, &ZORCli::memThreadMask, "memThreadMask=0x"),
        valued("-fpga", V::Hex, &ZORCli::fpgaMask, "fpgaMask=0x"),
        valued("-avx", V::Hex, &ZORCli::avx, "avx=0x").avxLevels(),
        valued("-ct", V::Dec, &ZORCli::ct, "ct=").within(0, 8).then(A::MarkGenerator),
        valued("-cp", V::Dec, &ZORCli::cp, "cp=").levels().then(A::NotForTdpTests),
        valued("-mt", V::Dec, &ZORCli::mt, "mt=").within(0, 3).then(A::MarkGenerator),
        valued("-mp", V::Dec, &ZORCli::mp, "mp=").levels(),
        valued("-ft", V::Dec, &ZORCli::ft, "ft=").within(0, 1).then(A::MarkGenerator),
        valued("-fp", V::Dec, &ZORCli::fp, "fp=").levels(),
        // Negative times are refused; the stream would otherwise accept " -5".
        valued("-s1", V::Dec, &ZORCli::s1, "s1=").within(0, 60000),
        valued("-s2", V::Dec, &ZORCli::s2, "s2=").within(0, 300000),
        valued("-s0", V::Dec, &ZORCli::s0, "s0=").within(0, 60000),
        flag("-norestore", &ZORCli::norestore, "norestore="),
        valued("-filter", V::Hex, &ZORCli::filterMask, "filterMask="),
        flag("-csv", &ZORCli::csvEnabled, "csvEnabled="),
        valued("-l", V::Dec, &ZORCli::longLevel, "longLevel=").within(0, 2, HINT_LONG_LEVEL),
        // 0 asks for back-to-back samples; a value beyond the field is refused, not read as the largest.
        valued("-i", V::Dec, &ZORCli::interval, "interval=").count(),
        valued("-t", V::Dec, &ZORCli::runTime, "runTime=").within(0, 1000000, HINT_RUN_TIME),
        valued("-b", V::Dec, &ZORCli::coreTurboVal, "coreTurboVal=")
            .within(0, 1, HINT_TURBO)
            .alsoSets(&ZORCli::coreTurboOption, "coreTurboOption="),
        // The ratio field holds 7 bits; a larger value would silently become another ratio.
        valued("-u", V::Dec, &ZORCli::uncoreRatioVal, "uncoreRatioVal=")
            .within(0, 127)
            .alsoSets(&ZORCli::uncoreRatioOption, "uncoreRatioOption="),
        flag("-q", &ZORCli::quietMode, "quietMode="),
        flag("-wf", &ZORCli::wideFormat, "wideFormat="),
        flag("-nd", &ZORCli::noDash, "noDash="),
        flag("-scr", &ZORCli::screenMode, "screenMode="),
        flag("-naw", &ZORCli::noAutoWrap, "noAutoWrap="),
        valued("-logdir", V::Text, &ZORCli::logDir, "logDir="),
        // A prefix of the log file names (directories go in -logdir); the stamp holds
        // at most 79 characters.
        valued("-logname", V::Text, &ZORCli::logName, "logName=").fileName(79),
        flag("-log", &ZORCli::logEnabled, "logEnabled="),
        flag("-nh", &ZORCli::noHeading, "noHeading="),
    };
    return rows;
}

// The search is linear and case-sensitive on the whole key: "-t" does not match "-ts". An unknown
// key gives nullptr.
const OptionRow* findOption(const std::string& key) {
    for (const auto& row : optionTable())
        if (key == row.key) return &row;
    return nullptr;
}

// Worked cases: "run_1.log" passes, ".x" fails on its leading dot and "a/b" fails on '/'. An empty
// name passes; length is checked through the row's hi, not here.
bool isSafeFileName(const std::string& name) {
    if (!name.empty() && name[0] == '.') return false;
    for (char c : name) {
        // Explicit ranges accept only ASCII letters and digits, whatever the locale.
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

namespace {

bool isDigitOf(char c, bool hex) {
    // The cast to unsigned char is needed because a negative char passed to isdigit or isxdigit is
    // undefined.
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c));
}

}  // namespace

template <typename T>
NumberRead readOptionNumber(const std::string& text, bool hex, T* value) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    // A '-' is skipped only for a signed T. For uint32_t, "-5" has no digit at its start and reads
    // as NotANumber.
    if (std::is_signed<T>::value && at < text.size() && text[at] == '-') ++at;
    if (hex && (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0)) at += 2;
    const size_t digits = at;
    while (at < text.size() && isDigitOf(text[at], hex)) ++at;
    // Decimal "12ab" stops at 'a' short of the end, and "", " " or a bare "0x" have no digits; all
    // of these are NotANumber.
    if (at == digits || at != text.size()) return NumberRead::NotANumber;
    // The text is now one number the stream reads whole; beyond the field it fails and
    // leaves the type's limit.
    std::istringstream in(text);
    T v = 0;
    in >> (hex ? std::hex : std::dec) >> v;
    *value = v;
    return in.fail() ? NumberRead::TooLarge : NumberRead::Whole;
}

// The template is defined only here, so these three instantiations are the only types other files
// can link against.
template NumberRead readOptionNumber<uint32_t>(const std::string&, bool, uint32_t*);
template NumberRead readOptionNumber<int32_t>(const std::string&, bool, int32_t*);
template NumberRead readOptionNumber<uint64_t>(const std::string&, bool, uint64_t*);
