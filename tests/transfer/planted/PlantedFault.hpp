#pragma once

#include <cstdint>

namespace vx::receive {

// Faults the receiving side once had. The planted libraries (copies of its sources with
// PlantedFaults.patch applied) can put one back, to show that the search over every order of a
// receive's events finds it; the program's sources know none of them.
enum class PlantedFault : std::uint8_t {
    None,
    // An empty file at the item's name is replaced even when written to while the item came.
    EmptyFileReplaced,
    // A different file of the item's size, kept by "Override if the size differs", is said to be the
    // item, already here.
    SameSizeSaidHere,
    // Resume looks for the item's earlier arrival only along the numbered names up to the first gap.
    UnbrokenRunOnly,
    // Resume looks for the item's copy only under the item's own partial names.
    CopyUnderOwnNameOnly,
    // A copy takes its name before it is marked received, and a whole file still marked as the
    // item's copy is not taken for the item.
    PlacedBeforeMarked,
    // Where the file system keeps no marks with the files, none are kept at all.
    MarksLostWithoutStore,
    // A skip the user chose ends as a failure.
    SkipSaidFailed,
    // An item that took the place of a file as its user chose ends as plain "arrived".
    OverrideSaidArrived,
    // An empty copy left unmarked by a stop is never taken up again.
    UnmarkedCopyLeft,
    // Resume for all looks for the item's earlier arrival only when a file holds its own name.
    EarlierArrivalOnlyBesideFile,
    // A copy made under a last-resort name (the item's own copy names being the user's) is named at
    // random, and left empty and unmarked by a stop it is never found again.
    LastResortCopyLeft,
    // A copy that holds the whole item is never placed: Resume waits for bytes that never come.
    WholeCopyNeverPlaced,
    // A choice to replace the file of a name replaces whatever file is there when the item is whole,
    // and a copy's mark carries it to any later file of the name.
    ChoiceOutlivesItsFile,
    // A received mark that cannot be written is not said.
    ReceivedMarkFailureUnsaid,
};

inline PlantedFault plantedFault = PlantedFault::None;
inline bool planted(PlantedFault fault) {
    return plantedFault == fault;
}

} // namespace vx::receive
