/*
 * Asks the file system once about a name and turns the answer into flags; an exception leaves the
 * flags at whatever was set before it.
 */
#include "core/pathfacts.h"

#include <exception>
#include <filesystem>
#include <system_error>

PathFacts inspectPath(const std::string& path) {
    namespace fs = std::filesystem;
    PathFacts facts;
    try {
        std::error_code ec;
        const fs::file_status status = fs::status(fs::path(path), ec);
        facts.missing = status.type() == fs::file_type::not_found;
        // An absent name leaves here too, with missing already set above.
        if (ec || !fs::exists(status)) return facts;
        facts.directory = fs::is_directory(status);
        facts.notAFile = !fs::is_regular_file(status);
        facts.writeProtected = (status.permissions() & fs::perms::owner_write) == fs::perms::none;
    } catch (const std::exception&) {
        // the name does not convert: leave it to the open
    }
    return facts;
}
