#pragma once
// The command-line options as one table: key, value kind, settings field, check,
// debug echo and any extra action. Rows are in the fixed order of evaluation.
#include <cstdint>
#include <string>
#include <vector>

#include "zorcli.h"

enum class OptValue { None, Dec, Hex, Text };

enum class OptCheck {
    None,
    Range,     // lo..hi, refused as "Invalid <key> <n>" (+ hint line)
    Level,     // 50, 60, ... 100
    AvxLevel,  // 0..3, with its own message
    FileName,  // a file-name word of at most hi characters (isSafeFileName)
    Count,     // refused, as typed, when beyond the field
};

enum class OptAction {
    None,
    Usage,           // print the help text, end the parse with -1
    Version,         // print the banner, end the parse with -1
    SystemInfo,      // systemInfoOnly, end the parse with 0 at once
    MarkGenerator,   // a test above 0 starts the generator
    NotForTdpTests,  // -cp: refused while a fixed-power processor test is chosen
};

// The settings field a row writes.
struct OptField {
    enum Type { NoField, Bool, U32, I32, U64, Str } type = NoField;
    union {
        bool ZORCli::*b;
        uint32_t ZORCli::*u32;
        int32_t ZORCli::*i32;
        uint64_t ZORCli::*u64;
        std::string ZORCli::*str;
    };
    OptField() : b(nullptr) {}
    OptField(bool ZORCli::*p) : type(Bool), b(p) {}
    OptField(uint32_t ZORCli::*p) : type(U32), u32(p) {}
    OptField(int32_t ZORCli::*p) : type(I32), i32(p) {}
    OptField(uint64_t ZORCli::*p) : type(U64), u64(p) {}
    OptField(std::string ZORCli::*p) : type(Str), str(p) {}
};

struct OptionRow {
    const char* key = "";
    OptValue value = OptValue::None;
    OptField field;
    OptCheck check = OptCheck::None;
    int64_t lo = 0;
    int64_t hi = 0;
    const char* hint = nullptr;         // second line of a range refusal
    const char* debugKey = nullptr;     // no echo when null
    bool ZORCli::*companion = nullptr;  // flag also set by the row, echoed first
    const char* companionKey = nullptr;
    OptAction action = OptAction::None;

    OptionRow within(int64_t low, int64_t high, const char* hintLine = nullptr) const;
    OptionRow levels() const;
    OptionRow avxLevels() const;
    OptionRow fileName(int64_t longest) const;
    OptionRow count() const;
    OptionRow alsoSets(bool ZORCli::*flag, const char* flagKey) const;
    OptionRow then(OptAction a) const;
};

// The rows in the fixed order of evaluation.
const std::vector<OptionRow>& optionTable();
const OptionRow* findOption(const std::string& key);

// Letters, digits, ".", "_" and "-", not starting with "." (no path, no hidden file).
bool isSafeFileName(const std::string& name);

// How an option's argument reads as a number.
enum class NumberRead {
    Whole,     // one number in its base, nothing else
    TooLarge,  // digits only, beyond the field: read as the type's limit
    NotANumber,
};

// The whole argument as one number: leading blanks, a "-" only for a signed field, then
// digits of the base (hexadecimal with or without "0x") to the end. A stray word must
// never pass as 0 or as the number at its start: "-b on" would switch turbo off.
template <typename T>
NumberRead readOptionNumber(const std::string& text, bool hex, T* value);
