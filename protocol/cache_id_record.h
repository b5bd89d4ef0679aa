// The launcher's read of the cache-id record: only the id, at its fixed
// distance from the end of the program file.
#ifndef PROTOCOL_CACHE_ID_RECORD_H_
#define PROTOCOL_CACHE_ID_RECORD_H_

#include "protocol/archive_layout.h"

// Reads the cache-id record of a file that ends with a trailing archive:
// true and the id (up to its first NUL byte) in `id`, or false when the
// bytes before the length field are not a NUL byte and "CACHE". Reads one
// record at most.
bool read_cache_id_record(int fd, char id[cache_id_field_size]);

#endif  // PROTOCOL_CACHE_ID_RECORD_H_
