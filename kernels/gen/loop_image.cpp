#include "loop_image.h"

void emitImage(AsmWriter& out, const std::string& startLabel, const std::string& endLabel,
               const std::vector<ImageChunk>& chunks) {
    out.label(startLabel);
    for (const ImageChunk& c : chunks) {
        // .org pads with single 0x90 bytes and refuses to move backwards, so an
        // overlong chunk stops the build instead of shifting the layout.
        if (c.placed && c.position != 0)
            out.ins(".org " + startLabel + " + " + hex(c.position) + ", " + hex(c.fill));
        for (const std::string& l : c.labels) out.label(l);
        for (const std::string& line : c.lines) {
            if (!line.empty() && line.back() == ':')
                out.label(line.substr(0, line.size() - 1));
            else
                out.ins(line);
        }
    }
    out.label(endLabel);
}
