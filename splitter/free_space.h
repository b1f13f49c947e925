// free_space.h: the room that a split needs, against the room that its
// folder's file system has free.
#ifndef GIFSPLIT_FREE_SPACE_H
#define GIFSPLIT_FREE_SPACE_H

#include <cstdint>
#include <string>

namespace gifsplit {

// The bytes that the running user may still fill on the file system of
// `folder` ("" for the current one): statvfs's f_bavail * f_frsize. False
// when that cannot be known.
bool free_bytes(const std::string& folder, std::uint64_t& bytes);

// `count` files of `each` bytes, saturating at the largest count.
std::uint64_t total_bytes(std::uint64_t count, std::uint64_t each);

// A size for a person: "805306368000 bytes (805.3 GB)", in decimal units.
std::string size_text(std::uint64_t bytes);

}  // namespace gifsplit

#endif
