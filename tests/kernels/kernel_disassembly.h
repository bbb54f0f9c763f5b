#pragma once
// The .text of a built kernel object as objdump decodes it (Intel syntax), and the loop
// image as lines to compare with the lines written from a family's loop rules. Each
// object is decoded once by one objdump run.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Insn {
    std::uint64_t at;
    std::string text;          // objdump's Intel syntax, one space after the mnemonic
    std::int64_t target = -1;  // direct jumps: the target address (text is the mnemonic)
};

struct Image {
    std::vector<Insn> insns;                  // .text in address order
    std::map<std::string, std::uint64_t> at;  // local labels of .text
    std::string error;

    // Address of a label of .text, -1 when there is none.
    std::int64_t address(const std::string& label) const;
};

Image decode(const std::string& kernel);

// The loop image from label `from` up to label `to` as lines: "name:" for a chunk label
// (block_...) or bk, the labels of one address in name order; every instruction but nop
// in objdump's text; a direct jump as its mnemonic and the image offset it reaches
// ("jne @0x40").
std::vector<std::string> loopLines(const Image& img, const std::string& from, const std::string& to);

// Lines written from the rules, with jump targets given by label ("jne block_0_chunk_2_..",
// "jmp bk"), put in the form of loopLines for the same image; a target the image lacks
// stays named, with a note, so that it fails the comparison.
std::vector<std::string> resolveLines(const Image& img, const std::string& from,
                                      std::vector<std::string> lines);

// Equal line lists; else the first line that differs with a few lines around it.
::testing::AssertionResult sameLines(const std::vector<std::string>& got,
                                     const std::vector<std::string>& want);

std::string hex(std::int64_t v);  // "0x40"
std::string showLines(const std::vector<std::string>& v);
