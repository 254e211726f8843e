/*
 * Words the refusals given before and after an open from the path's facts, and groups digits for
 * display.
 */
#include "core/loadresult.h"

#include "core/pathfacts.h"

LoadResult checkFileToRead(const std::string& path) {
    const PathFacts facts = inspectPath(path);
    if (facts.directory) return LoadResult::refused(path, "is a directory");
    if (facts.notAFile) return LoadResult::refused(path, "is not a regular file");
    return {};
}

LoadResult openFailure(const std::string& path) {
    return LoadResult::refused(path,
                               inspectPath(path).missing ? "no such file" : "cannot be opened");
}

std::string groupedDigits(uint64_t value) {
    std::string digits = std::to_string(value);
    // Going right to left keeps the remaining positions valid: 1234567 gets spaces at 4, then 1,
    // and stops.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, " ");
    return digits;
}
