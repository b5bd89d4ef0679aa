// Moving the internal offsets of a zip archive that is placed inside a
// larger file.
#ifndef RUNTIME_ZIP_OFFSETS_H_
#define RUNTIME_ZIP_OFFSETS_H_

#include <stdint.h>

#include <string>

// Rewrites the local-header offsets of the central directory and the
// directory's own offset in the end record of `zip` (a complete archive, its
// first byte at `position` of the file it will be written into) so that they
// count from the start of that file. Works whatever they counted from before
// (the start of `zip` or of an earlier file around it). Returns "" or an
// error message with the offending offset; `zip` is changed only on success.
// Zip64, multi-disk and damaged archives are refused.
std::string move_zip_offsets(std::string& zip, uint64_t position);

#endif  // RUNTIME_ZIP_OFFSETS_H_
