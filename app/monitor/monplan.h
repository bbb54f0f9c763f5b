#pragma once
// The column plan: which monitor cells appear, in which order and at which width, for
// the filter mask, the format (narrow or wide), the timestamp, the UVolt generation flag
// and the package and card lists. The headers print its labels and the rows fill its
// cells, so a header and the rows under it cannot disagree.
//
// Narrow: every row is the lead (Timestamp when set, Index, Device) followed by the cells
// of the one group, whatever its device. Wide: one line per sample, the lead (Timestamp
// when set, Index) followed by one group per selected package's processor, per selected
// package's memory, the chipset and per selected FPGA card of the card list, in that
// order; a group the mask gives no cell is left out.
#include <cstdint>
#include <string>
#include <vector>

class ZORCli;

enum class MonDevice { CPU, MEM, PCH, FPGA };

struct MonPlanCell {
    int column;  // place in ZORCli::m_monHdr
    int width;   // the table's width, plus the wide format's and the group's extra widths
};

struct MonPlanGroup {
    MonDevice device;
    int number;          // package or card; -1 for the chipset
    std::string prefix;  // of the wide header labels, such as "S0-CPU_"
    std::vector<MonPlanCell> cells;
};

class MonPlan {
public:
    // From the front end's settings, its card list and the column table.
    MonPlan(const ZORCli& cli, bool wide);

    bool wide() const { return m_wide; }
    const std::vector<MonPlanCell>& lead() const { return m_lead; }
    const std::vector<MonPlanGroup>& groups() const { return m_groups; }
    // The group a device's values go to: in the narrow format the one group for every
    // device; in the wide format the device's own, or null when the line has none.
    const MonPlanGroup* find(MonDevice device, int number) const;
    // The header line without its line end.
    std::string header() const;

private:
    void addGroup(MonDevice device, int number, const std::string& prefix, int extra);
    MonPlanCell cell(int column, int extra) const;

    bool m_wide;
    uint32_t m_filter;
    bool m_uvolt;
    std::vector<MonPlanCell> m_lead;
    std::vector<MonPlanGroup> m_groups;
};
