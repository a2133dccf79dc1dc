#pragma once

// Item type codes of the workbench's tree views: the object an item stands
// for rides in its first column's user-role data.
enum TreeItemType {
    PeakGroupType = 5000,  // PeakGroup*
    CompoundType = 5001,   // Compound*
    ScanType = 5002,       // Scan*
    SRMType = 5003,        // SRM id as first-column text
    PeakType = 5004,
    PathwayType = 5005,    // pathway id as text
    mzSliceType = 5006,    // mzSlice value
    mzLinkType = 5007,     // m/z as first-column text
};
