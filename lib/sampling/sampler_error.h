#pragma once
// The error state a sampler keeps: the text of the last error it reported, and whether it has
// reported one.
#include <string>

class SamplerError {
public:
    // Stores the text and sets the error flag; returns 0.
    int reportError(const std::string& text) {
        errorText = text;
        errorFlag = true;
        return 0;
    }
    bool hasError() const { return errorFlag; }
    std::string error() const { return errorText; }

private:
    bool errorFlag = false;
    std::string errorText;
};
